// The list commands of the main window: add, edit, delete, clear results, the
// tick buttons, the key table and the mouse, driven through the real widgets.
#include "EditingFixture.h"

#include <QGroupBox>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("Программа конвертации ...");
const QString kDeletePrefix = QStringLiteral("Удалить выбранные телефонные номера (всего ");
const QString kClearPrefix = QStringLiteral("Очистить результаты конвертации выбранных телефонных номеров (всего ");

class EditingTest : public MainWindowTest {
protected:
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QString Total() const { return form->RzPanel20->Caption(); }
    QString Converted() const { return form->RzPanel17->Caption(); }
};

TEST_F(EditingTest, DeleteReachesThePhoneThroughItsRowNotItsPosition)
{
    AddPhone(30000);
    AddPhone(100000);
    AddPhone(20000);
    Open();
    EXPECT_EQ(Captions(), QStringList({"100000", "20000", "30000"}));

    Tick({20000});
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton5);
    const auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, kDeletePrefix + "1): \n20000?");
    EXPECT_EQ(requests[0].caption, kCaption);
    EXPECT_EQ(requests[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(requests[0].icon, QMessageBox::NoIcon);

    EXPECT_EQ(PhoneNumbers(), std::vector<std::int32_t>({30000, 100000}));
    EXPECT_EQ(Captions(), QStringList({"100000", "30000"}));
    session.FillListView(*view);
    EXPECT_EQ(Captions(), QStringList({"100000", "30000"}));
}

// The question names the first five ticked rows in display order.
TEST_F(EditingTest, QuestionsNameFiveTickedNumbersInRowOrder)
{
    struct Case {
        int ticked;
        QString preview;
    } cases[] = {
        {1, "11111?"},
        {5, "11111, 22222, 33333, 44444, 55555?"},
        {6, "11111, 22222, 33333, 44444, 55555 ...?"},
        {7, "11111, 22222, 33333, 44444, 55555 ...?"},
    };
    // Added out of order: the question follows the rows, not the list.
    for (int n : {77777, 33333, 11111, 55555, 22222, 66666, 44444})
        AddPhone(n);
    Open();
    for (const auto& c : cases) {
        view->clearSelection();
        form->RzButton8Click();
        for (int i = 1; i <= c.ticked; ++i)
            Tick({11111 * i});
        for (auto [button, prefix] : {std::pair{form->RzButton5, kDeletePrefix}, std::pair{form->RzButton6, kClearPrefix}}) {
            MessageBox::SetNextAnswer(QMessageBox::No);
            Click(button);
            const auto requests = MessageBox::TakeRequests();
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].text, prefix + QString::number(c.ticked) + "): \n" + c.preview);
        }
        EXPECT_EQ(session.Phones.size(), 7u) << "No changes nothing";
    }

    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton5);
    EXPECT_TRUE(session.Phones.empty());
    EXPECT_EQ(view->RowCount(), 0);
}

TEST_F(EditingTest, WithoutTicksTheSelectedRowIsAskedAbout)
{
    AddPhone(12345, false, "9001234567", "MTS", "Город");
    AddPhone(23456);
    Open();
    Highlight(12345);

    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    Click(form->RzButton5);
    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    Click(form->RzButton6);
    auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].text, "Удалить телефонный номер: 12345?");
    EXPECT_EQ(requests[1].text, "Очистить результаты конвертации телефонного номера: 12345?");
    for (const auto& r : requests) {
        EXPECT_EQ(r.caption, kCaption);
        EXPECT_EQ(r.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(r.icon, QMessageBox::NoIcon);
    }
    EXPECT_EQ(session.Phones.size(), 2u);
    EXPECT_EQ(session.Phones[0]->Federal, "9001234567");

    MessageBox::SetNextAnswer(QMessageBox::Ok);
    Click(form->RzButton6);
    EXPECT_TRUE(session.Phones[0]->Federal.empty());
    EXPECT_EQ(CellsOf(12345), QStringList({"", "", ""}));
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    Click(form->RzButton5);
    EXPECT_EQ(PhoneNumbers(), std::vector<std::int32_t>({23456}));
    EXPECT_EQ(Captions(), QStringList({"23456"}));
}

