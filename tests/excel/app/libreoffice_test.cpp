// LibreOffice opens what the object model saves, in both formats: each saved
// file is converted by soffice to .xlsx and that conversion is read by
// openpyxl.  Skipped where LibreOffice is not installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include "FormatUtil.h"
#include "TestUtil.h"
#include "UExcelUtil.h"

namespace {

using testutil::TempDir;
using xl::Value;

// Converts file into outDir as .xlsx with a private LibreOffice profile.
bool ConvertWithLibreOffice(const std::string& file, const TempDir& dir, const std::string& outDir)
{
    std::string profile = "file://" + (dir / "profile");
    int status = 0;
    std::string log = testutil::Run("soffice -env:UserInstallation=" + testutil::Quote(profile) +
                                    " --headless --convert-to xlsx --outdir " + testutil::Quote(outDir) + " " +
                                    testutil::Quote(file) + " 2>&1", &status);
    if (status != 0) ADD_FAILURE() << "soffice failed on " << file << ":\n" << log;
    return status == 0;
}

class LibreOffice : public ::testing::TestWithParam<const char*> {};

TEST_P(LibreOffice, OpensWhatWeSave)
{
    if (!testutil::HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    std::string name = std::string("saved") + GetParam();

    ExcelApp.reset();
    TExcelUClass().ConnectExcel("Excel.Application");
    auto book = ExcelApp->Workbooks().Add();
    auto s = book.WorkSheets(1);
    for (int r = 1; r <= 50; ++r) {
        s.Cells(r, 1).SetValue(std::to_string(1234500 + r));
        s.Cells(r, 2).SetValue(r % 3 ? "495" + std::to_string(1000000 + r) : "Нет совпадений");
    }
    s.Cells(51, 1).SetValue(Value::Number(12.5));
    s.Cells(51, 2).SetValue(Value::Bool(true));
    s.Cells(52, 1).SetValue(Value::Date(45366));
    s.Cells(52, 2).SetValue("  с пробелами");
    book.SaveAs(dir / name);
    book.Close();
    ExcelApp->Quit();
    ExcelApp.reset();

    std::filesystem::create_directory(dir / "out");
    ASSERT_TRUE(ConvertWithLibreOffice(dir / name, dir, dir / "out"));
    std::string converted = dir / ("out/saved.xlsx");
    ASSERT_TRUE(std::filesystem::exists(converted));
    auto d = testutil::IndependentDump(converted);
    ASSERT_FALSE(d.sheets.empty());
    EXPECT_EQ(d.sheets[0], "Лист1");
    auto value = [&](int r, int c) {
        auto it = d.cells.find({0, r - 1, c - 1});
        return it == d.cells.end() ? testutil::Seen{} : it->second;
    };
    for (int r = 1; r <= 50; ++r) {
        EXPECT_EQ(value(r, 1).value, std::to_string(1234500 + r)) << r;
        EXPECT_EQ(value(r, 2).value, r % 3 ? "495" + std::to_string(1000000 + r) : "Нет совпадений") << r;
    }
    EXPECT_EQ(value(51, 1).kind, 'n');
    EXPECT_EQ(value(51, 1).Number(), 12.5);
    EXPECT_EQ(value(51, 2).kind, 'b');
    EXPECT_EQ(value(51, 2).value, "1");
    EXPECT_EQ(value(52, 1).kind, 'd');
    EXPECT_EQ(value(52, 1).Number(), 45366);
    EXPECT_EQ(value(52, 2).value, "  с пробелами");
}

// An .xlsx workbook updated in place (its own package, new cell data) still
// opens in LibreOffice with the old cells and the new ones.
TEST(LibreOfficeUpdate, OpensAnXlsxUpdatedInPlace)
{
    if (!testutil::HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    for (const char* name : {"update_lo.xlsx", "update_openpyxl.xlsx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string file = dir / name;
        std::filesystem::copy_file(std::string(KALVERO_FIXTURES) + "/" + name, file);
        ExcelApp.reset();
        TExcelUClass().ConnectExcel("Excel.Application");
        auto book = ExcelApp->Workbooks().Open(file);
        for (int r = 1; r <= 40; ++r) {
            book.WorkSheets(1).Cells(r, 1).SetValue(std::to_string(2000000 + r));
            book.WorkSheets(1).Cells(r, 2).SetValue("Нет совпадений");
        }
        book.Save();
        book.Close();
        ExcelApp->Quit();
        ExcelApp.reset();

        std::filesystem::create_directory(dir / "out");
        ASSERT_TRUE(ConvertWithLibreOffice(file, dir, dir / "out"));
        auto d = testutil::IndependentDump(dir / ("out/" + std::string(name)));
        ASSERT_EQ(d.sheets.size(), 3u);
        EXPECT_EQ(d.sheets[0], "Первый");
        auto at = [&](int s, int r, int c) {
            auto it = d.cells.find({s, r, c});
            return it == d.cells.end() ? testutil::Seen{} : it->second;
        };
        EXPECT_EQ(at(0, 0, 0).value, "2000001");
        EXPECT_EQ(at(0, 39, 1).value, "Нет совпадений");
        EXPECT_EQ(at(0, 0, 5).value, "текст F1");
        EXPECT_EQ(at(0, 2, 3).kind, 'd');
        EXPECT_EQ(at(0, 2, 3).Number(), 43833);
        EXPECT_EQ(at(0, 99, 25).value, "Z100");
        EXPECT_EQ(at(2, 0, 0).value, "Итог");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LibreOffice, ::testing::Values(".xlsx", ".xls"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
