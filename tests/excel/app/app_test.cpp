// The spreadsheet application's object model: connection, workbooks, sheets,
// ranges and cells, saving, closing and quitting, and the failures callers
// see as exceptions.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "Formats.h"
#include "TestUtil.h"
#include "UExcelUtil.h"
#include "xls/Cfb.h"

namespace {

using testutil::Fixture;
using testutil::TempDir;
using xl::Value;
using xl::ValueKind;

// Runs f, which must fail with an xl::Error of this kind whose text holds
// word; the error is returned for further checks.
template <class F>
xl::Error Failure(F&& f, xl::ErrorKind kind, const std::string& word)
{
    try {
        f();
    } catch (const xl::Error& e) {
        EXPECT_EQ(int(e.kind()), int(kind)) << e.what();
        EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        return e;
    }
    ADD_FAILURE() << "no failure; expected one saying \"" << word << "\"";
    return xl::Error("");
}

// The file is named once in the text, not once per layer on the way up.
void ExpectNamedOnce(const xl::Error& e, const std::string& file)
{
    EXPECT_EQ(e.file(), file);
    const std::string text = e.what(), quoted = "\"" + file + "\"";
    const auto first = text.find(quoted);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(quoted, first + 1), std::string::npos) << text;
}

// Each test starts without an application instance and leaves none behind.
class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExcelApp.reset();
        ExcelStarted = ExcelConnected = false;
        ASSERT_TRUE(TExcelUClass().ConnectExcel("Excel.Application"));
        app = ExcelApp;
    }
    void TearDown() override
    {
        if (ExcelApp) ExcelApp->Quit();
        ExcelApp.reset();
    }
    std::shared_ptr<xl::app::Application> app;
};

// ------------------------------------------------------------ connection --

TEST(Connect, StartsOnlyWhenNoInstanceRuns)
{
    ExcelApp.reset();
    TExcelUClass range;
    ASSERT_TRUE(range.ConnectExcel("Excel.Application"));
    auto first = ExcelApp;
    EXPECT_TRUE(ExcelStarted);
    EXPECT_FALSE(first->DisplayAlerts);

    first->DisplayAlerts = true;
    ASSERT_TRUE(range.ConnectExcel("Excel.Application"));   // attaches to the running one
    EXPECT_EQ(ExcelApp, first);
    EXPECT_FALSE(ExcelStarted);
    EXPECT_FALSE(ExcelApp->DisplayAlerts);

    first->Quit();                                           // a quit instance is not running
    ASSERT_TRUE(range.ConnectExcel("Excel.Application"));
    EXPECT_NE(ExcelApp, first);
    EXPECT_TRUE(ExcelStarted);

    ExcelApp->Quit();
    ExcelApp.reset();
    first.reset();
}

TEST(Connect, UnknownProgramIdentifierFails)
{
    ExcelApp.reset();
    ExcelStarted = false;
    TExcelUClass range;
    EXPECT_THROW(range.ConnectExcel("Word.Application"), xl::Error);
    EXPECT_THROW(range.ConnectExcel(""), xl::Error);
    EXPECT_EQ(ExcelApp, nullptr);
    EXPECT_FALSE(ExcelStarted);
}

TEST(Connect, CurrentRangeExistsFromTheStart)
{
    ASSERT_NE(CurrentRange, nullptr);
}

// --------------------------------------------------------- quit and close --

TEST_F(App, QuitTwiceIsFineButLaterUseFails)
{
    app->Workbooks().Add();
    app->Quit();
    EXPECT_NO_THROW(app->Quit());
    EXPECT_THROW(app->Workbooks().Count(), xl::Error);
    EXPECT_THROW(app->ActiveWorkbook(), xl::Error);
    EXPECT_THROW(app->Save(), xl::Error);
}

TEST_F(App, HandlesOfAQuitApplicationFail)
{
    auto book = app->Workbooks().Add();
    auto cell = book.WorkSheets(1).Cells(1, 1);
    app->Quit();
    EXPECT_THROW(book.Close(), xl::Error);
    EXPECT_THROW(cell.Value(), xl::Error);
}

