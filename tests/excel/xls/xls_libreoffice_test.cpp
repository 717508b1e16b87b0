// LibreOffice, a second independent reader, opens what we write.  It is
// slow to start, so one test covers the sample; skipped where not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "xls/Xls.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

xl::Cell C(xl::Value v, std::string fmt = {}) { return xl::Cell{std::move(v), {}, std::move(fmt)}; }

TEST(XlsLibreOffice, OpensWhatWeWriteWithEverySheet)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";

    xl::Workbook wb;
    wb.sheets.push_back({"Номера", {}});
    auto& a = wb.sheets[0].cells;
    a[{0, 0}] = C(xl::Value::Text("Телефон"));
    a[{1, 0}] = C(xl::Value::Number(123456));
    a[{2, 0}] = C(xl::Value::Number(89161234567.0));
    a[{3, 0}] = C(xl::Value::Text("  2345678"));
    a[{4, 0}] = C(xl::Value::Number(12.5));
    a[{5, 0}] = C(xl::Value::Number(-42));
    a[{6, 0}] = C(xl::Value::Bool(true));
    a[{7, 0}] = C(xl::Value::ErrorCode(7, "#DIV/0!"));
    a[{8, 0}] = C(xl::Value::Date(45366), "DD.MM.YYYY");
    a[{9, 2}] = C(xl::Value::Text("после пустых"));
    wb.sheets.push_back({"Второй", {}});
    for (int r = 0; r < 2000; ++r)
        wb.sheets[1].cells[{r, 0}] = C(xl::Value::Text("Строка " + std::to_string(r) + " ещё текст"));
    wb.sheets.push_back({"Третий", {}});
    wb.sheets[2].cells[{0, 1}] = C(xl::Value::Number(7));

    const fs::path dir = fs::temp_directory_path() / ("kalvero-xls-lo-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "book.xls", std::ios::binary) << xl::xls::Write(wb);
    // A private profile per run: concurrent soffice instances otherwise share one and fail.
    const std::string cmd = "cd " + dir.string() +
                            " && soffice -env:UserInstallation=file://" + dir.string() +
                            "/profile --headless --convert-to "
                            "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' "
                            "book.xls >soffice.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / "soffice.log");

    const std::string first = Slurp(dir / "book-Номера.csv");
    const std::string second = Slurp(dir / "book-Второй.csv");
    const std::string third = Slurp(dir / "book-Третий.csv");
    ASSERT_FALSE(first.empty()) << Slurp(dir / "soffice.log");
    std::istringstream lines(first);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line.substr(0, line.find(',')));
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[0], "Телефон");
    EXPECT_EQ(rows[1], "123456");
    EXPECT_EQ(rows[2], "89161234567");
    EXPECT_EQ(rows[3], "  2345678");
    EXPECT_EQ(rows[4], "12.5");
    EXPECT_EQ(rows[5], "-42");
    EXPECT_EQ(rows[6], "1");   // LibreOffice shows a stored truth value as 1, in its own files too
    EXPECT_EQ(rows[7], "#DIV/0!");
    EXPECT_EQ(rows[8], "15.03.2024");
    EXPECT_NE(first.find(",,после пустых"), std::string::npos);
    EXPECT_NE(second.find("Строка 1999 ещё текст"), std::string::npos);
    EXPECT_NE(third.find(",7"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