TEST_F(EditingTest, NothingTickedNorSelectedDoesNothing)
{
    AddPhone(12345);
    Open();
    view->clearSelection();
    Click(form->RzButton5);
    Click(form->RzButton6);
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    EXPECT_EQ(session.Phones.size(), 1u);
}

TEST_F(EditingTest, TickedRowsWinOverAHighlightedUntickedRow)
{
    AddPhone(11111, true, "9001111111", "MTS", "Город");
    AddPhone(22222, false, "9002222222", "MTS", "Город");
    AddPhone(33333, true, "9003333333", "MTS", "Город");
    Open();
    Highlight(22222);

    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton6);
    EXPECT_EQ(MessageBox::TakeRequests().at(0).text, kClearPrefix + "2): \n11111, 33333?");
    EXPECT_EQ(session.Phones[1]->Federal, "9002222222");
    EXPECT_EQ(CellsOf(22222), QStringList({"+7 9002222222", "MTS", "Город"}));

    Tick({11111, 33333});
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton5);
    EXPECT_EQ(PhoneNumbers(), std::vector<std::int32_t>({22222}));
}

TEST_F(EditingTest, ClearResultsEmptiesCellsUnticksAndRecountsTheStatistics)
{
    AddPhone(11111, true, "9001111111", "MTS", "Город");
    AddPhone(22222, true, kNoMatchText);
    AddPhone(33333, false, "9003333333", "MTS", "Город");
    Open();
    EXPECT_EQ(Converted(), "Конверт.: 2");
    // A row the entry dialog added since the last refill has no cells.
    TDialogDriver driver(TDialogDriver::Type("44444"));
    Click(form->RzButton3);
    ASSERT_EQ(view->CellCount(RowOf(44444)), 0);
    Tick({44444});

    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton6);
    EXPECT_EQ(MessageBox::TakeRequests().back().text, kClearPrefix + "3): \n11111, 22222, 44444?");
    for (int n : {11111, 22222, 44444}) {
        const TPhone* p = session.Phones[session.IndexOfNumber(n)].get();
        EXPECT_TRUE(p->Federal.empty() && p->Operator.empty() && p->City.empty()) << n;
        EXPECT_FALSE(p->Checked) << n;
        EXPECT_FALSE(view->IsRowChecked(RowOf(n))) << n;
    }
    EXPECT_EQ(CellsOf(11111), QStringList({"", "", ""}));
    EXPECT_EQ(view->CellCount(RowOf(44444)), 0);
    EXPECT_EQ(session.Phones[2]->Federal, "9003333333");
    // Only the unticked phone is still converted.
    EXPECT_EQ(Converted(), "Конверт.: 1");
    EXPECT_EQ(Total(), "Всего: 4");
    EXPECT_EQ(form->RzGroupBox2->title(),
              " Шаг 2: Формирование списка телефонных номеров для конвертации (4 / 1 / 3): ");
}

TEST_F(EditingTest, DeleteUpdatesTheStatistics)
{
    AddPhone(11111, true, "9001111111", "MTS", "Город");
    AddPhone(22222, false, "9002222222", "MTS", "Город");
    AddPhone(33333);
    Open();
    EXPECT_EQ(Total(), "Всего: 3");
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Click(form->RzButton5);
    EXPECT_EQ(Total(), "Всего: 2");
    EXPECT_EQ(Converted(), "Конверт.: 1");
    EXPECT_EQ(session.ConvertedCount, 1);
}

