// LibreOffice reads what we write: a new .ods opens and shows our cells, and
// an update in place changes nothing LibreOffice reads but the written
// cells.  Each file is exported by soffice to CSV, every sheet, values as
// stored.  Skipped where LibreOffice is not installed.

#include <gtest/gtest.h>

#include "Ods.h"
#include "OdsTestSupport.h"

namespace {

using namespace odstest;
using xl::Value;

// The CSV export of every sheet of file: sheet name -> lines.
std::map<std::string, std::vector<std::string>> LibreOfficeSheets(const std::string& file, const TempDir& dir,
                                                                   const std::string& outName)
{
    std::string out = dir.File(outName);
    int status = 0;
    std::string log = odstest::Run("soffice -env:UserInstallation=" + Quote("file://" + dir.File("profile")) +
                                       " --headless --convert-to " +
                                       Quote("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,false,false,false,-1") +
                                       " --outdir " + Quote(out) + " " + Quote(file) + " 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << log;
    std::map<std::string, std::vector<std::string>> sheets;
    std::string stem = fs::path(file).stem().string() + "-";
    for (const auto& entry : fs::directory_iterator(out)) {
        std::string name = entry.path().stem().string().substr(stem.size());
        std::istringstream in(Slurp(entry.path().string()));
        for (std::string line; std::getline(in, line);) sheets[name].push_back(line);
    }
    return sheets;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char ch : line) {
        if (ch == ';') out.emplace_back();
        else out.back() += ch;
    }
    return out;
}

TEST(OdsLibreOffice, OpensANewFileAndShowsOurCells)
{
    if (!HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    xl::Workbook wb;
    wb.sheets.push_back(xl::Sheet{"Результаты", {}});
    wb.sheets.push_back(xl::Sheet{"Второй", {}});
    for (int r = 0; r < 50; ++r) {
        wb.sheets[0].cells[{r, 0}].value = Value::Text(std::to_string(1234500 + r));
        wb.sheets[0].cells[{r, 1}].value = Value::Text(r % 3 ? "8916" + std::to_string(1000000 + r) : "соответствие не найдено");
    }
    wb.sheets[0].cells[{50, 0}].value = Value::Number(12.5);
    wb.sheets[0].cells[{50, 1}].value = Value::Text("  два  пробела");
    wb.sheets[1].cells[{2, 2}].value = Value::Bool(true);
    xl::ods::Write(wb, dir.File("new.ods"));
    auto sheets = LibreOfficeSheets(dir.File("new.ods"), dir, "out");
    ASSERT_EQ(sheets.size(), 2u);
    const auto& lines = sheets["Результаты"];
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "1234500;соответствие не найдено");
    EXPECT_EQ(lines[1], "1234501;89161000001");
    EXPECT_EQ(lines[50], "12.5;  два  пробела");
    ASSERT_EQ(sheets["Второй"].size(), 3u);
    EXPECT_EQ(sheets["Второй"][2], ";;TRUE");
}

TEST(OdsLibreOffice, UpdateInPlaceChangesOnlyTheWrittenCells)
{
    if (!HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    std::string path = dir.File("update_lo.ods");
    std::string bytes = Slurp(Fixture("update_lo.ods"));
    Spit(path, bytes);
    auto before = LibreOfficeSheets(path, dir, "before");

    xl::ods::Original original;
    xl::Workbook wb = xl::ods::Read(bytes, &original);
    const int rows = 35;   // past the 30 rows of data, into the blank run below
    for (int r = 0; r < rows; ++r) {
        wb.sheets[0].cells[{r, 0}].value = Value::Text(std::to_string(1234500 + r));
        wb.sheets[0].cells[{r, 1}].value = Value::Text("соответствие не найдено");
    }
    ASSERT_TRUE(xl::ods::WriteOver(original, wb, path));
    auto after = LibreOfficeSheets(path, dir, "after");

    ASSERT_EQ(before.size(), after.size());
    for (const auto& [sheet, lines] : before) {
        if (sheet == "Первый") continue;
        EXPECT_EQ(after[sheet], lines) << sheet;
    }
    const auto& was = before["Первый"];
    const auto& now = after["Первый"];
    ASSERT_EQ(was.size(), now.size());
    for (std::size_t r = 0; r < was.size(); ++r) {
        auto a = Fields(was[r]), b = Fields(now[r]);
        ASSERT_EQ(a.size(), b.size()) << "row " << r + 1;
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (c < 2 && r < std::size_t(rows)) continue;
            // Column E of the 30 data rows holds =A*2, which LibreOffice
            // computes again from the written A.
            if (c == 4 && r < 30) {
                EXPECT_EQ(b[c], std::to_string(2 * (1234500 + r))) << "row " << r + 1;
                continue;
            }
            EXPECT_EQ(a[c], b[c]) << "row " << r + 1 << " column " << c + 1;
        }
        if (r < std::size_t(rows)) {
            EXPECT_EQ(b[0], std::to_string(1234500 + r));
            EXPECT_EQ(b[1], "соответствие не найдено");
        }
    }
}

}  // namespace