TEST_F(App, CloseDropsUnsavedChangesWithoutAsking)
{
    TempDir dir;
    std::string file = dir / "book.xlsx";
    std::filesystem::copy_file(Fixture("mixed_openpyxl.xlsx"), file);
    auto before = testutil::ReadBytes(file);

    auto book = app->Workbooks().Open(file);
    book.WorkSheets(1).Cells(2, 3).SetValue("changed");
    book.Close();
    EXPECT_EQ(testutil::ReadBytes(file), before);
    EXPECT_THROW(book.WorkSheets(), xl::Error);
    EXPECT_THROW(app->ActiveWorkbook(), xl::Error);
    EXPECT_EQ(app->Workbooks().Count(), 0);

    auto again = app->Workbooks().Open(file);
    EXPECT_EQ(xl::CellText(again.WorkSheets(1).Cells(2, 3).Value()), "123456");
}

TEST_F(App, WorkbooksAreCountedAndClosedByIndex)
{
    auto a = app->Workbooks().Add();
    auto b = app->Workbooks().Open(Fixture("mixed_openpyxl.xlsx"));
    EXPECT_EQ(app->Workbooks().Count(), 2);
    EXPECT_EQ(app->ActiveWorkbook().Name(), "mixed_openpyxl.xlsx");
    EXPECT_EQ(a.Name(), "Книга1");

    app->Workbooks()(2).Close();
    EXPECT_EQ(app->Workbooks().Count(), 1);
    EXPECT_EQ(app->ActiveWorkbook().Name(), "Книга1");
    EXPECT_THROW(app->Workbooks()(2), xl::Error);
    EXPECT_THROW(app->Workbooks()(0), xl::Error);
    app->Workbooks()(1).Close();
    EXPECT_THROW(a.Name(), xl::Error);
}

// ----------------------------------------------------- sheets and ranges --

TEST_F(App, SheetsAreCountedFromOneInWorkbookOrder)
{
    auto book = app->Workbooks().Open(Fixture("mixed_openpyxl.xlsx"), 0, true);
    ASSERT_EQ(book.WorkSheets().Count(), 3);
    EXPECT_EQ(book.WorkSheets(1).Name(), "Номера");
    EXPECT_EQ(book.WorkSheets(2).Name(), "Разное");
    EXPECT_EQ(book.WorkSheets(3).Name(), "Тексты");
    for (int bad : {0, -1, 4})
        EXPECT_THROW(book.WorkSheets(bad), xl::Error) << bad;
}

struct AddressCase {
    const char* address;
    int row, col, rows, cols;   // expected; rows == 0: the address must fail
};

TEST_F(App, RangeAddresses)
{
    auto xlsx = app->Workbooks().Add();   // a new workbook has the .xlsx limits
    auto xls = app->Workbooks().Open(Fixture("mixed_lo.xls"), 0, true);
    const AddressCase xlsxCases[] = {
        {"A1:A10", 1, 1, 10, 1},
        {"A1", 1, 1, 1, 1},
        {"$C$3:c5000", 3, 3, 4998, 1},
        {"B2:A1", 1, 1, 2, 2},            // corners in any order
        {"C5001:C5000", 5000, 3, 2, 1},   // what skipping 5000 rows gives
        {"XFD1048576", 1048576, 16384, 1, 1},
        {"A0", 0, 0, 0, 0},
        {"C0:C5000", 0, 0, 0, 0},         // a negative skip of -1
        {"C-4:C5000", 0, 0, 0, 0},        // a negative skip of -5
        {"XFE1", 0, 0, 0, 0},
        {"A1048577", 0, 0, 0, 0},
        {"A99999999999999999999999", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"A", 0, 0, 0, 0},
        {"1", 0, 0, 0, 0},
        {"A1:", 0, 0, 0, 0},
        {"A1:B2:C3", 0, 0, 0, 0},
        {" A1", 0, 0, 0, 0},
        {"A1B", 0, 0, 0, 0},
        {"Ж1", 0, 0, 0, 0},
    };
    for (const auto& c : xlsxCases) {
        if (c.rows == 0) {
            EXPECT_THROW(xlsx.WorkSheets(1).Range(c.address), xl::Error) << c.address;
            continue;
        }
        auto r = xlsx.WorkSheets(1).Range(c.address);
        EXPECT_EQ(r.Row(), c.row) << c.address;
        EXPECT_EQ(r.Column(), c.col) << c.address;
        EXPECT_EQ(r.RowsCount(), c.rows) << c.address;
        EXPECT_EQ(r.ColumnsCount(), c.cols) << c.address;
    }
    // An .xls workbook stops at 65536 rows and column IV.
    EXPECT_NO_THROW(xls.WorkSheets(1).Range("IV65536"));
    EXPECT_THROW(xls.WorkSheets(1).Range("IW1"), xl::Error);
    EXPECT_THROW(xls.WorkSheets(1).Range("A65537"), xl::Error);
    try {
        xls.WorkSheets(1).Range("IW1");
    } catch (const xl::Error& e) {
        EXPECT_NE(std::string(e.what()).find("IW1"), std::string::npos) << e.what();
    }
}