TEST_F(EditingTest, TickButtonsChangeBoxesOnlyAndWriteThrough)
{
    for (int n : {11111, 22222, 33333})
        AddPhone(n);
    Open();
    Highlight(22222);
    Tick({11111});

    Click(form->RzButton9);  // invert
    EXPECT_FALSE(session.Phones[0]->Checked);
    EXPECT_TRUE(session.Phones[1]->Checked);
    EXPECT_TRUE(session.Phones[2]->Checked);
    Click(form->RzButton10);  // all
    for (const auto& p : session.Phones)
        EXPECT_TRUE(p->Checked);
    Click(form->RzButton8);  // none
    for (Row row : view->Rows())
        EXPECT_FALSE(view->IsRowChecked(row));
    for (const auto& p : session.Phones)
        EXPECT_FALSE(p->Checked);
    EXPECT_EQ(view->SelectedRows(), std::vector<Row>({RowOf(22222)}));
}

// One press, one command, wherever the key arrives.
TEST_F(EditingTest, KeyTable)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;       // for keys that only type a character
        int dialogs;
        TForm2::TMode mode;
        int questions;      // delete questions
    } cases[] = {
        {"Insert", Qt::Key_Insert, Qt::NoModifier, {}, 1, TForm2::TMode::Add, 0},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, {}, 1, TForm2::TMode::Add, 0},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {}, 1, TForm2::TMode::Add, 0},
        {"minus", Qt::Key_Minus, Qt::NoModifier, "-", 1, TForm2::TMode::Add, 0},
        {"keypad minus", Qt::Key_Minus, Qt::KeypadModifier, "-", 1, TForm2::TMode::Add, 0},
        {"Enter", Qt::Key_Return, Qt::NoModifier, {}, 1, TForm2::TMode::Edit, 0},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, {}, 1, TForm2::TMode::Edit, 0},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, {}, 0, TForm2::TMode::Add, 1},
        {"Alt+Delete", Qt::Key_Delete, Qt::AltModifier, {}, 0, TForm2::TMode::Add, 1},
        {"full stop", Qt::Key_Period, Qt::NoModifier, ".", 0, TForm2::TMode::Add, 1},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, {}, 0, TForm2::TMode::Add, 0},
        {"digit", Qt::Key_5, Qt::NoModifier, "5", 0, TForm2::TMode::Add, 0},
    };
    AddPhone(12345);
    AddPhone(23456);
    Open();
    for (bool windowLevel : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (windowLevel ? " at window level" : " on the list"));
            // Back from the last dialog; offscreen has no window manager to do this.
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
            Highlight(12345);
            QWidget* target = view;
            if (windowLevel) {
                form->setFocus(Qt::OtherFocusReason);
                target = form.get();
            } else {
                view->setFocus(Qt::OtherFocusReason);
            }
            ASSERT_EQ(QApplication::focusWidget(), target);
            TDialogDriver driver(TDialogDriver::Cancel);
            MessageBox::SetNextAnswer(QMessageBox::Cancel);
            QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, c.text);
            QApplication::sendEvent(target, &release);
            QTest::qWait(5);
            EXPECT_EQ(driver.opened, c.dialogs);
            if (c.dialogs == 1)
                EXPECT_EQ(driver.modes.at(0), c.mode);
            const auto requests = MessageBox::TakeRequests();
            EXPECT_EQ(requests.size(), c.questions);
            if (c.questions == 1)
                EXPECT_EQ(requests[0].text, "Удалить телефонный номер: 12345?");
            EXPECT_EQ(session.Phones.size(), 2u);
        }
    }
}

TEST_F(EditingTest, SpaceFlipsTheSelectedRowOnce)
{
    AddPhone(12345);
    AddPhone(23456);
    Open();
    view->setFocus();
    view->clearSelection();
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(view->CheckedRows().empty());

    Highlight(23456);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(view->CheckedRows(), std::vector<Row>({RowOf(23456)}));
    EXPECT_TRUE(session.Phones[1]->Checked);
    EXPECT_FALSE(session.Phones[0]->Checked);
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(session.Phones[1]->Checked);
}

