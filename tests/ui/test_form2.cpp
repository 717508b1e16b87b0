// The number entry dialog and its integer field, driven with real key presses
// and clicks on the offscreen platform; message boxes are answered by the seam.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "NumericEdit.h"
#include "UForm2.h"

namespace {

const QString kCaption = QStringLiteral("Программа конвертации ...");
const QString kLengthText = QStringLiteral("Длина телефонного номера должна быть равна от 5 до 7 цифр");
const QString kExistsText = QStringLiteral("Такой телефонный номер уже существует");

// Records what the dialog asks of the main window's list.
struct FakeHost : IEntryDialogHost {
    std::vector<TPhone*> added;
    std::vector<TPhone*> reset;
    std::vector<TStatisticsTexts> stats;
    void AddPhoneRow(TPhone& phone) override { added.push_back(&phone); }
    void ResetPhoneRow(TPhone& phone) override { reset.push_back(&phone); }
    void SetStatisticsTexts(const TStatisticsTexts& texts) override { stats.push_back(texts); }
};

TPhone* addPhone(TSession& s, std::int32_t number, const std::string& federal = {},
                 const std::string& op = {}, bool checked = false)
{
    auto p = std::make_unique<TPhone>(number);
    p->Federal = federal;
    p->Operator = op;
    p->City = op.empty() ? std::string() : std::string("Город");
    p->Checked = checked;
    s.Phones.push_back(std::move(p));
    return s.Phones.back().get();
}

// ---------------------------------------------------------------------------
// The field on its own

TEST(NumericEditFormat, DisplayFormTable)
{
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"", "000000"},        {"abc", "000000"},     {"-", "000000"},       {"()", "000000"},
        {"0", "000000"},       {"12345", "012345"},   {"1234", "001234"},    {"0012345", "012345"},
        {"1234567", "1234567"}, {"+12", "000012"},     {"-12", "-000012"},    {"(12)", "-000012"},
        {"-0", "000000"},      {" 42 ", "000042"},    {"12345678901", "12345678901"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNumericEdit::FormatDisplay(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown))
            << "text '" << c.text << "'";
}

class NumericEditTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 80);
        edit = new TNumericEdit(&window);
        other = new QLineEdit(&window);
        other->setObjectName("other");
        other->move(0, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus(Qt::OtherFocusReason);
        edit->clear();
    }
    QWidget window;
    TNumericEdit* edit = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(NumericEditTyping, TypingFilterTable)
{
    struct Case {
        const char* typed;
        const char* result;
    } cases[] = {
        {"12345678", "1234567"},  // seven typed characters at most
        {"-12-3", "-123"},        // a second sign is refused
        {"1-2+3", "123"},         // a sign only as the first character
        {"+-5", "+5"},
        {"(12)", "(12)"},
        {"a1b2 3.,", "123"},      // letters, blanks and punctuation are refused
    };
    for (const auto& c : cases) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.result)) << "typed '" << c.typed << "'";
    }
}

TEST_F(NumericEditTyping, SignAllowedWhenItReplacesTheSelectedSign)
{
    edit->setText("-123");
    edit->selectAll();
    QTest::keyClicks(edit, "+");
    EXPECT_EQ(edit->text(), "+");
    edit->setText("123");
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, "-");
    EXPECT_EQ(edit->text(), "-123");
}

TEST_F(NumericEditTyping, EditingKeysWorkAndPasteIsNotFiltered)
{
    QTest::keyClicks(edit, "1234567");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "23456");

    QApplication::clipboard()->setText("ab 123456789");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "ab 123456789");
}

TEST_F(NumericEditTyping, FocusChangesShowTheDisplayFormAndSelect)
{
    QTest::keyClicks(edit, "1234");
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), "001234");  // losing the focus

    edit->setText("");
    edit->setFocus(Qt::OtherFocusReason);  // the program gives the focus
    EXPECT_EQ(edit->text(), "000000");
    EXPECT_EQ(edit->selectedText(), "000000");

    // Another window coming to the front (a message box) is not a focus change
    // of the field: the text stays as typed.
    edit->setText("12");
    QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(edit, &deactivated);
    EXPECT_EQ(edit->text(), "12");

    other->setFocus(Qt::TabFocusReason);
    edit->setText("-7");
    QTest::keyClick(other, Qt::Key_Tab);  // the keyboard gives the focus
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "-000007");
    EXPECT_EQ(edit->selectedText(), "-000007");
}

