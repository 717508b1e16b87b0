// The Convert command: its question, the walk with its wait panel, the refill,
// and the window's safety while the walk lets input through.
#include "EditingFixture.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "FileDialog.h"
#include "ListCommands.h"

namespace {

const QString kQuestionPrefix = QStringLiteral("Конвертировать выбранные телефонные номера (всего ");

class ConvertTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        AddInterval("MTS", "916", "Москва", 1000000, 1999999);
        AddInterval("Beeline", "903", "Москва", 2000000, 2999999);
        AddInterval("Megafon", "921", "Тверь", 10000, 99999);
    }
    void Convert(QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        MessageBox::SetNextAnswer(answer);
        QTest::mouseClick(form->RzButton4, Qt::LeftButton);
    }
    void ChooseCity(const QString& city)
    {
        form->RzComboBox1->setCurrentIndex(form->RzComboBox1->findText(city));
        ASSERT_EQ(form->RzComboBox1->currentText(), city);
    }
};

TEST_F(ConvertTest, NoTickedRowAsksNothingAndChangesNothing)
{
    AddPhone(1234567, false, "9161234567", "MTS", "Москва");
    Open();
    Convert();
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    EXPECT_EQ(session.Phones[0]->Federal, "9161234567");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ConvertTest, QuestionNamesTheRowsInDisplayOrderUnderTheBusyCursor)
{
    for (int n : {2000002, 1000001, 99999, 10000, 2000001, 1500000})
        AddPhone(n, true);
    Open();
    Qt::CursorShape shapeWhileAsked = Qt::ArrowCursor;
    MessageBox::SetOnRequest([&](const MessageBox::Request&) {
        if (QApplication::overrideCursor())
            shapeWhileAsked = QApplication::overrideCursor()->shape();
    });
    Convert(QMessageBox::No);
    const auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, kQuestionPrefix + "6): \n10000, 1000001, 1500000, 2000001, 2000002 ...?");
    EXPECT_EQ(requests[0].caption, "Программа конвертации ...");
    EXPECT_EQ(requests[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(requests[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(requests[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shapeWhileAsked, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // No: nothing converted.
    for (const auto& p : session.Phones)
        EXPECT_TRUE(p->Federal.empty());
}

TEST_F(ConvertTest, YesConvertsTickedPhonesForTheShownCityAndRefills)
{
    AddPhone(1234567, true);
    AddPhone(2345678, true);
    AddPhone(55555, true);                                    // a number of another city
    AddPhone(1999999, false, "9161999999", "MTS", "Москва");  // unticked: keeps its result
    AddPhone(2000000, false, kNoMatchText);                   // unticked: keeps its result
    Open();
    ChooseCity("Москва");
    Convert();
    ASSERT_EQ(MessageBox::TakeRequests().size(), 1);
    EXPECT_EQ(session.Phones[0]->Federal, "9161234567");
    EXPECT_EQ(session.Phones[1]->Operator, "Beeline");
    EXPECT_EQ(session.Phones[2]->Federal, kNoMatchText);
    EXPECT_EQ(session.Phones[3]->Federal, "9161999999");
    EXPECT_EQ(session.Phones[4]->Federal, kNoMatchText);
    EXPECT_EQ(CellsOf(1234567), QStringList({"+7 9161234567", "MTS", "Москва"}));
    EXPECT_EQ(CellsOf(55555), QStringList({"соответствие не найдено", "", ""}));
    EXPECT_EQ(form->RzPanel17->Caption(), "Конверт.: 3");
    EXPECT_EQ(form->RzPanel20->Caption(), "Всего: 5");
    EXPECT_TRUE(view->IsRowChecked(RowOf(1234567)));
    EXPECT_EQ(form->findChild<QFrame*>("WaitPanel"), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ConvertTest, EmptyCityListGivesEveryTickedPhoneNoMatch)
{
    session.Intervals.clear();
    AddPhone(1234567, true);
    AddPhone(2345678, false, "9032345678", "Beeline", "Москва");
    Open();
    ASSERT_EQ(form->RzComboBox1->count(), 0);
    Convert();
    EXPECT_EQ(session.Phones[0]->Federal, kNoMatchText);
    EXPECT_EQ(session.Phones[1]->Federal, "9032345678");
    EXPECT_EQ(form->RzPanel17->Caption(), "Конверт.: 1");
}

TEST_F(ConvertTest, WaitPanelIsCentredOnTopWhileTheWalkRuns)
{
    AddPhone(1234567, true);
    AddPhone(1234568, true);
    Open();
    ChooseCity("Москва");
    form->move(900, 700);  // the panel stays inside the window wherever it stands
    int seen = 0;
    QRect geometry;
    QString caption;
    bool onTop = false;
    QTimer::singleShot(0, form.get(), [&] {
        auto* panel = form->findChild<QFrame*>("WaitPanel");
        if (!panel)
            return;
        ++seen;
        geometry = panel->geometry();
        caption = panel->findChild<QLabel*>()->text();
        onTop = panel->isVisible() && form->childAt(panel->geometry().center()) != nullptr
                && (form->childAt(panel->geometry().center()) == panel
                    || panel->isAncestorOf(form->childAt(panel->geometry().center())));
    });
    Convert();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(caption, "Пожалуйста, подождите ...");
    EXPECT_EQ(geometry.size(), QSize(200, 41));
    EXPECT_LE(std::abs(geometry.center().x() - form->rect().center().x()), 1);
    EXPECT_LE(std::abs(geometry.center().y() - form->rect().center().y()), 1);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(form->findChild<QFrame*>("WaitPanel"), nullptr);
}

// The walk lets the window take input after every phone; a Delete (or any
// command that changes the list) arriving then is ignored.
TEST_F(ConvertTest, ListCommandsArrivingMidWalkAreIgnored)
{
    for (int n = 1000000; n < 1000010; ++n)
        AddPhone(n, true);
    Open();
    ChooseCity("Москва");
    Highlight(1000003);
    bool midWalk = false;
    QTimer::singleShot(0, form.get(), [&] {
        midWalk = IsConversionRunning(form.get()) && form->findChild<QFrame*>("WaitPanel");
        MessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        form->RzButton5Click();
        form->RzButton6Click();
        form->RzButton8Click();
        form->RzButton4Click();
        QTest::keyClick(view, Qt::Key_Insert);
        form->RzPanel20Click();
    });
    FileDialog::SetScripted(true);
    Convert();
    EXPECT_TRUE(midWalk);
    EXPECT_EQ(MessageBox::TakeRequests().size(), 1) << "only the conversion's own question";
    EXPECT_TRUE(FileDialog::TakeRequests().isEmpty()) << "no import while the walk runs";
    FileDialog::SetScripted(false);
    ASSERT_EQ(session.Phones.size(), 10u);
    for (const auto& p : session.Phones) {
        EXPECT_TRUE(p->Checked);
        EXPECT_EQ(p->Operator, "MTS") << p->Number;
    }
    EXPECT_EQ(view->RowCount(), 10);
    EXPECT_FALSE(IsConversionRunning(form.get()));

    // Afterwards the commands work again.
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    form->RzButton5Click();
    EXPECT_TRUE(session.Phones.empty());
}

// Should the list shrink under the walk all the same, the failure is dropped
// silently: no crash, panel gone, cursor restored, earlier results kept.
TEST_F(ConvertTest, AWalkThatFailsIsDroppedQuietly)
{
    for (int n = 1000000; n < 1000004; ++n)
        AddPhone(n, true);
    Open();
    ChooseCity("Москва");
    QTimer::singleShot(0, form.get(), [&] {
        std::vector<Row> rows;
        for (std::size_t i = 1; i < session.Phones.size(); ++i)
            rows.push_back(view->RowOfPhone(session.Phones[i].get()));
        view->RemoveRows(rows);
        session.Phones.resize(1);
    });
    Convert();
    EXPECT_EQ(MessageBox::TakeRequests().size(), 1);
    ASSERT_EQ(session.Phones.size(), 1u);
    EXPECT_EQ(session.Phones[0]->Federal, "9161000000");
    EXPECT_EQ(form->findChild<QFrame*>("WaitPanel"), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(IsConversionRunning(form.get()));
}

}  // namespace
