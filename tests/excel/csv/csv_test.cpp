// CSV: LibreOffice's exports in every separator and encoding users send,
// RFC 4180 odd cases, what we write read back by Python's csv module, and an
// update in place that keeps every other byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Csv.h"
#include "FormatUtil.h"

namespace {

using xl::Value;
using xl::csv::Encoding;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Fixture(const std::string& name) { return std::string(KALVERO_FIXTURES) + "/" + name; }

std::string TextAt(const xl::Workbook& wb, std::int32_t row, std::int32_t col)
{
    const xl::Cell* c = wb.sheets[0].find(row, col);
    return c ? c->value.text : std::string();
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvero-csv-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// ---------------------------------------------------------------- fixtures --

class CsvFixture : public ::testing::TestWithParam<std::tuple<const char*, char, Encoding>> {};

TEST_P(CsvFixture, LibreOfficeExportReadsAsTheSheetShowedIt)
{
    const auto& [name, separator, encoding] = GetParam();
    std::string bytes = Slurp(Fixture(name));
    xl::csv::Dialect d = xl::csv::Detect(bytes);
    EXPECT_EQ(d.separator, separator);
    EXPECT_EQ(d.encoding, encoding);
    xl::Workbook wb = xl::csv::Read(bytes, "mixed");
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "mixed");
    EXPECT_EQ(TextAt(wb, 0, 0), "№");
    EXPECT_EQ(TextAt(wb, 0, 1), "Абонент");
    EXPECT_EQ(TextAt(wb, 1, 2), "123456");
    EXPECT_EQ(TextAt(wb, 2, 2), "89161234567");
    EXPECT_EQ(TextAt(wb, 3, 1), "  Сидоров");
    EXPECT_EQ(TextAt(wb, 3, 2), "  2345678");
    EXPECT_EQ(TextAt(wb, 8, 2), "123-45-67");
    EXPECT_EQ(TextAt(wb, 11, 10), "за краем");
    EXPECT_EQ(TextAt(wb, 6, 0), "");
    EXPECT_EQ(wb.sheets[0].find(6, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, CsvFixture,
    ::testing::Values(std::tuple{"mixed_lo_semicolon_utf8.csv", ';', Encoding::Utf8},
                      std::tuple{"mixed_lo_comma_cp1251.csv", ',', Encoding::Cp1251},
                      std::tuple{"mixed_lo_tab_utf8.csv", '\t', Encoding::Utf8}));

TEST(CsvRead, FiveThousandRowColumn)
{
    xl::Workbook wb = xl::csv::Read(Slurp(Fixture("column5000_lo_semicolon_utf8.csv")), "c");
    ASSERT_EQ(wb.sheets[0].cells.size(), 5000u);
    EXPECT_EQ(TextAt(wb, 4999, 0), std::to_string(1000000 + 7 * 4999));
}

// ---------------------------------------------------------- odd cases ----

TEST(CsvRead, DialectOfTheFirstLines)
{
    struct Case {
        const char* name;
        std::string bytes;
        char separator;
        Encoding encoding;
        const char* lineEnd;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" "a;b\r\nc;d\r\n", ';', Encoding::Utf8Bom, "\r\n"},
        {"windows-1251", "\xCD\xEE\xEC\xE5\xF0,\xC8\xEC\xFF\n1,2\n", ',', Encoding::Cp1251, "\n"},
        {"commas inside quotes do not count", "\"1,5\";\"2,5\"\n\"3,5\";4\n", ';', Encoding::Utf8, "\n"},
        {"tabs", "a\tb\tc\r1\t2\t3\r", '\t', Encoding::Utf8, "\r"},
        {"a single column", "1234567\n2345678\n", ';', Encoding::Utf8, "\n"},
        {"semicolons beat a stray comma", "a;b,c\nd;e\nf;g\n", ';', Encoding::Utf8, "\n"},
        {"empty", "", ';', Encoding::Utf8, "\r\n"},
    };
    for (const auto& c : cases) {
        xl::csv::Dialect d = xl::csv::Detect(c.bytes);
        EXPECT_EQ(d.separator, c.separator) << c.name;
        EXPECT_EQ(d.encoding, c.encoding) << c.name;
        EXPECT_EQ(d.lineEnd, c.lineEnd) << c.name;
    }
}

TEST(CsvRead, QuotedFieldsFollowRfc4180)
{
    std::string bytes = "\"a;b\";\"line\r\nbreak\";\"say \"\"hi\"\"\"\r\n"
                        "0123;;  x  ;\r\n"
                        "\r\n"
                        "last;\"\"";   // no line end at the end
    xl::Workbook wb = xl::csv::Read(bytes, "s");
    EXPECT_EQ(TextAt(wb, 0, 0), "a;b");
    EXPECT_EQ(TextAt(wb, 0, 1), "line\r\nbreak");
    EXPECT_EQ(TextAt(wb, 0, 2), "say \"hi\"");
    EXPECT_EQ(TextAt(wb, 1, 0), "0123");
    EXPECT_EQ(wb.sheets[0].find(1, 1), nullptr);
    EXPECT_EQ(TextAt(wb, 1, 2), "  x  ");
    EXPECT_EQ(TextAt(wb, 3, 0), "last");
    EXPECT_EQ(wb.sheets[0].cells.size(), 6u);
    EXPECT_EQ(wb.sheets[0].find(3, 0)->value.kind, xl::ValueKind::Text);
}

TEST(CsvRead, TooManyColumnsIsTooLarge)
{
    std::string line(std::size_t(xl::csv::kMaxCols), ';');
    try {
        xl::csv::Read(line + "x\n", "s");
        ADD_FAILURE() << "read";
    } catch (const xl::Error& e) {
        EXPECT_EQ(e.kind(), xl::ErrorKind::TooLarge);
    }
}

// ------------------------------------------------------------ writing ----

xl::Workbook Book(std::initializer_list<std::tuple<int, int, Value>> cells)
{
    xl::Workbook wb;
    wb.sheets.push_back(xl::Sheet{"s", {}});
    for (const auto& [r, c, v] : cells) wb.sheets[0].cells[{r, c}] = xl::Cell{v, {}, {}};
    return wb;
}

TEST(CsvWrite, Utf8WithByteOrderMarkSemicolonsAndCrLf)
{
    TempDir dir;
    xl::csv::Write(Book({{0, 0, Value::Text("1234567")}, {0, 1, Value::Text("соответствие не найдено")},
                         {1, 0, Value::Text("a;b")}, {1, 2, Value::Text("say \"hi\"\nnow")}, {3, 1, Value::Number(42)}}),
                   dir.File("n.csv"));
    EXPECT_EQ(Slurp(dir.File("n.csv")),
              "\xEF\xBB\xBF" "1234567;соответствие не найдено\r\n"
              "\"a;b\";;\"say \"\"hi\"\"\nnow\"\r\n"
              "\r\n"
              ";42\r\n");
    // Python's own csv module agrees.
    std::string py = "/usr/bin/python3 -c \"import csv,sys; "
                     "print(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';')))\" " +
                     dir.File("n.csv");
    FILE* p = popen(py.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    std::string out(buf, fread(buf, 1, sizeof buf, p));
    pclose(p);
    EXPECT_EQ(out, "[['1234567', 'соответствие не найдено'], ['a;b', '', 'say \"hi\"\\nnow'], [], ['', '42']]\n");
}

// ------------------------------------------------------ update in place --

TEST(CsvUpdate, ReplacesOnlyTheWrittenFieldsInTheFilesOwnEncodingAndLineEnds)
{
    TempDir dir;
    std::string path = dir.File("u.csv");
    std::string bytes = Slurp(Fixture("update_lo_semicolon_cp1251.csv"));
    std::ofstream(path, std::ios::binary) << bytes;
    xl::csv::Original original;
    xl::Workbook wb = xl::csv::Read(bytes, "u", &original);
    ASSERT_EQ(original.dialect.encoding, Encoding::Cp1251);
    std::size_t lines = std::count(bytes.begin(), bytes.end(), '\n');
    const int rows = int(lines) + 3;   // and three lines below the file's last
    for (int r = 0; r < rows; ++r) {
        wb.sheets[0].cells[{r, 0}] = xl::Cell{Value::Text(std::to_string(1234500 + r)), {}, {}};
        wb.sheets[0].cells[{r, 1}] = xl::Cell{Value::Text(r % 2 ? "соответствие не найдено" : "89161234567"), {}, {}};
    }
    ASSERT_TRUE(xl::csv::WriteOver(original, wb, path));
    std::string after = Slurp(path);
    xl::csv::Original reread;
    xl::Workbook back = xl::csv::Read(after, "u", &reread);
    EXPECT_EQ(reread.dialect.encoding, Encoding::Cp1251);
    EXPECT_EQ(reread.dialect.lineEnd, original.dialect.lineEnd);
    EXPECT_EQ(back.sheets[0].cells, wb.sheets[0].cells);
    // Each old line keeps everything from its third field on, byte for byte.
    std::istringstream a(bytes), b(after);
    std::string la, lb;
    int n = 0;
    while (std::getline(a, la) && std::getline(b, lb)) {
        auto third = [](const std::string& s) { return s.substr(s.find(';', s.find(';') + 1)); };
        EXPECT_EQ(third(la), third(lb)) << "line " << n;
        ++n;
    }
    EXPECT_EQ(n, int(lines));
}

TEST(CsvUpdate, KeepsQuotingMissingLineEndAndDeclinesWhatItCannotEncode)
{
    TempDir dir;
    std::string path = dir.File("q.csv");
    std::string bytes = "\"old\",keep,\"kept\"\nx";   // LF, no line end at the end
    std::ofstream(path, std::ios::binary) << bytes;
    xl::csv::Original original;
    xl::Workbook wb = xl::csv::Read(bytes, "q", &original);
    wb.sheets[0].cells[{0, 0}].value = Value::Text("new");
    wb.sheets[0].cells[{1, 3}].value = Value::Text("d,e");
    wb.sheets[0].cells[{2, 0}].value = Value::Text("z");
    ASSERT_TRUE(xl::csv::WriteOver(original, wb, path));
    EXPECT_EQ(Slurp(path), "\"new\",keep,\"kept\"\nx,,,\"d,e\"\nz\n");

    std::string cp = "\xC0;b\r\n";   // windows-1251
    path = dir.File("cp.csv");
    std::ofstream(path, std::ios::binary) << cp;
    wb = xl::csv::Read(cp, "q", &original);
    wb.sheets[0].cells[{0, 1}].value = Value::Text("中");
    EXPECT_FALSE(xl::csv::WriteOver(original, wb, path));
    EXPECT_EQ(Slurp(path), cp);
    wb.sheets[0].cells[{0, 1}].value = Value::Text("Ёж №1");
    ASSERT_TRUE(xl::csv::WriteOver(original, wb, path));
    EXPECT_EQ(Slurp(path), "\xC0;\xA8\xE6 \xB9" "1\r\n");
}

}  // namespace
