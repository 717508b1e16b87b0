// The main window's import and save commands: their dialogs, the import window
// they open, the list refresh, the save name and the result message.

#include "FileDialog.h"
#include "ImportDriver.h"
#include "MessageBox.h"
#include "Session.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"
#include "UForm1.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

std::string Fixture(const std::string& name) { return std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + name; }

const QString kFilter = QStringLiteral("Excel files (*.xls *.xlsx);;Все файлы (*)");

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::SetScripted(true);
        FileDialog::SetScripted(true);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        form.reset();
        if (ExcelApp && !ExcelApp->HasQuit())
            ExcelApp->Quit();
        ExcelApp.reset();
        FileDialog::SetScripted(false);
        MessageBox::SetScripted(false);
    }
    void Open()
    {
        form = std::make_unique<TForm1>(&session);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    TPhone* AddPhone(std::int32_t number, bool checked, const std::string& federal = {})
    {
        auto p = std::make_unique<TPhone>(number);
        p->Checked = checked;
        p->Federal = federal;
        session.Phones.push_back(std::move(p));
        return session.Phones.back().get();
    }
    void Import(const std::string& file)
    {
        FileDialog::SetNextAnswer(QString::fromStdString(file));
        QTest::mouseClick(form->RzButton7, Qt::LeftButton);
    }
    void Save(const QString& name)
    {
        FileDialog::SetNextAnswer(name);
        QTest::mouseClick(form->RzButton2, Qt::LeftButton);
    }

    TSession session;
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;
};

TEST_F(CommandsTest, ImportAsksForAWorkbookInTheDataFolderAndStopsOnCancel)
{
    Open();
    const auto before = CurrentDoc;
    TImportDriver driver([](TExcelImportForm& f) { f.close(); });
    Import("");

    const auto asked = FileDialog::TakeRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].caption, "Kalvero");
    EXPECT_EQ(asked[0].directory, QDir::currentPath() + "/Data");
    EXPECT_EQ(asked[0].filter, kFilter);
    EXPECT_EQ(driver.opened, 0);
    EXPECT_EQ(CurrentDoc, before);
}

TEST_F(CommandsTest, ImportedNumbersJoinTheListAndTheViewIsRebuilt)
{
    AddPhone(1001, true);
    Open();
    // "Первый": A1:A30 hold 1000 to 1029; from row 28 on.
    TImportDriver driver(TImportDriver::Import(0, 0, "27"));
    Import(Fixture("update_xlwt.xls"));

    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(driver.sheets, 3);
    const auto told = MessageBox::TakeRequests();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1].text, "Количество загруженных номеров: 3");
    ASSERT_EQ(session.Phones.size(), 4u);
    EXPECT_EQ(session.Phones[3]->Number, 1029);
    EXPECT_FALSE(session.Phones[3]->Checked);
    EXPECT_EQ(form->RzListView1->RowCount(), 4);
    EXPECT_EQ(form->RzPanel20->text(), "Всего: 4");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CommandsTest, ClosingTheImportWindowFromItsTitleBarImportsNothingButRebuildsTheList)
{
    Open();
    // A phone the view does not show yet: only a rebuild brings its row.
    AddPhone(55555, false);
    TImportDriver driver([](TExcelImportForm& f) { f.close(); });
    Import(Fixture("update_lo.xlsx"));

    EXPECT_EQ(driver.opened, 1);
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    EXPECT_EQ(session.Phones.size(), 1u);
    EXPECT_EQ(form->RzListView1->RowCount(), 1);
    // The application the load started has been ended by the window.
    EXPECT_EQ(ExcelApp, nullptr);
}

TEST_F(CommandsTest, TheLoadShowsTheHourglassAndNeitherCommandStartsMeanwhile)
{
    Open();
    AddPhone(2345678, true);
    // The first event processed during the load clicks both buttons.
    Qt::CursorShape during = Qt::ArrowCursor;
    QTimer::singleShot(0, form.get(), [this, &during] {
        during = form->cursor().shape();
        FileDialog::SetNextAnswer(QString::fromStdString(Fixture("column5000_xlwt.xls")));
        FileDialog::SetNextAnswer(dir.filePath("during.xls"));
        QTest::mouseClick(form->RzButton7, Qt::LeftButton);
        QTest::mouseClick(form->RzButton2, Qt::LeftButton);
    });
    TImportDriver driver([](TExcelImportForm& f) { f.close(); });
    Import(Fixture("update_xlwt.xls"));

    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(driver.sheets, 3);
    EXPECT_EQ(FileDialog::TakeRequests().size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("during.xls")));
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CommandsTest, SaveAsksForAFileAndReportsTheNameAndCount)
{
    AddPhone(2345678, true, "9232345678");
    AddPhone(1111111, false);
    AddPhone(3333333, true, kNoMatchText);
    Open();

    // Chosen name -> name written to.
    const std::pair<const char*, const char*> names[] = {
        {"result", "result.xls"},
        {"upper.XLS", "upper.XLS.xls"},
        {"data.xlsx", "data.xlsx"},
        {"data.xls.bak", "data.xls.bak"},
    };
    for (const auto& [chosen, written] : names) {
        Save(dir.filePath(chosen));
        const auto asked = FileDialog::TakeRequests();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].save);
        EXPECT_EQ(asked[0].caption, "Kalvero");
        EXPECT_EQ(asked[0].directory, QDir::currentPath() + "/Data");
        EXPECT_EQ(asked[0].filter, kFilter);

        const QString path = dir.filePath(written);
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 1) << chosen;
        EXPECT_EQ(told[0].text, "В файл: \"" + path + "\"\nсохранено номеров: 2.");
        EXPECT_EQ(told[0].caption, "Сохранение данных ...");
        EXPECT_EQ(told[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(told[0].icon, QMessageBox::NoIcon);
        EXPECT_TRUE(QFile::exists(path)) << written;
    }
    // The list is left as it was.
    EXPECT_EQ(form->RzListView1->RowCount(), 3);
}

TEST_F(CommandsTest, SaveWithNothingTickedStillWritesAnEmptyWorkbookAndCancelWritesNothing)
{
    AddPhone(2345678, false);
    Open();
    Save(dir.filePath("empty"));
    auto told = MessageBox::TakeRequests();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].text, "В файл: \"" + dir.filePath("empty.xls") + "\"\nсохранено номеров: 0.");
    EXPECT_TRUE(QFile::exists(dir.filePath("empty.xls")));

    Save("");
    EXPECT_TRUE(MessageBox::TakeRequests().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

}  // namespace