TEST_F(App, CellsCountFromTheRangesCornerAndReachOutside)
{
    auto book = app->Workbooks().Open(Fixture("mixed_openpyxl.xlsx"), 0, true);
    auto sheet = book.WorkSheets(1);
    auto range = sheet.Range("A1:A10");
    EXPECT_EQ(xl::CellText(range.Cells(2, 3).Value()), "123456");        // C2, outside A1:A10
    EXPECT_EQ(xl::CellText(range.Cells(12, 11).Value()), "за краем");    // K12
    auto column = sheet.Range("C3:C5000");
    EXPECT_EQ(xl::CellText(column.Cells(1, 1).Value()), "89161234567");  // C3
    EXPECT_EQ(xl::CellText(column.Cells(0, 1).Value()), "123456");       // C2, one above the corner
    EXPECT_EQ(column.Cells(2, 2).Value().kind, ValueKind::Date);
    EXPECT_EQ(sheet.Cells(2, 3).Address(), "C2");
    EXPECT_THROW(range.Cells(0, 1), xl::Error);      // above row 1
    EXPECT_THROW(range.Cells(1, 0), xl::Error);
    EXPECT_THROW(range.Cells(1, 16385), xl::Error);
    EXPECT_THROW(sheet.Cells(0, 1), xl::Error);
    EXPECT_THROW(sheet.Range("A1:B2").Value(), xl::Error);   // only single cells have a value
}

TEST_F(App, ValuesOfEveryKind)
{
    auto book = app->Workbooks().Open(Fixture("mixed_lo.xlsx"), 0, true);
    auto s = book.WorkSheets(1);
    EXPECT_EQ(s.Cells(2, 3).Value(), Value::Number(123456));
    EXPECT_EQ(s.Cells(4, 3).Value(), Value::Text("  2345678"));
    EXPECT_EQ(s.Cells(2, 4).Value(), Value::Bool(true));
    EXPECT_EQ(s.Cells(4, 4).Value(), Value::Date(45366));
    EXPECT_EQ(s.Cells(10, 4).Value().kind, ValueKind::Error);
    EXPECT_EQ(s.Cells(10, 4).Value().text, "#DIV/0!");
    EXPECT_EQ(s.Cells(7, 3).Value(), Value::Empty());
    EXPECT_EQ(s.Cells(1000, 100).Value(), Value::Empty());
}

// ---------------------------------------------------------------- writing --

