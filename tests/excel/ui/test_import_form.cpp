// The import window driven through its real widgets on the offscreen platform.
// Most cases fill the snapshot directly; the ones that import open a fixture
// workbook the way the import command does.

#include "MessageBox.h"
#include "Session.h"
#include "UExcelDoc.h"
#include "ExcelEventHooks.h"
#include "UExcelImportForm.h"
#include "UExcelUtil.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string Fixture(const std::string& name) { return std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + name; }

QString Cell(int sheet, int row, int column)
{
    return QStringLiteral("%1:%2:%3").arg(sheet).arg(row).arg(column);
}

// Sheets named as given, each with the ten by ten block "sheet:row:column".
void FillSnapshot(TExcelDoc& doc, const std::vector<std::string>& names)
{
    doc.Sheets.clear();
    for (std::size_t s = 0; s < names.size(); ++s) {
        auto tab = std::make_unique<TExcelTab>();
        tab->SheetName = names[s];
        for (int c = 1; c <= 10; ++c) {
            auto column = std::make_unique<TExcelColumn>();
            column->Heading = std::to_string(c);
            for (int r = 1; r <= 10; ++r)
                column->Texts.push_back(Cell(int(s) + 1, r, c).toStdString());
            tab->SheetColumns.push_back(std::move(column));
        }
        doc.Sheets.push_back(std::move(tab));
    }
}

QStringList Captions(const QTableWidget& view)
{
    QStringList out;
    for (int c = 0; c < view.columnCount(); ++c)
        out << view.horizontalHeaderItem(c)->text();
    return out;
}

const QStringList kPlainCaptions = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

class ImportFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::SetScripted(true);
        ExcelApp.reset();
        form = std::make_unique<TExcelImportForm>(session);
    }
    void TearDown() override
    {
        form.reset();
        if (ExcelApp && !ExcelApp->HasQuit())
            ExcelApp->Quit();
        ExcelApp.reset();
        MessageBox::SetScripted(false);
    }

    // Shows the window and lets its first activation fill the tabs.
    void Open()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Loads a fixture into the window's snapshot, as the import command does.
    void OpenWorkbook(const std::string& file, int sheets)
    {
        CurrentDoc->LoadWorkbook(Fixture(file));
        Open();
        ASSERT_EQ(form->RzTabControl1->TabBar()->count(), sheets) << file;
    }

    void ClickHeader(int column)
    {
        QHeaderView* header = form->RzListView1->horizontalHeader();
        form->RzListView1->scrollToItem(form->RzListView1->item(0, column));
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    void ClickTab(int index)
    {
        QTabBar* tabs = form->RzTabControl1->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    TSession session;
    std::unique_ptr<TExcelImportForm> form;
};

TEST_F(ImportFormTest, FirstActivationPutsOneTabPerSheetAlongTheBottomAndShowsTheFirst)
{
    FillSnapshot(*CurrentDoc, {"Номера", "Разное", "Тексты"});
    Open();

    QTabBar* tabs = form->RzTabControl1->TabBar();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Номера");
    EXPECT_EQ(tabs->tabText(1), "Разное");
    EXPECT_EQ(tabs->tabText(2), "Тексты");
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    EXPECT_GE(tabs->geometry().top(), form->RzListView1->geometry().bottom());
    EXPECT_EQ(tabs->currentIndex(), 0);

    TImportListView& view = *form->RzListView1;
    EXPECT_TRUE(view.isVisible());
    ASSERT_EQ(view.columnCount(), 10);
    ASSERT_EQ(view.rowCount(), 10);
    EXPECT_EQ(Captions(view), kPlainCaptions);
    EXPECT_EQ(view.columnWidth(4), 100);
    EXPECT_EQ(view.item(0, 0)->text(), Cell(1, 1, 1));
    EXPECT_EQ(view.item(9, 9)->text(), Cell(1, 10, 10));
    EXPECT_EQ(view.item(3, 6)->text(), Cell(1, 4, 7));

    ClickTab(1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(view.item(0, 0)->text(), Cell(2, 1, 1));
    EXPECT_EQ(view.item(9, 9)->text(), Cell(2, 10, 10));
    EXPECT_EQ(Captions(view), kPlainCaptions);

    // Later activations leave the tabs alone.
    FillSnapshot(*CurrentDoc, {"Другой"});
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

TEST_F(ImportFormTest, ChosenColumnSurvivesAnotherSheetButItsMarkDoesNot)
{
    FillSnapshot(*CurrentDoc, {"Первый", "Второй"});
    Open();
    TImportListView& view = *form->RzListView1;
    EXPECT_EQ(view.Tag, 0);

    ClickHeader(2);
    EXPECT_EQ(view.Tag, 2);
    EXPECT_EQ(view.horizontalHeaderItem(2)->text(), "3*");

    ClickTab(1);
    EXPECT_EQ(view.item(0, 0)->text(), Cell(2, 1, 1));
    EXPECT_EQ(Captions(view), kPlainCaptions);
    EXPECT_EQ(view.Tag, 2);

    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    form->RzButton1->click();
    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, "Для импортирования отмечены:\n  лист: Второй\n  столбец: 3\n  отступ: 0.\nВыполнить импортирование?");
}

TEST_F(ImportFormTest, OnlyTheLastClickedHeaderIsMarkedAndOutlinedOnce)
{
    FillSnapshot(*CurrentDoc, {"Лист1"});
    Open();
    TImportListView& view = *form->RzListView1;

    ClickHeader(3);
    ClickHeader(1);
    QStringList expected = kPlainCaptions;
    expected[1] = "2*";
    EXPECT_EQ(Captions(view), expected);
    EXPECT_EQ(view.Tag, 1);

    // One outline per click, around the clicked column, from under the
    // captions to 5 pixels above the view's bottom edge.
    EXPECT_EQ(view.OutlinesPainted(), 2);
    const QPolygon outline = view.LastOutline();
    ASSERT_EQ(outline.size(), 5);
    const int left = view.viewport()->x() + view.horizontalHeader()->sectionViewportPosition(1);
    EXPECT_EQ(outline[0].x(), left);
    EXPECT_EQ(outline[1].x(), left + 100);
    EXPECT_EQ(outline[2].y(), view.height() - 5);
    EXPECT_GE(outline[0].y(), 18);
    EXPECT_EQ(outline[0], outline[4]);

    // The next repaint of the view does not bring it back.
    view.viewport()->repaint();
    EXPECT_EQ(view.OutlinesPainted(), 2);
}

TEST_F(ImportFormTest, ATabWithoutItsSheetIsReportedInsteadOfShown)
{
    FillSnapshot(*CurrentDoc, {"Единственный"});
    Open();
    form->RzTabControl1->TabBar()->addTab("Лишний");
    ClickTab(1);
    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, "Лист 2 отсутствует в книге");
    EXPECT_EQ(asked[0].caption, "Kalvero");
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[0].icon, QMessageBox::NoIcon);
}