TEST_F(NumericEditTyping, MouseFocusPutsTheCaretAtTheClick)
{
    other->setFocus(Qt::TabFocusReason);
    edit->setText("123456");
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "123456");
    EXPECT_FALSE(edit->hasSelectedText());
}

// ---------------------------------------------------------------------------
// The dialog

class Form2Test : public ::testing::Test {
protected:
    void SetUp() override { MessageBox::SetScripted(true); }
    void TearDown() override { MessageBox::SetScripted(false); }

    std::unique_ptr<TForm2> open(TForm2::TMode mode, TPhone* phone = nullptr)
    {
        auto dlg = std::make_unique<TForm2>(session, host);
        if (mode == TForm2::TMode::Add)
            dlg->SetAddMode();
        else
            dlg->SetEditMode(phone);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        return dlg;
    }
    static void type(TForm2& dlg, const QString& text)
    {
        QTest::keyClicks(dlg.RzNumericEdit1, text);
    }
    static void enter(TForm2& dlg, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(dlg.RzNumericEdit1, Qt::Key_Return, mods);
    }

    TSession session;
    FakeHost host;
};

TEST_F(Form2Test, WindowLooksAsDesigned)
{
    auto dlg = open(TForm2::TMode::Add);
    EXPECT_EQ(dlg->windowTitle(), "Телефонный номер");
    EXPECT_EQ(dlg->size(), QSize(163, 84));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    EXPECT_EQ(dlg->RzGroupBox1->title(), " Городской номер: ");
    EXPECT_EQ(dlg->RzButton1->text(), "Готово");
    EXPECT_EQ(dlg->RzButton2->text(), "Отмена");
    EXPECT_EQ(dlg->findChild<TNumericEdit*>("RzNumericEdit1"), dlg->RzNumericEdit1);
}

TEST_F(Form2Test, AddModeOpensWithZerosSelectedAndANewPhone)
{
    auto dlg = open(TForm2::TMode::Add);
    EXPECT_TRUE(dlg->RzNumericEdit1->hasFocus());
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "000000");
    EXPECT_EQ(dlg->RzNumericEdit1->selectedText(), "000000");
    ASSERT_NE(dlg->EditedPhone(), nullptr);
    EXPECT_EQ(dlg->EditedPhone()->Number, 0);
    EXPECT_TRUE(session.Phones.empty());
}