TEST_F(App, WritingAndEmptyingCells)
{
    auto book = app->Workbooks().Add();
    auto s = book.WorkSheets(1);
    s.Cells(1, 1).SetValue("4951234567");
    s.Cells(1, 2).SetValue("  текст");
    s.Cells(2, 1).SetValue(Value::Number(12.5));
    EXPECT_EQ(s.Cells(1, 1).Value(), Value::Text("4951234567"));
    EXPECT_EQ(s.Cells(1, 2).Value(), Value::Text("  текст"));
    EXPECT_EQ(s.Cells(2, 1).Value(), Value::Number(12.5));
    s.Cells(1, 1).SetValue("");
    EXPECT_EQ(s.Cells(1, 1).Value(), Value::Empty());
    EXPECT_EQ(book.Data().sheets[0].cells.size(), 2u);
    EXPECT_THROW(s.Range("A1:A2").SetValue("x"), xl::Error);
}

TEST_F(App, ReadOnlyWorkbookIsNotWrittenBack)
{
    TempDir dir;
    std::string file = dir / "book.xlsx";
    std::filesystem::copy_file(Fixture("mixed_openpyxl.xlsx"), file);
    auto before = testutil::ReadBytes(file);
    auto book = app->Workbooks().Open(file, 0, true);
    EXPECT_TRUE(book.ReadOnly());
    book.WorkSheets(1).Cells(1, 1).SetValue("x");
    EXPECT_THROW(book.Save(), xl::Error);
    EXPECT_THROW(book.SaveAs(file), xl::Error);
    EXPECT_EQ(testutil::ReadBytes(file), before);
    // Under another name it may be saved, and then belongs to that file.
    book.SaveAs(dir / "copy.xlsx");
    EXPECT_FALSE(book.ReadOnly());
    EXPECT_NO_THROW(book.Save());
}

TEST_F(App, NewWorkbookNeedsSaveAsFirst)
{
    auto book = app->Workbooks().Add();
    EXPECT_EQ(book.WorkSheets().Count(), 1);
    EXPECT_EQ(book.FullName(), "");
    EXPECT_THROW(book.Save(), xl::Error);
}

// SaveAs picks the format by the name's ending, and what it writes opens again.
TEST_F(App, SaveAsChoosesTheFormatByName)
{
    TempDir dir;
    struct {
        const char* name;
        xl::Format format;
        const char* magic;
    } cases[] = {
        {"a.xlsx", xl::Format::Xlsx, "PK"},
        {"b.XLSX", xl::Format::Xlsx, "PK"},
        {"c.xls", xl::Format::Xls, "\xD0\xCF\x11\xE0"},
        {"d.txt", xl::Format::Xls, "\xD0\xCF\x11\xE0"},
        {"e", xl::Format::Xls, "\xD0\xCF\x11\xE0"},
    };
    for (const auto& c : cases) {
        auto book = app->Workbooks().Add();
        book.WorkSheets(1).Cells(1, 1).SetValue("1234567");
        book.WorkSheets(1).Cells(1, 2).SetValue("Нет совпадений");
        book.SaveAs(dir / c.name);
        EXPECT_EQ(book.FileFormat(), c.format) << c.name;
        EXPECT_EQ(testutil::ReadBytes(dir / c.name).rfind(c.magic, 0), 0u) << c.name;
        book.Close();

        auto again = app->Workbooks().Open(dir / c.name);
        EXPECT_EQ(again.FileFormat(), c.format) << c.name;
        EXPECT_EQ(again.WorkSheets(1).Cells(1, 1).Value(), Value::Text("1234567")) << c.name;
        EXPECT_EQ(again.WorkSheets(1).Cells(1, 2).Value(), Value::Text("Нет совпадений")) << c.name;
        again.Close();
    }
}

TEST_F(App, FailedSaveLeavesTheOldFileAndNoLitter)
{
    TempDir dir;
    std::string file = dir / "book.xls";
    testutil::WriteBytes(file, "old content");
    auto book = app->Workbooks().Add();
    // Column IW does not exist in an .xls file: the .xls writer refuses it.
    book.WorkSheets(1).Cells(1, 257).SetValue("too far right");
    ExpectNamedOnce(Failure([&] { book.SaveAs(file); }, xl::ErrorKind::BeyondLimits, "column"), file);
    EXPECT_EQ(testutil::ReadBytes(file), "old content");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"book.xls"});
}

