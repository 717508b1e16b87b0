// The main window's import and save commands: their dialogs, the import window
// they open, the list refresh, the save name and the result message.

#include "FailureBox.h"
#include "FileDialog.h"
#include "ImportDriver.h"
#include "MessageBox.h"
#include "Session.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"
#include "UForm1.h"
#include "xlsx/Xlsx.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string Fixture(const std::string& name) { return std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + name; }

// The shared workbook corpus (beside the repository in CI), or "" without it.
std::string CorpusFile(const std::string& name)
{
    const char* env = std::getenv("KALVERO_CORPUS");
    const std::string root = env ? env : std::string(KALVERO_SOURCE_DIR) + "/../shared/corpus";
    const std::string file = root + "/files/" + name;
    return std::filesystem::exists(file) ? file : std::string();
}

std::string ReadAll(const std::string& file)
{
    if (!std::filesystem::is_regular_file(file))
        return {};
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

const QString kFilter = QStringLiteral("Excel files (*.xls *.xlsx);;Таблицы (*.xls *.xlsx *.ods *.csv);;Все файлы (*)");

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

// --- failures and what the user is told -----------------------------------

TEST(FailureBox, WordingFollowsTheKindNamesTheFileAndShowsTheDetailBelow)
{
    const struct {
        xl::ErrorKind kind;
        const char* words;
    } cases[] = {
        {xl::ErrorKind::NotAWorkbook, "не является книгой Excel"},
        {xl::ErrorKind::Damaged, "повреждена"},
        {xl::ErrorKind::UnsupportedVersion, "версии формата"},
        {xl::ErrorKind::PasswordProtected, "защищена паролем"},
        {xl::ErrorKind::TooLarge, "слишком велика"},
        {xl::ErrorKind::CannotRead, "Не удаётся прочитать"},
        {xl::ErrorKind::CannotWrite, "Не удаётся записать"},
        {xl::ErrorKind::BeyondLimits, "не помещаются"},
        {xl::ErrorKind::InUse, "открыт в другой программе"},
        {xl::ErrorKind::Other, "Не удалось"},
    };
    for (const auto& c : cases) {
        const QString text = FailureText(xl::Error(c.kind, "Permission denied", "/tmp/книга%1.xls"));
        const QStringList lines = text.split(u'\n');
        ASSERT_EQ(lines.size(), 2) << text.toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.words))) << text.toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("\"/tmp/книга%1.xls\""))) << text.toStdString();
        EXPECT_EQ(lines[1], "Permission denied");
    }
    // Without a file and without a detail the text still reads whole.
    EXPECT_EQ(FailureText(xl::Error(xl::ErrorKind::CannotWrite, "")), "Не удаётся записать файл.");
}