// What "Готово" does with each kind of text, starting from a fresh add dialog.
TEST_F(Form2Test, ReadyOutcomeTable)
{
    struct Case {
        const char* name;
        std::function<void(TForm2&)> act;
        QString message;       // empty: no message
        bool error;            // the general error report
        std::int32_t added;    // 0: nothing added
    } cases[] = {
        {"Enter at once", [](TForm2& d) { enter(d); }, kLengthText, false, 0},
        {"emptied by a click, Enter",
         [](TForm2& d) {
             QTest::mouseClick(d.RzNumericEdit1, Qt::LeftButton);
             enter(d);
         },
         "'' is not a valid integer value.", true, 0},
        {"1234 and a mouse click on Готово",
         [](TForm2& d) {
             type(d, "1234");
             QTest::mouseClick(d.RzButton1, Qt::LeftButton);
             EXPECT_EQ(d.RzNumericEdit1->text(), "001234");
         },
         kLengthText, false, 0},
        {"0012345", [](TForm2& d) { type(d, "0012345"); enter(d); }, {}, false, 12345},
        {"+1234567", [](TForm2& d) { d.RzNumericEdit1->setText("+1234567"); enter(d); }, {}, false, 1234567},
        {"pasted 12345678", [](TForm2& d) { d.RzNumericEdit1->setText("12345678"); enter(d); }, kLengthText, false, 0},
        {"pasted blanks around", [](TForm2& d) { d.RzNumericEdit1->setText(" \t55555 \n"); enter(d); }, {}, false, 55555},
        {"pasted 12a45", [](TForm2& d) { d.RzNumericEdit1->setText("  12a45 "); enter(d); },
         "'12a45' is not a valid integer value.", true, 0},
        {"lone sign", [](TForm2& d) { d.RzNumericEdit1->setText("-"); enter(d); },
         "'-' is not a valid integer value.", true, 0},
        {"brackets", [](TForm2& d) { d.RzNumericEdit1->setText("(12345)"); enter(d); },
         "'(12345)' is not a valid integer value.", true, 0},
        {"beyond 32 bits", [](TForm2& d) { d.RzNumericEdit1->setText("2147483648"); enter(d); },
         "'2147483648' is not a valid integer value.", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.Phones.clear();
        host = FakeHost();
        MessageBox::TakeRequests();
        auto dlg = open(TForm2::TMode::Add);
        c.act(*dlg);
        const auto requests = MessageBox::TakeRequests();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(requests.isEmpty());
        } else {
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].text, c.message);
            EXPECT_EQ(requests[0].caption, c.error ? QString("Kalvero") : kCaption);
            EXPECT_EQ(requests[0].icon, c.error ? QMessageBox::Critical : QMessageBox::NoIcon);
            EXPECT_EQ(requests[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        if (c.added) {
            ASSERT_EQ(session.Phones.size(), 1u);
            EXPECT_EQ(session.Phones[0]->Number, c.added);
            EXPECT_FALSE(session.Phones[0]->Checked);
            ASSERT_EQ(host.added.size(), 1u);
            EXPECT_EQ(host.added[0], session.Phones[0].get());
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(session.Phones.empty());
            EXPECT_TRUE(host.added.empty());
            EXPECT_TRUE(dlg->isVisible());
        }
        // The error report ends the command before the statistics are touched.
        EXPECT_EQ(host.stats.size(), c.error ? 0u : 1u);
    }
}

// After each of the dialog's messages the user can type again at once.
TEST_F(Form2Test, TheNumberFieldHasTheFocusAndItsTextSelectedAfterAMessage)
{
    addPhone(session, 55555);
    struct Case {
        const char* name;
        std::function<void(TForm2&)> act;
        QString text;   // the field's text afterwards, all of it selected
    } cases[] = {
        {"length, Enter", [](TForm2& d) { type(d, "123"); enter(d); }, "123"},
        {"length, Готово clicked",
         [](TForm2& d) {
             type(d, "123");
             QTest::mouseClick(d.RzButton1, Qt::LeftButton);
         },
         "000123"},
        {"exists", [](TForm2& d) { type(d, "55555"); enter(d); }, "55555"},
        {"exists, Готово clicked",
         [](TForm2& d) {
             type(d, "55555");
             QTest::mouseClick(d.RzButton1, Qt::LeftButton);
         },
         "055555"},
        {"not an integer", [](TForm2& d) { d.RzNumericEdit1->setText("12a45"); enter(d); }, "12a45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = open(TForm2::TMode::Add);
        c.act(*dlg);
        EXPECT_EQ(MessageBox::TakeRequests().size(), 1);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), dlg->RzNumericEdit1);
        EXPECT_EQ(dlg->RzNumericEdit1->text(), c.text);
        EXPECT_EQ(dlg->RzNumericEdit1->selectedText(), c.text);
        // Typing replaces the selection.
        type(*dlg, "7");
        EXPECT_EQ(dlg->RzNumericEdit1->text(), "7");
    }
}

TEST_F(Form2Test, OnlyTheFirstClickEmptiesInAddMode)
{
    auto dlg = open(TForm2::TMode::Add);
    QTest::mouseClick(dlg->RzNumericEdit1, Qt::LeftButton);
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "");
    type(*dlg, "77");
    QTest::mouseClick(dlg->RzNumericEdit1, Qt::LeftButton);
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "77");

    addPhone(session, 12345);
    auto edit = open(TForm2::TMode::Edit, session.Phones[0].get());
    QTest::mouseClick(edit->RzNumericEdit1, Qt::LeftButton);
    EXPECT_EQ(edit->RzNumericEdit1->text(), "012345");
}

TEST_F(Form2Test, AddedPhoneCountsInTheStatistics)
{
    addPhone(session, 11111, "9001111111", "MTS");
    session.ConvertedCount = 1;
    auto dlg = open(TForm2::TMode::Add);
    type(*dlg, "22222");
    enter(*dlg);
    ASSERT_EQ(host.stats.size(), 1u);
    EXPECT_EQ(host.stats[0].Total, "Всего: 2");
    EXPECT_EQ(host.stats[0].Converted, "Конверт.: 1");
    EXPECT_EQ(host.stats[0].ListHint, "Всего номеров: 2; сконвертированно: 1; осталось: 1");
    EXPECT_TRUE(session.Phones[1]->Federal.empty());
}