TEST_F(EditingTest, CtrlATicksAllThenInvertClearsAll)
{
    for (int n : {11111, 22222, 33333})
        AddPhone(n);
    Open();
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier,
                                       Qt::ControlModifier | Qt::AltModifier}) {
        form->RzButton8Click();
        view->clearSelection();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, mods);
        for (const auto& p : session.Phones)
            EXPECT_TRUE(p->Checked) << int(mods);
        EXPECT_TRUE(view->SelectedRows().empty()) << "ticks, not highlights";
    }
    Click(form->RzButton9);
    for (const auto& p : session.Phones)
        EXPECT_FALSE(p->Checked);
    QTest::keyClick(view, Qt::Key_A);  // without Ctrl: the list's own key
    EXPECT_TRUE(view->CheckedRows().empty());
}

TEST_F(EditingTest, MouseOverTheListGivesItTheKeys)
{
    AddPhone(12345);
    Open();
    form->RzButton4->setFocus();
    QTest::mouseMove(view->viewport(), QPoint(20, 10));
    EXPECT_TRUE(view->hasFocus());
    TDialogDriver driver(TDialogDriver::Cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    QTest::qWait(5);
    EXPECT_EQ(driver.opened, 1);
}

TEST_F(EditingTest, AddThroughTheDialogPlacesTheRowAndCounts)
{
    AddPhone(20000, false, "9002000000", "MTS", "Город");
    Open();
    QPoint dialogCentre;
    TDialogDriver driver([&](TForm2& d) {
        dialogCentre = d.geometry().center();
        TDialogDriver::Type("100000")(d);
    });
    Click(form->RzButton3);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_LE((dialogCentre - form->geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(Captions(), QStringList({"100000", "20000"}));
    EXPECT_FALSE(view->IsRowChecked(RowOf(100000)));
    EXPECT_EQ(view->CellCount(RowOf(100000)), 0);
    EXPECT_EQ(Total(), "Всего: 2");
    EXPECT_EQ(Converted(), "Конверт.: 1");
}

TEST_F(EditingTest, EditByDoubleClickResetsTheRowAndRecounts)
{
    AddPhone(11111, true, "9001111111", "MTS", "Город");
    AddPhone(22222);
    Open();
    EXPECT_EQ(Converted(), "Конверт.: 1");

    // Without a selected row, Edit does nothing.
    view->clearSelection();
    TDialogDriver none(TDialogDriver::Cancel);
    Click(form->RzButton1);
    QTest::qWait(5);
    EXPECT_EQ(none.opened, 0);

    Highlight(11111);
    TDialogDriver driver(TDialogDriver::Type("33333"));
    const QRect rect = view->visualRect(view->model()->index(view->PositionOf(RowOf(11111)), 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(PhoneNumbers(), std::vector<std::int32_t>({33333, 22222}));
    EXPECT_EQ(Captions(), QStringList({"22222", "33333"}));
    EXPECT_EQ(CellsOf(33333), QStringList({"", "", ""}));
    EXPECT_FALSE(view->IsRowChecked(RowOf(33333)));
    EXPECT_FALSE(session.Phones[0]->Checked);
    EXPECT_EQ(Converted(), "Конверт.: 0");
}

TEST_F(EditingTest, EditToAnExistingNumberKeepsThePhone)
{
    AddPhone(11111);
    AddPhone(22222);
    Open();
    Highlight(11111);
    TDialogDriver driver(TDialogDriver::Type("22222"));
    Click(form->RzButton1);
    const auto requests = MessageBox::TakeRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, "Такой телефонный номер уже существует");
    EXPECT_EQ(PhoneNumbers(), std::vector<std::int32_t>({11111, 22222}));
    EXPECT_EQ(Captions(), QStringList({"11111", "22222"}));
}

}  // namespace