TEST_F(App, SavingWhereNoFileCanBeWrittenFails)
{
    TempDir dir;
    auto book = app->Workbooks().Add();
    const std::string nowhere = dir / "no/such/folder/book.xls";
    ExpectNamedOnce(Failure([&] { book.SaveAs(nowhere); }, xl::ErrorKind::CannotWrite, "No such file"), nowhere);
    Failure([&] { book.SaveAs(dir / "no/such/folder/book.xlsx"); }, xl::ErrorKind::CannotWrite, "folder");
    EXPECT_THROW(book.SaveAs(dir.path().string()), xl::Error);   // a folder
    EXPECT_THROW(book.SaveAs("/proc/book.xlsx"), xl::Error);
    if (geteuid() != 0) {   // root writes into read-only folders anyway
        std::filesystem::create_directory(dir / "ro");
        chmod((dir / "ro").c_str(), 0555);
        EXPECT_THROW(book.SaveAs(dir / "ro/book.xlsx"), xl::Error);
    }
}

// ---------------------------------------------------------- opening fails --

// What is not a workbook is told apart from a workbook that is damaged: a
// file that carries a format's signature reaches that format's reader.
TEST_F(App, OpeningWhatIsNotAWorkbookFails)
{
    using K = xl::ErrorKind;
    TempDir dir;
    std::string xlsx = testutil::ReadBytes(Fixture("mixed_openpyxl.xlsx"));
    std::string xls = testutil::ReadBytes(Fixture("mixed_xlwt.xls"));
    const std::string padding(5000, '\0');
    // A BOF record of a BIFF version that does not exist (0x0700).
    const std::string biff9 = std::string("\x09\x08\x10\x00\x00\x07\x05\x00", 8) + std::string(12, '\0') + padding;
    struct {
        const char* name;
        std::string bytes;
        K kind;
        const char* word;
    } cases[] = {
        {"empty.xls", "", K::NotAWorkbook, "none of the formats"},
        {"text.xls", "Номер;Телефон\n1;1234567\n", K::NotAWorkbook, "none of the formats"},
        {"pk.xlsx", "PK\x03\x04 not really a zip", K::NotAWorkbook, "none of the formats"},
        {"html.xls", "<html><body><table><tr><td>1</td></tr></table></body></html>", K::NotAWorkbook, "none of the formats"},
        {"half.xlsx", xlsx.substr(0, xlsx.size() / 2), K::Damaged, "zip"},
        {"tail.xlsx", xlsx.substr(0, xlsx.size() - 30), K::Damaged, "zip"},
        {"header.xls", xls.substr(0, 512), K::Damaged, "compound file"},
        {"magic.xls", xls.substr(0, 100), K::Damaged, "compound file"},
        {"half.xls", xls.substr(0, xls.size() / 2), K::Damaged, "compound file"},
        {"biff9.xls", xl::xls::cfb::WriteSingleStream("Workbook", biff9), K::UnsupportedVersion, "BIFF version"},
        {"encrypted.xlsx", xl::xls::cfb::WriteSingleStream("EncryptedPackage", padding), K::PasswordProtected, "password"},
        {"other.xls", xl::xls::cfb::WriteSingleStream("WordDocument", padding), K::NotAWorkbook, "workbook stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::WriteBytes(dir / c.name, c.bytes);
        const xl::Error e = Failure([&] { app->Workbooks().Open(dir / c.name, 0, true); }, c.kind, c.word);
        ExpectNamedOnce(e, dir / c.name);
    }
    ASSERT_EQ(mkfifo((dir / "pipe.xls").c_str(), 0600), 0);
    EXPECT_THROW(app->Workbooks().Open(dir / "pipe.xls"), xl::Error);   // and does not hang
    EXPECT_THROW(app->Workbooks().Open(dir / "missing.xls"), xl::Error);
    EXPECT_THROW(app->Workbooks().Open(dir.path().string()), xl::Error);
    EXPECT_THROW(app->Workbooks().Open(""), xl::Error);
    EXPECT_EQ(app->Workbooks().Count(), 0);
    const xl::Error missing = Failure([&] { app->Workbooks().Open(dir / "missing.xls"); }, K::CannotRead, "No such file");
    ExpectNamedOnce(missing, dir / "missing.xls");
    Failure([&] { app->Workbooks().Open(dir.path().string()); }, K::CannotRead, "folder");
}

// A zip that is no spreadsheet (a word-processor document, say) is not a workbook either.
TEST_F(App, ZipWithoutAWorkbookIsRefused)
{
    TempDir dir;
    testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                  " && /usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('doc.xlsx','w'); "
                  "z.writestr('word/document.xml','<w/>'); z.close()\"");
    ASSERT_TRUE(std::filesystem::exists(dir / "doc.xlsx"));
    Failure([&] { app->Workbooks().Open(dir / "doc.xlsx"); }, xl::ErrorKind::NotAWorkbook, "none of the formats");
    // A package of another kind has the same outer parts as a workbook.
    testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                  " && /usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('doc2.xlsx','w'); "
                  "z.writestr('[Content_Types].xml','<Types/>'); z.writestr('word/document.xml','<w/>'); z.close()\"");
    Failure([&] { app->Workbooks().Open(dir / "doc2.xlsx"); }, xl::ErrorKind::NotAWorkbook, "workbook part");
}