TEST_F(Form2Test, DuplicateKeepsTheDialogAndItsPhoneForTheNextTry)
{
    addPhone(session, 54321);
    auto dlg = open(TForm2::TMode::Add);
    TPhone* created = dlg->EditedPhone();
    type(*dlg, "54321");
    enter(*dlg);
    auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, kExistsText);
    EXPECT_EQ(requests[0].caption, kCaption);
    EXPECT_EQ(requests[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(session.Phones.size(), 1u);
    EXPECT_EQ(host.stats.size(), 1u);

    // The message box closing re-activates the dialog: no second phone, no reset field.
    dlg->RzNumericEdit1->setText("54322");
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dlg.get(), &activate);
    EXPECT_EQ(dlg->EditedPhone(), created);
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "54322");

    enter(*dlg);
    ASSERT_EQ(session.Phones.size(), 2u);
    EXPECT_EQ(session.Phones[1].get(), created);
    EXPECT_EQ(created->Number, 54322);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Form2Test, EditModeOpensWithTheNumberAndDoesNotResetOnReactivation)
{
    TPhone* phone = addPhone(session, 12345);
    auto dlg = open(TForm2::TMode::Edit, phone);
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "012345");
    EXPECT_EQ(dlg->RzNumericEdit1->selectedText(), "012345");
    type(*dlg, "99");
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dlg.get(), &activate);
    EXPECT_EQ(dlg->RzNumericEdit1->text(), "99");
}

TEST_F(Form2Test, EditUnchangedNumberWipesResultsAndRecountsConverted)
{
    TPhone* phone = addPhone(session, 12345, "9001234567", "MTS", true);
    addPhone(session, 23456, "9002345678", "Beeline", true);
    session.ConvertedCount = 2;
    auto dlg = open(TForm2::TMode::Edit, phone);
    enter(*dlg);
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(phone->Number, 12345);
    EXPECT_TRUE(phone->Federal.empty());
    EXPECT_TRUE(phone->Operator.empty());
    EXPECT_TRUE(phone->City.empty());
    EXPECT_FALSE(phone->Checked);
    ASSERT_EQ(host.reset.size(), 1u);
    EXPECT_EQ(host.reset[0], phone);
    // The edited phone lost its result, so it is no longer counted as converted.
    EXPECT_EQ(session.ConvertedCount, 1);
    ASSERT_EQ(host.stats.size(), 1u);
    EXPECT_EQ(host.stats[0].Converted, "Конверт.: 1");
    EXPECT_EQ(host.stats[0].GroupCaption,
              " Шаг 2: Формирование списка телефонных номеров для конвертации (2 / 1 / 1): ");
}

TEST_F(Form2Test, EditToANumberOfAnotherPhoneIsRefused)
{
    TPhone* phone = addPhone(session, 12345, "9001234567", "MTS");
    addPhone(session, 23456);
    auto dlg = open(TForm2::TMode::Edit, phone);
    type(*dlg, "23456");
    enter(*dlg);
    auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, kExistsText);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(phone->Number, 12345);
    EXPECT_EQ(phone->Federal, "9001234567");
    EXPECT_TRUE(host.reset.empty());

    dlg->RzNumericEdit1->setText("34567");
    enter(*dlg);
    EXPECT_EQ(phone->Number, 34567);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Form2Test, EnterAndEscapeWhateverTheModifiers)
{
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                          Qt::AltModifier};
    for (auto m : mods) {
        session.Phones.clear();
        auto dlg = open(TForm2::TMode::Add);
        type(*dlg, "12345");
        QTest::keyClick(dlg->RzNumericEdit1, Qt::Key_Enter, m | Qt::KeypadModifier);
        EXPECT_EQ(session.Phones.size(), 1u) << int(m);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);

        auto other = open(TForm2::TMode::Add);
        type(*other, "54321");
        QTest::keyClick(other->RzNumericEdit1, Qt::Key_Escape, m);
        EXPECT_FALSE(other->isVisible()) << int(m);
        EXPECT_EQ(other->result(), QDialog::Rejected);
        EXPECT_EQ(session.Phones.size(), 1u);
    }
}

TEST_F(Form2Test, CancelChangesNothing)
{
    TPhone* phone = addPhone(session, 12345, "9001234567", "MTS", true);
    auto dlg = open(TForm2::TMode::Edit, phone);
    type(*dlg, "54321");
    QTest::mouseClick(dlg->RzButton2, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(phone->Number, 12345);
    EXPECT_TRUE(phone->Checked);
    EXPECT_TRUE(host.stats.empty());
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
}

}  // namespace