TEST_F(ImportFormTest, CancelInTheConfirmationChangesNothing)
{
    OpenWorkbook("update_xlwt.xls", 3);
    ClickHeader(2);
    form->RzNumericEdit1->setText("1");
    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    form->RzButton1->click();

    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].caption, "Импорт данных ...");
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(asked[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->RzListView1->Tag, 2);
    EXPECT_EQ(form->RzNumericEdit1->text(), "1");
    EXPECT_TRUE(session.Phones.empty());
    ASSERT_TRUE(ExcelApp);
    EXPECT_EQ(ExcelApp->Workbooks().Count(), 1);
}

TEST_F(ImportFormTest, DoneImportsTheChosenColumnBelowTheSkippedRows)
{
    // Sheet "Первый": A1:A30 hold 1000 to 1029.
    OpenWorkbook("update_lo.xlsx", 3);
    ClickHeader(2);
    ClickHeader(0);
    form->RzNumericEdit1->setFocus();
    form->RzNumericEdit1->selectAll();
    QTest::keyClicks(form->RzNumericEdit1, "025");
    form->RzButton1->setFocus();   // as a click on the button would
    EXPECT_EQ(form->RzNumericEdit1->text(), "25");
    form->RzButton1->click();

    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, "Для импортирования отмечены:\n  лист: Первый\n  столбец: 1\n  отступ: 25.\nВыполнить импортирование?");
    EXPECT_EQ(asked[1].text, "Количество загруженных номеров: 5");
    EXPECT_EQ(asked[1].caption, "Программа конвертации ...");
    EXPECT_EQ(asked[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[1].icon, QMessageBox::NoIcon);
    EXPECT_FALSE(form->isVisible());

    std::vector<std::int32_t> numbers;
    for (const auto& phone : session.Phones)
        numbers.push_back(phone->Number);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1025, 1026, 1027, 1028, 1029}));
}

TEST_F(ImportFormTest, DoneWithoutClickingAHeaderImportsColumnOne)
{
    OpenWorkbook("column5000_xlwt.xls", 1);
    form->RzButton1->click();
    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, "Для импортирования отмечены:\n  лист: Столбец\n  столбец: 1\n  отступ: 0.\nВыполнить импортирование?");
    EXPECT_EQ(asked[1].text, "Количество загруженных номеров: 5000");
    ASSERT_EQ(session.Phones.size(), 5000u);
    EXPECT_EQ(session.Phones.front()->Number, 1000000);
}