// ------------------------------------------------------------ atomic write --

TEST(AtomicFile, ProducerFailureLeavesTheTargetAlone)
{
    TempDir dir;
    std::string file = dir / "target.xls";
    testutil::WriteBytes(file, "old");
    EXPECT_THROW(xl::ReplaceFileAtomically(file, [](const std::string& temp) {
                     testutil::WriteBytes(temp, "half written");
                     throw xl::Error("disk full");
                 }),
                 xl::Error);
    EXPECT_EQ(testutil::ReadBytes(file), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.xls"});
}

TEST(AtomicFile, ReplacementKeepsThePermissions)
{
    TempDir dir;
    std::string file = dir / "target.xls";
    testutil::WriteBytes(file, "old");
    chmod(file.c_str(), 0640);
    xl::WriteFileAtomically(file, "new");
    EXPECT_EQ(testutil::ReadBytes(file), "new");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace

// ----------------------------------------------------------- format table --

// Each format recognises what its own writer wrote, and no other format does:
// a signature test that claimed another format's files would send them to
// the wrong reader.
TEST(FormatTable, EachFormatKnowsOnlyItsOwnFiles)
{
    TempDir dir;
    xl::Workbook wb;
    wb.sheets.push_back({"Лист1", {{{0, 0}, {xl::Value::Text("1234567"), {}, {}}}}});
    for (const xl::FileFormat& f : xl::Formats()) {
        const std::string file = dir / ("book" + std::string(f.extensions.front()));
        f.write(wb, file);
        const std::string bytes = testutil::ReadBytes(file);
        EXPECT_EQ(xl::FormatOfContent(bytes, "no-extension"), f.signature ? &f : nullptr) << f.nameEn;
        EXPECT_EQ(xl::FormatOfContent(bytes, file), &f) << f.nameEn;
        EXPECT_EQ(f.read(bytes, file, nullptr).sheets.at(0).find(0, 0)->value, xl::Value::Text("1234567")) << f.nameEn;
        EXPECT_EQ(&xl::FormatForName(dir / "x" + std::string(f.extensions.front())), &f);
        EXPECT_LE(f.maxRows, xl::kXlsxMaxRows);
    }
    EXPECT_EQ(xl::FormatForName("book.XLSX").id, xl::Format::Xlsx);
    EXPECT_EQ(xl::FormatForName("book.xlsx.bak").id, xl::Format::Xls);   // the default
    EXPECT_EQ(xl::FormatOfContent("Номер;Телефон\n", "book.xls"), nullptr);
    EXPECT_NE(xl::FilePatterns().find("*.xls;*.xlsx"), std::string::npos);
}