// Limits the size of files this process writes, so that a write fails with
// the system's own reason the way a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(CommandsTest, AFailedSaveShowsTheCountAndThenTheFailureNamingTheFile)
{
    for (std::int32_t i = 0; i < 2000; ++i)
        AddPhone(1000000 + i, true, "9131000000");
    Open();
    WriteAll(dir.filePath("junk.xls").toStdString(), "not a workbook\n");
    QDir(dir.path()).mkdir("folder.xls");
    QDir(dir.path()).mkdir("locked");

    struct Case {
        QString chosen;       // as chosen in the dialog (".xls" is appended)
        const char* words;    // the box's first line
        const char* reason;   // a key word of the system's or the reader's reason
        bool limitSize = false;
    };
    std::vector<Case> cases = {
        {dir.filePath("junk.xls"), "не является книгой Excel", ""},
        {dir.filePath("folder.xls"), "Не удаётся прочитать", ""},
        {dir.filePath("no-such-folder/result"), "Не удаётся записать", "No such file or directory"},
        {dir.filePath("big.xlsx"), "Не удаётся записать", "File too large", true},
        {dir.filePath("big.xls"), "Не удаётся записать", "File too large", true},
    };
    if (geteuid() != 0) {
        // The superuser writes into read-only folders.
        QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        cases.push_back({dir.filePath("locked/result"), "Не удаётся записать", "Permission denied"});
    }
    for (const Case& c : cases) {
        const QString written = QString::fromStdString(SaveFileName(c.chosen.toStdString()));
        const std::string before = ReadAll(written.toStdString());
        {
            std::optional<FileSizeLimit> limit;
            if (c.limitSize)
                limit.emplace(4096);
            Save(c.chosen);
        }
        FileDialog::TakeRequests();
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 2) << c.chosen.toStdString();
        EXPECT_EQ(told[0].text, "В файл: \"" + written + "\"\nсохранено номеров: 0.");
        EXPECT_EQ(told[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(told[1].caption, "Kalvero");
        EXPECT_EQ(told[1].icon, QMessageBox::Critical);
        EXPECT_EQ(told[1].buttons, QMessageBox::Ok);
        EXPECT_TRUE(told[1].text.contains("\"" + written + "\"")) << told[1].text.toStdString();
        EXPECT_TRUE(told[1].text.contains(QString::fromUtf8(c.reason))) << told[1].text.toStdString();
        EXPECT_TRUE(told[1].text.section(u'\n', 0, 0).contains(QString::fromUtf8(c.words))) << told[1].text.toStdString();
        EXPECT_EQ(told[1].text.count(written), 1) << "named once: " << told[1].text.toStdString();
        // Nothing written, nothing left behind.
        EXPECT_EQ(ReadAll(written.toStdString()), before) << c.chosen.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
}

TEST_F(CommandsTest, APercentSignInTheFileNameReachesTheMessageAsTyped)
{
    AddPhone(2345678, true, "9232345678");
    Open();
    for (const char* name : {"x%1y", "%2 и %1", "100%"}) {
        Save(dir.filePath(QString::fromUtf8(name)));
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 1) << name;
        EXPECT_EQ(told[0].text,
                  "В файл: \"" + dir.filePath(QString::fromUtf8(name)) + ".xls\"\nсохранено номеров: 1.");
    }
}

TEST_F(CommandsTest, ImportOfSomethingThatIsNoReadableWorkbookSaysWhyAndOpensNoWindow)
{
    Open();
    const std::string text = dir.filePath("text.xlsx").toStdString();
    WriteAll(text, "Телефон\n5100001\n");
    const std::string random = dir.filePath("random.xls").toStdString();
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char((i * 7919 + 13) % 251);
    WriteAll(random, bytes);
    const std::string empty = dir.filePath("empty.xls").toStdString();
    WriteAll(empty, "");
    // Half of a real workbook.
    const std::string halfXlsx = dir.filePath("half.xlsx").toStdString();
    const std::string whole = ReadAll(Fixture("update_lo.xlsx"));
    WriteAll(halfXlsx, whole.substr(0, whole.size() / 2));
    const std::string halfXls = dir.filePath("half.xls").toStdString();
    const std::string wholeXls = ReadAll(Fixture("update_xlwt.xls"));
    WriteAll(halfXls, wholeXls.substr(0, wholeXls.size() / 2));

    // File -> the words of the box's first line.
    std::vector<std::pair<std::string, const char*>> files = {
        {text, "не является книгой Excel"},
        {random, "не является книгой Excel"},
        {empty, "не является книгой Excel"},
        {halfXlsx, "повреждена"},
        {halfXls, "повреждена"},
        {dir.filePath("missing.xls").toStdString(), "Не удаётся прочитать"},
        {dir.path().toStdString(), "Не удаётся прочитать"},
    };
    const std::string encrypted = CorpusFile("xls/SheetJS+test_files/password_2002_128_strong.xls");
    if (!encrypted.empty())
        files.emplace_back(encrypted, "защищена паролем");
    for (const auto& [file, words] : files) {
        TImportDriver driver([](TExcelImportForm& f) { f.close(); });
        Import(file);
        EXPECT_EQ(driver.opened, 0) << file;
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 1) << file;
        EXPECT_EQ(told[0].caption, "Kalvero");
        EXPECT_EQ(told[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(told[0].text.contains("\"" + QString::fromStdString(file) + "\"")) << told[0].text.toStdString();
        EXPECT_GE(told[0].text.count(u'\n'), 1) << "the detail under the words: " << told[0].text.toStdString();
        EXPECT_TRUE(told[0].text.section(u'\n', 0, 0).contains(QString::fromUtf8(words))) << told[0].text.toStdString();
        EXPECT_EQ(told[0].text.count(QString::fromStdString(file)), 1) << "named once: " << told[0].text.toStdString();
        // Whatever the load started is ended.
        EXPECT_EQ(ExcelApp, nullptr) << file;
        EXPECT_EQ(session.Phones.size(), 0u);
    }
}

TEST_F(CommandsTest, AnEmptyButRealWorkbookStillOpensTheImportWindow)
{
    Open();
    const std::string file = dir.filePath("blank.xlsx").toStdString();
    xl::Workbook blank;
    blank.sheets.push_back(xl::Sheet{"Лист1", {}});
    xl::xlsx::Write(blank, file);
    TImportDriver driver(TImportDriver::Import(0, 0, "0"));
    Import(file);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(driver.sheets, 1);
    const auto told = MessageBox::TakeRequests();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1].text, "Количество загруженных номеров: 0");
}

TEST_F(CommandsTest, ValuesBelowTheLastImportedRowAreCountedInTheMessage)
{
    Open();
    // A heading and 20,000 numbers in column B; column A has a few values too.
    const std::string file = dir.filePath("long.xlsx").toStdString();
    xl::Workbook book;
    book.sheets.push_back(xl::Sheet{"Номера", {}});
    auto& cells = book.sheets[0].cells;
    cells[{0, 1}].value = xl::Value::Text("Телефон");
    for (std::int32_t row = 1; row <= 20000; ++row)
        cells[{row, 1}].value = xl::Value::Number(1000000 + row);
    cells[{6000, 0}].value = xl::Value::Text("A");
    cells[{6000, 2}].value = xl::Value::Text("C");
    cells[{7000, 1}].value = xl::Value::Empty();   // an empty cell does not count
    xl::xlsx::Write(book, file);

    const struct {
        int column;
        QString skip;
        QString told;
    } cases[] = {
        {1, "1", "Количество загруженных номеров: 4999\nНе загружено значений ниже строки 5000: 15000."},
        {0, "0", "Количество загруженных номеров: 0\nНе загружено значений ниже строки 5000: 1."},
        // Rows skipped past the last row read: nothing is read, all below is left.
        {1, "19000", "Количество загруженных номеров: 0\nНе загружено значений ниже строки 5000: 1001."},
        {1, "4990", "Количество загруженных номеров: 10\nНе загружено значений ниже строки 5000: 15000."},
    };
    for (const auto& c : cases) {
        session.Phones.clear();
        TImportDriver driver(TImportDriver::Import(0, c.column, c.skip));
        Import(file);
        ASSERT_EQ(driver.opened, 1);
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 2);
        EXPECT_EQ(told[1].text.toStdString(), c.told.toStdString());
    }
}

}  // namespace