TEST_F(ImportFormTest, ButtonsAndClosingWaitWhileTheImportRuns)
{
    // The import processes events between cells: a second Готово, Отмена or a
    // close arriving then must not pull the workbook away from under it.
    InstallExcelEventHooks();
    OpenWorkbook("column5000_lo.xls", 1);
    bool fired = false;
    QTimer::singleShot(0, form.get(), [this, &fired] {
        fired = true;
        form->RzButton1->click();
        form->RzButton2->click();
        form->close();
        EXPECT_TRUE(form->isVisible());
    });
    form->RzButton1->click();

    EXPECT_TRUE(fired);
    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].text, "Количество загруженных номеров: 5000");
    EXPECT_EQ(session.Phones.size(), 5000u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ExcelApp, nullptr);
}

TEST_F(ImportFormTest, RowsToSkipThatIsNotAnIntegerIsReportedAndTheWindowStays)
{
    OpenWorkbook("update_xlwt.xls", 3);
    for (const QString text : {QString("-"), QString("")}) {
        form->RzNumericEdit1->setText(text);
        form->RzButton1Click();
        const auto asked = MessageBox::TakeRequests();
        ASSERT_EQ(asked.size(), 2) << text.toStdString();
        EXPECT_EQ(asked[1].text, QStringLiteral("'%1' is not a valid integer value.").arg(text));
        EXPECT_EQ(asked[1].caption, "Kalvero");
        EXPECT_EQ(asked[1].icon, QMessageBox::Critical);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(session.Phones.empty());
        EXPECT_EQ(ExcelApp->Workbooks().Count(), 1);
    }
}

TEST_F(ImportFormTest, WithoutASheetDoneImportsNothingAndSaysSo)
{
    OpenWorkbook("README.md", 0);
    EXPECT_EQ(form->RzListView1->columnCount(), 0);
    form->RzButton1->click();
    const auto asked = MessageBox::TakeRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, "Для импортирования отмечены:\n  лист: \n  столбец: 1\n  отступ: 0.\nВыполнить импортирование?");
    EXPECT_EQ(asked[1].text, "Количество загруженных номеров: 0");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(session.Phones.empty());
}

// Who closes the workbook the snapshot opened, who ends the application and
// who lets go of it, for each way out of the window, with an application the
// program started and with one it only attached to.
enum class Way { Done, Cancel, TitleBar };
struct CleanUpCase {
    const char* name;
    Way way;
    bool attached;
    bool workbookStaysOpen;
    bool applicationEnds;
    bool handleKept;
};

class ImportFormCleanUp : public ImportFormTest, public ::testing::WithParamInterface<CleanUpCase> {};

TEST_P(ImportFormCleanUp, ClosesWhatItShould)
{
    const CleanUpCase& c = GetParam();
    std::shared_ptr<xl::app::Application> running;
    if (c.attached) {
        // Someone else's instance, alive before the window was opened.
        TExcelUClass().ConnectExcel("Excel.Application");
        running = ExcelApp;
        ExcelStarted = false;
        ExcelConnected = false;
    }
    OpenWorkbook("update_lo.xlsx", 3);
    ASSERT_TRUE(ExcelApp);
    ASSERT_EQ(ExcelStarted, !c.attached);
    const auto app = ExcelApp;

    switch (c.way) {
    case Way::Done: form->RzButton1->click(); break;
    case Way::Cancel: form->RzButton2->click(); break;
    case Way::TitleBar: form->close(); break;
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(app->HasQuit(), c.applicationEnds);
    if (!app->HasQuit())
        EXPECT_EQ(app->Workbooks().Count(), c.workbookStaysOpen ? 1 : 0);
    EXPECT_EQ(ExcelApp == app, c.handleKept);
    if (c.way != Way::Done)
        EXPECT_TRUE(session.Phones.empty());
    MessageBox::TakeRequests();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ImportFormCleanUp,
    ::testing::Values(CleanUpCase{"DoneStarted", Way::Done, false, false, true, false},
                      CleanUpCase{"DoneAttached", Way::Done, true, false, false, true},
                      CleanUpCase{"CancelStarted", Way::Cancel, false, false, true, false},
                      CleanUpCase{"CancelAttached", Way::Cancel, true, false, false, true},
                      CleanUpCase{"TitleBarStarted", Way::TitleBar, false, false, true, false},
                      CleanUpCase{"TitleBarAttached", Way::TitleBar, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkipEdit, TakesASignedNumberOfAtMostSixCharactersAndShowsItPlainly)
{
    TSkipEdit edit;
    EXPECT_EQ(edit.text(), "0");
    edit.clear();
    QTest::keyClicks(&edit, "-1a2b345678");
    EXPECT_EQ(edit.text(), "-12345");

    const std::pair<const char*, const char*> cases[] = {
        {"", "0"}, {"-", "0"}, {"+", "0"}, {"007", "7"}, {"+5", "5"}, {"-0", "0"}, {"-12", "-12"}, {"999999", "999999"},
    };
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(TSkipEdit::FormatDisplay(typed), shown) << typed;
}

}  // namespace
