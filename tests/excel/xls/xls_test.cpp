#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "xls/BiffCommon.h"
#include "FormatUtil.h"
#include "xls/Cfb.h"
#include "xls/Xls.h"

namespace {

namespace fs = std::filesystem;
using xl::Value;
using xl::ValueKind;

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Fixture(const std::string& name)
{
    const fs::path p = fs::path(KALVERO_FIXTURES) / name;
    if (!fs::exists(p))
        ADD_FAILURE() << "missing fixture " << p;
    return Slurp(p);
}

const xl::Sheet& SheetNamed(const xl::Workbook& wb, const std::string& name)
{
    for (const auto& s : wb.sheets)
        if (s.name == name)
            return s;
    throw std::runtime_error("no sheet " + name);
}

Value At(const xl::Sheet& s, int row, int col)
{
    const xl::Cell* c = s.find(row, col);
    return c ? c->value : Value::Empty();
}

// ---- Files written by other programs ------------------------------------

class FixtureFiles : public ::testing::TestWithParam<const char*> {};

// The fixture data (see tests/fixtures/README.md) as LibreOffice and xlwt
// store it: shared strings over CONTINUE records, RK and NUMBER cells,
// BOOLERR, dates by custom and built-in format, a formula's cached error.
TEST_P(FixtureFiles, MixedWorkbookReadsEveryKindOfValue)
{
    const std::string bytes = Fixture(std::string("mixed_") + GetParam() + ".xls");
    ASSERT_TRUE(xl::xls::LooksLikeXls(bytes));
    const xl::Workbook wb = xl::xls::Read(bytes);
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(wb.sheets[0].name, "Номера");
    EXPECT_EQ(wb.sheets[1].name, "Разное");
    EXPECT_EQ(wb.sheets[2].name, "Тексты");

    struct Expect {
        const char* sheet;
        int row, col;
        Value value;
    };
    const Expect cases[] = {
        {"Номера", 0, 0, Value::Text("№")},
        {"Номера", 1, 2, Value::Number(123456)},
        {"Номера", 2, 2, Value::Number(89161234567.0)},
        {"Номера", 3, 1, Value::Text("  Сидоров")},
        {"Номера", 3, 2, Value::Text("  2345678")},
        {"Номера", 4, 2, Value::Number(12.5)},
        {"Номера", 5, 2, Value::Number(-42)},
        {"Номера", 6, 2, Value::Empty()},
        {"Номера", 7, 2, Value::Number(0)},
        {"Номера", 1, 3, Value::Bool(true)},
        {"Номера", 2, 3, Value::Bool(false)},
        {"Номера", 3, 3, Value::Date(45366)},
        {"Номера", 9, 3, Value::ErrorCode(7, "#DIV/0!")},
        {"Номера", 11, 10, Value::Text("за краем")},
        {"Разное", 0, 0, Value::Number(0.1)},
        {"Разное", 1, 0, Value::Number(1234567.891)},
        {"Разное", 3, 0, Value::Number(1.5e-7)},
        {"Разное", 5, 0, Value::Number(1234567890123456.0)},
        {"Разное", 6, 0, Value::Number(-0.5)},
        {"Разное", 8, 0, Value::Text("Привет, мир")},
        {"Разное", 9, 0, Value::Bool(true)},
        {"Разное", 6, 6, Value::Date(36525)},
        {"Разное", 0, 9, Value::Number(-123456)},
        {"Тексты", 299, 0, Value::Text("Строка номер 300: съешь же ещё этих мягких французских булок")},
    };
    for (const Expect& e : cases)
        EXPECT_EQ(At(SheetNamed(wb, e.sheet), e.row, e.col), e.value) << e.sheet << " " << e.row << "," << e.col;

    const xl::Sheet& texts = SheetNamed(wb, "Тексты");
    ASSERT_EQ(texts.cells.size(), 300u);
    for (int r = 0; r < 300; ++r)
        ASSERT_EQ(At(texts, r, 0).text,
                  "Строка номер " + std::to_string(r + 1) + ": съешь же ещё этих мягких французских булок");
    // A date keeps the format that made it one.
    EXPECT_FALSE(SheetNamed(wb, "Номера").find(3, 3)->numFormat.empty());
}

TEST_P(FixtureFiles, UpdateWorkbookDatesFormulasAndFarCells)
{
    const xl::Workbook wb = xl::xls::Read(Fixture(std::string("update_") + GetParam() + ".xls"));
    ASSERT_EQ(wb.sheets.size(), 3u);
    const xl::Sheet& first = SheetNamed(wb, "Первый");
    for (int r = 0; r < 30; ++r) {
        EXPECT_EQ(At(first, r, 0), Value::Number(1000 + r));
        EXPECT_EQ(At(first, r, 1), Value::Text("старое " + std::to_string(r)));
        EXPECT_EQ(At(first, r, 2), Value::Bool(r % 2 == 0));
        EXPECT_EQ(At(first, r, 3), Value::Date(43831 + r)) << "row " << r;   // built-in 14 and custom alternate
        EXPECT_EQ(At(first, r, 6), Value::Number(r + 0.25));
    }
    if (std::string(GetParam()) == "lo")   // only LibreOffice stores formula results
        EXPECT_EQ(At(first, 4, 4), Value::Number(2008));
    EXPECT_EQ(At(first, 99, 25), Value::Text("Z100"));
    const xl::Sheet& third = SheetNamed(wb, "Третий");
    EXPECT_EQ(At(third, 200, 2), Value::Text("далеко"));
    EXPECT_EQ(At(third, 10, 7), Value::Date(45366));
    EXPECT_EQ(At(third, 3, 3), Value::Number(-7));
}

TEST_P(FixtureFiles, LongColumnOfNumbers)
{
    const xl::Workbook wb = xl::xls::Read(Fixture(std::string("column5000_") + GetParam() + ".xls"));
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "Столбец");
    ASSERT_EQ(wb.sheets[0].cells.size(), 5000u);
    for (int r = 0; r < 5000; ++r)
        ASSERT_EQ(At(wb.sheets[0], r, 0), Value::Number(1000000 + 7 * r)) << r;
}

INSTANTIATE_TEST_SUITE_P(Xls, FixtureFiles, ::testing::Values("lo", "xlwt"));

TEST(XlsDetect, OnlyCompoundFilesWithAWorkbookStream)
{
    EXPECT_FALSE(xl::xls::LooksLikeXls(""));
    EXPECT_FALSE(xl::xls::LooksLikeXls("PK\x03\x04 not a compound file"));
    const std::string xlsx = Fixture("mixed_lo.xlsx");
    EXPECT_FALSE(xl::xls::LooksLikeXls(xlsx));
    EXPECT_THROW(xl::xls::Read(xlsx), xl::Error);
    // Detection looks at the signature only, so a damaged container still
    // reaches the reader; a compound file holding some other stream (a Word
    // document, say) is refused there.
    const std::string other = xl::xls::cfb::WriteSingleStream("WordDocument", std::string(5000, 'x'));
    EXPECT_TRUE(xl::xls::LooksLikeXls(other));
    EXPECT_TRUE(xl::xls::LooksLikeXls(other.substr(0, 8)));
    try {
        xl::xls::Read(other);
        ADD_FAILURE() << "a Word document read as a workbook";
    } catch (const xl::Error& e) {
        EXPECT_EQ(e.kind(), xl::ErrorKind::NotAWorkbook) << e.what();
    }
}

// Custom number formats decide whether a number is a date: day, month or
// year codes count only outside quoted text, brackets and escapes.
TEST(XlsFormats, CustomDateFormatsAreRecognised)
{
    const std::pair<const char*, bool> cases[] = {
        {"DD.MM.YYYY", true},
        {"dd\\.mm\\.yyyy", true},
        {"[$-419]d mmmm yyyy", true},
        {"yyyy-mm-dd h:mm", true},
        {"h:mm", true},   // minutes share the month's code
        {"0.00", false},
        {"#,##0\" руб.\"", false},
        {"0\" days\"", false},
        {"\\d0", false},
        {"[Red]0.00;[Blue]-0.00", false},
        {"0.00;\"dd\"", false},
        {"_(* #,##0_);_(* (#,##0)", false},
        {"@", false},
        {"\"unterminated d", false},
    };
    for (const auto& [format, date] : cases)
        EXPECT_EQ(xl::IsDateFormatCode(format), date) << format;
}

// ---- What we write, read back by us and by xlrd ---------------------------

xl::Cell C(Value v, std::string fmt = {}) { return xl::Cell{std::move(v), {}, std::move(fmt)}; }

// Every kind of value, Cyrillic sheet names, sparse cells, a sheet whose
// shared strings cross many CONTINUE records with splits inside 8-bit and
// 16-bit strings, and one text longer than a whole record.
xl::Workbook Sample()
{
    xl::Workbook wb;
    xl::Sheet a{"Номера", {}};
    a.cells[{0, 0}] = C(Value::Text("Телефон"));
    a.cells[{1, 0}] = C(Value::Number(123456));
    a.cells[{2, 0}] = C(Value::Number(89161234567.0));
    a.cells[{3, 0}] = C(Value::Text("  2345678"));
    a.cells[{4, 0}] = C(Value::Number(12.5));
    a.cells[{5, 0}] = C(Value::Number(-42));
    a.cells[{7, 0}] = C(Value::Bool(true));
    a.cells[{8, 0}] = C(Value::Bool(false));
    a.cells[{9, 0}] = C(Value::ErrorCode(7, "#DIV/0!"));
    a.cells[{9, 1}] = C(Value::ErrorCode(0x2A, "#N/A"));
    a.cells[{10, 0}] = C(Value::Date(45366), "DD.MM.YYYY");
    a.cells[{11, 0}] = C(Value::Date(36525.5));   // no format given: a built-in date format
    a.cells[{12, 0}] = C(Value::Number(1234.5), "#,##0.00");
    a.cells[{13, 0}] = C(Value::Text(""));
    a.cells[{14, 0}] = C(Value::Text("Smile \xF0\x9F\x98\x80 and caf\xC3\xA9"));
    a.cells[{65535, 255}] = C(Value::Text("the last cell"));
    a.cells[{40, 7}] = xl::Cell{Value::Number(84), "A41*2", {}};
    wb.sheets.push_back(std::move(a));

    xl::Sheet b{"Пусто", {}};
    wb.sheets.push_back(std::move(b));

    xl::Sheet c{"Long texts", {}};
    for (int r = 0; r < 1500; ++r) {
        std::string s = "Строка " + std::to_string(r) + " ";
        if (r % 3 == 0)
            s = "Latin only line " + std::to_string(r) + " ";   // 8-bit form
        s.append(std::size_t(r % 37), r % 2 ? 'x' : 'y');
        c.cells[{r, 0}] = C(Value::Text(s));
        c.cells[{r, 1}] = C(Value::Text("повтор"));   // the same string many times
    }
    c.cells[{1500, 0}] = C(Value::Text(std::string(20000, 'L')));
    std::string longCyrillic;
    for (int i = 0; i < 9000; ++i)
        longCyrillic += "ж";
    c.cells[{1501, 0}] = C(Value::Text(longCyrillic));
    wb.sheets.push_back(std::move(c));
    return wb;
}

TEST(XlsWrite, ReadsBackWhatItWrote)
{
    const xl::Workbook wb = Sample();
    const std::string bytes = xl::xls::Write(wb);
    ASSERT_TRUE(xl::xls::LooksLikeXls(bytes));
    const xl::Workbook back = xl::xls::Read(bytes);
    ASSERT_EQ(back.sheets.size(), wb.sheets.size());
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto& want = wb.sheets[i];
        const auto& got = back.sheets[i];
        EXPECT_EQ(got.name, want.name);
        ASSERT_EQ(got.cells.size(), want.cells.size()) << want.name;
        for (const auto& [pos, cell] : want.cells)
            EXPECT_EQ(At(got, pos.first, pos.second), cell.value) << want.name << " " << pos.first << "," << pos.second;
    }
    const xl::Sheet& a = back.sheets[0];
    EXPECT_EQ(a.find(10, 0)->numFormat, "DD.MM.YYYY");
    EXPECT_EQ(a.find(12, 0)->numFormat, "#,##0.00");
    EXPECT_EQ(a.find(11, 0)->value.kind, ValueKind::Date);
    EXPECT_TRUE(a.find(1, 0)->numFormat.empty());
}

struct Dumped {
    std::string kind, value;
};

// Runs xlrd on a file and returns sheet names and cells as it sees them.
bool XlrdDump(const std::string& bytes, std::vector<std::string>& names,
              std::map<std::tuple<int, int, int>, Dumped>& cells)
{
    const fs::path dir = fs::temp_directory_path() / ("kalvero-xls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "book.xls";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string cmd = "/usr/bin/python3 " + std::string(XLRD_DUMP) + " " + file.string() + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return false;
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = ::pclose(p);
    fs::remove_all(dir);
    if (rc != 0) {
        ADD_FAILURE() << "xlrd failed:\n" << out;
        return false;
    }
    std::istringstream in(out);
    std::string line;
    auto unescape = [](const std::string& s) {
        std::string r;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                const char e = s[++i];
                r += e == 't' ? '\t' : e == 'n' ? '\n' : e;
            } else {
                r += s[i];
            }
        }
        return r;
    };
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            f.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        f.push_back(line.substr(start));
        if (f[0] == "S") {
            names.push_back(unescape(f[1]));
        } else if (f[0] == "C" && f.size() == 5) {
            cells[{int(names.size()) - 1, std::stoi(f[1]), std::stoi(f[2])}] = {f[3], unescape(f[4])};
        }
    }
    return true;
}

// What xlrd should say about one of our cells.
Dumped Expected(const Value& v)
{
    char num[64];
    switch (v.kind) {
    case ValueKind::Text: return {"text", v.text};
    case ValueKind::Bool: return {"bool", v.number != 0 ? "1" : "0"};
    case ValueKind::Error: return {"error", v.text};
    case ValueKind::Number:
    case ValueKind::Date:
        std::snprintf(num, sizeof num, "%.17g", v.number);
        return {v.kind == ValueKind::Date ? "date" : "number", num};
    case ValueKind::Empty: break;
    }
    return {};
}

TEST(XlsWrite, XlrdReadsWhatWeWrite)
{
    const xl::Workbook wb = Sample();
    std::vector<std::string> names;
    std::map<std::tuple<int, int, int>, Dumped> cells;
    ASSERT_TRUE(XlrdDump(xl::xls::Write(wb), names, cells));
    ASSERT_EQ(names.size(), wb.sheets.size());
    std::size_t expected = 0;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        EXPECT_EQ(names[i], wb.sheets[i].name);
        for (const auto& [pos, cell] : wb.sheets[i].cells) {
            ++expected;
            const auto it = cells.find({int(i), pos.first, pos.second});
            ASSERT_NE(it, cells.end()) << wb.sheets[i].name << " " << pos.first << "," << pos.second;
            const Dumped want = Expected(cell.value);
            EXPECT_EQ(it->second.kind, want.kind) << pos.first << "," << pos.second;
            if (want.kind == "number" || want.kind == "date")
                EXPECT_EQ(std::stod(it->second.value), cell.value.number) << pos.first << "," << pos.second;
            else
                EXPECT_EQ(it->second.value, want.value) << pos.first << "," << pos.second;
        }
    }
    EXPECT_EQ(cells.size(), expected);
}

// Files past 109 allocation-table sectors (about 7 MB) need the DIFAT; xlrd
// checks the container we make for them.
TEST(XlsWrite, LargeWorkbookReadsBackByXlrd)
{
    xl::Workbook wb;
    wb.sheets.push_back({"Большой", {}});
    auto& cells = wb.sheets[0].cells;
    for (int r = 0; r < 65536; ++r) {
        cells[{r, 0}] = C(Value::Text("Номер " + std::to_string(r)));
        cells[{r, 1}] = C(Value::Text("Абонент номер " + std::to_string(r * 7)));
        for (int c = 2; c < 7; ++c)
            cells[{r, c}] = C(Value::Number(r * 10.0 + c));
    }
    const std::string bytes = xl::xls::Write(wb);
    ASSERT_GT(bytes.size(), 109u * 128 * 512);
    EXPECT_EQ(xl::xls::Read(bytes).sheets[0].cells, cells);

    std::vector<std::string> names;
    std::map<std::tuple<int, int, int>, Dumped> dumped;
    ASSERT_TRUE(XlrdDump(bytes, names, dumped));
    EXPECT_EQ(dumped.size(), cells.size());
    EXPECT_EQ(dumped[std::make_tuple(0, 65535, 1)].value, "Абонент номер " + std::to_string(65535 * 7));
    EXPECT_EQ(dumped[std::make_tuple(0, 65535, 6)].value, "655356.0");
}

// The model counts dates from 1899-12-30 in both date systems; a 1904
// workbook stores them 1462 days smaller.
TEST(XlsWrite, Date1904WorkbookKeepsItsDates)
{
    xl::Workbook wb;
    wb.date1904 = true;
    wb.sheets.push_back({"Даты", {}});
    wb.sheets[0].cells[{0, 0}] = C(Value::Date(45366), "DD.MM.YYYY");
    wb.sheets[0].cells[{1, 0}] = C(Value::Number(45366));
    const std::string bytes = xl::xls::Write(wb);

    const xl::Workbook back = xl::xls::Read(bytes);
    EXPECT_FALSE(back.date1904);
    EXPECT_EQ(At(back.sheets[0], 0, 0), Value::Date(45366));
    EXPECT_EQ(At(back.sheets[0], 1, 0), Value::Number(45366));

    std::vector<std::string> names;
    std::map<std::tuple<int, int, int>, Dumped> cells;
    ASSERT_TRUE(XlrdDump(bytes, names, cells));
    EXPECT_EQ(cells[std::make_tuple(0, 0, 0)].value, "43904.0");
    EXPECT_EQ(cells[std::make_tuple(0, 1, 0)].value, "45366.0");
}

TEST(XlsWrite, RefusesWhatAnXlsFileCannotHold)
{
    struct Case {
        const char* what;
        std::function<void(xl::Workbook&)> change;
    };
    const Case cases[] = {
        {"row past 65536", [](xl::Workbook& wb) { wb.sheets[0].cells[{65536, 0}] = C(Value::Number(1)); }},
        {"column past 256", [](xl::Workbook& wb) { wb.sheets[0].cells[{0, 256}] = C(Value::Number(1)); }},
        {"negative row", [](xl::Workbook& wb) { wb.sheets[0].cells[{-1, 0}] = C(Value::Number(1)); }},
        {"text too long", [](xl::Workbook& wb) { wb.sheets[0].cells[{0, 0}] = C(Value::Text(std::string(32768, 'a'))); }},
        {"no sheets", [](xl::Workbook& wb) { wb.sheets.clear(); }},
        {"empty name", [](xl::Workbook& wb) { wb.sheets[0].name.clear(); }},
        {"name too long", [](xl::Workbook& wb) { wb.sheets[0].name = std::string(32, 'n'); }},
        {"name with colon", [](xl::Workbook& wb) { wb.sheets[0].name = "a:b"; }},
        {"same name twice", [](xl::Workbook& wb) { wb.sheets.push_back({"лист", {}}); }},
    };
    for (const Case& c : cases) {
        xl::Workbook wb;
        wb.sheets.push_back({"Лист", {}});
        c.change(wb);
        EXPECT_THROW(xl::xls::Write(wb), xl::Error) << c.what;
    }
    // The limits themselves are fine.
    xl::Workbook wb;
    wb.sheets.push_back({std::string(31, 'n'), {}});
    wb.sheets[0].cells[{65535, 255}] = C(Value::Text(std::string(32767, 'a')));
    EXPECT_EQ(xl::xls::Read(xl::xls::Write(wb)).sheets[0].cells, wb.sheets[0].cells);
}

// ---- Containers made by other writers -------------------------------------

// A compound file the way other programs lay it out: any sector size, and
// streams under the cutoff in the mini stream.
std::string MakeCompound(const std::string& name, const std::string& data, int shift, bool mini)
{
    const std::size_t ss = std::size_t(1) << shift;
    std::vector<std::string> sectors;
    std::vector<std::uint32_t> fat;
    auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + std::size_t(i)] = char(v >> (8 * i));
    };
    auto chain = [&](const std::string& bytes) {
        const std::uint32_t first = std::uint32_t(sectors.size());
        const std::size_t n = std::max<std::size_t>(1, (bytes.size() + ss - 1) / ss);
        for (std::size_t i = 0; i < n; ++i) {
            std::string s = bytes.substr(std::min(bytes.size(), i * ss), ss);
            s.resize(ss, '\0');
            sectors.push_back(s);
            fat.push_back(i + 1 < n ? first + std::uint32_t(i) + 1 : 0xFFFFFFFE);
        }
        return first;
    };
    std::uint32_t streamStart, miniFatStart = 0xFFFFFFFE, rootStart = 0xFFFFFFFE, rootSize = 0;
    if (mini) {
        std::string ministream = data;
        ministream.resize((data.size() + 63) / 64 * 64, '\0');
        std::string minifat(std::max<std::size_t>(ss, (ministream.size() / 64) * 4), '\xFF');
        const std::size_t n = ministream.size() / 64;
        for (std::size_t i = 0; i < n; ++i)
            put32(minifat, 4 * i, i + 1 < n ? std::uint32_t(i + 1) : 0xFFFFFFFE);
        rootStart = chain(ministream);
        rootSize = std::uint32_t(ministream.size());
        miniFatStart = chain(minifat);
        streamStart = 0;
    } else {
        streamStart = chain(data);
    }
    std::string dir(ss, '\0');
    auto entry = [&](std::size_t i, const std::u16string& n, int type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        const std::size_t e = i * 128;
        for (std::size_t k = 0; k < n.size(); ++k) {
            dir[e + 2 * k] = char(n[k] & 0xFF);
            dir[e + 2 * k + 1] = char(n[k] >> 8);
        }
        dir[e + 0x40] = char(2 * (n.size() + 1));
        dir[e + 0x42] = char(type);
        put32(dir, e + 0x44, 0xFFFFFFFF);
        put32(dir, e + 0x48, 0xFFFFFFFF);
        put32(dir, e + 0x4C, child);
        put32(dir, e + 0x74, start);
        put32(dir, e + 0x78, size);
    };
    entry(0, u"Root Entry", 5, 1, rootStart, rootSize);
    entry(1, std::u16string(name.begin(), name.end()), 2, 0xFFFFFFFF, streamStart, std::uint32_t(data.size()));
    const std::uint32_t dirStart = chain(dir);
    const std::uint32_t fatSector = std::uint32_t(sectors.size());
    fat.push_back(0xFFFFFFFD);
    std::string fatBytes(ss, '\xFF');
    for (std::size_t i = 0; i < fat.size(); ++i)
        put32(fatBytes, 4 * i, fat[i]);
    sectors.push_back(fatBytes);

    std::string header(ss, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), sig, 8);
    header[0x18] = 0x3E;
    header[0x1A] = char(shift == 12 ? 4 : 3);
    header[0x1C] = char(0xFE);
    header[0x1D] = char(0xFF);
    header[0x1E] = char(shift);
    header[0x20] = 6;
    put32(header, 0x2C, 1);
    put32(header, 0x30, dirStart);
    put32(header, 0x38, 4096);
    put32(header, 0x3C, miniFatStart);
    put32(header, 0x40, mini ? 1 : 0);
    put32(header, 0x44, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * std::size_t(i), i == 0 ? fatSector : 0xFFFFFFFF);
    std::string file = header;
    for (const auto& s : sectors)
        file += s;
    return file;
}

// Our own writer's stream, unpadded when it fits in the mini stream.
std::string SmallWorkbookStream()
{
    xl::Workbook wb;
    wb.sheets.push_back({"Лист1", {}});
    wb.sheets[0].cells[{0, 0}] = C(Value::Text("мини"));
    wb.sheets[0].cells[{1, 0}] = C(Value::Number(42));
    std::string stream = *xl::xls::cfb::ReadStream(xl::xls::Write(wb), {"Workbook"});
    // Drop the padding after the last EOF record (id 0x000A, empty body).
    while (!stream.empty() && stream.back() == '\0')
        stream.pop_back();
    return stream + std::string(3, '\0');
}

TEST(XlsContainer, MiniStreamAndLargeSectors)
{
    const std::string stream = SmallWorkbookStream();
    ASSERT_LT(stream.size(), 4096u);
    for (int shift : {9, 12}) {
        for (bool mini : {false, true}) {
            // Streams under 4096 bytes belong in the mini stream; bigger ones in sectors.
            std::string data = stream;
            if (!mini)
                data.resize(4096, '\0');
            const std::string file = MakeCompound("Workbook", data, shift, mini);
            ASSERT_TRUE(xl::xls::LooksLikeXls(file)) << shift << mini;
            const xl::Workbook wb = xl::xls::Read(file);
            ASSERT_EQ(wb.sheets.size(), 1u);
            EXPECT_EQ(At(wb.sheets[0], 0, 0), Value::Text("мини")) << shift << mini;
            EXPECT_EQ(At(wb.sheets[0], 1, 0), Value::Number(42)) << shift << mini;
        }
    }
}

TEST(XlsContainer, StreamSizesAroundSectorAndTableBoundaries)
{
    for (std::size_t size : {4096u, 4097u, 65535u, 109u * 128 * 512 - 4096, 109u * 128 * 512 + 1, 9000000u}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = char(i * 2654435761u >> 13);
        const std::string file = xl::xls::cfb::WriteSingleStream("Workbook", data);
        const auto back = xl::xls::cfb::ReadStream(file, {"Workbook"});
        ASSERT_TRUE(back) << size;
        EXPECT_TRUE(*back == data) << size;
    }
}

// ---- Damaged and unsupported files ----------------------------------------

std::string Rec(std::uint16_t id, const std::string& body)
{
    std::string r;
    r += char(id & 0xFF);
    r += char(id >> 8);
    r += char(body.size() & 0xFF);
    r += char(body.size() >> 8);
    return r + body;
}

std::string Le(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

std::string Bof(int type, int version = 0x0600) { return Rec(0x0809, Le(version, 2) + Le(type, 2) + std::string(12, '\0')); }

// A workbook stream of globals with `extra` before EOF and one sheet with `cells`.
std::string Book(const std::string& extra, const std::string& cells, std::uint32_t sheetOffset = 0)
{
    const std::string name = "\x01\x00s";   // 8-bit name "s"
    std::string globals = Bof(5) + extra;
    const std::size_t boundSheetSize = 4 + 6 + 3;
    const std::size_t sheetAt = globals.size() + boundSheetSize + 4;
    globals += Rec(0x0085, Le(sheetOffset ? sheetOffset : sheetAt, 4) + std::string(2, '\0') + std::string("\x01\x00s", 3));
    globals += Rec(0x000A, "");
    std::string stream = globals + Bof(0x10) + cells + Rec(0x000A, "");
    stream.resize(std::max<std::size_t>(stream.size(), 4096), '\0');
    return xl::xls::cfb::WriteSingleStream("Workbook", stream);
}

std::string Utf16(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += Le(c, 2);
    return out;
}

std::string Cell6(int row, int col) { return Le(row, 2) + Le(col, 2) + Le(0, 2); }

std::string Formula(int row, int col, const std::string& result8)
{
    return Rec(0x0006, Cell6(row, col) + result8 + Le(0, 2) + Le(0, 4) + Le(0, 2));
}

// Records other writers use that ours doesn't: RK and MULRK numbers, inline
// LABEL text, formula results of every type (a string one in a STRING record
// after SHRFMLA), and shared strings whose characters change from 8 to 16
// bits at a CONTINUE split or carry rich-text and phonetic runs that cross one.
TEST(XlsRecords, CellRecordsOfOtherWriters)
{
    const std::string string1 = Le(5, 2) + "\x0D" + Le(2, 2) + Le(6, 4) + Utf16(u"Дом12") + "RUNS";
    const std::string globals =
        Rec(0x00FC, Le(3, 4) + Le(3, 4) + Le(4, 2) + std::string("\x00" "ab", 3)) +
        Rec(0x003C, std::string("\x01", 1) + Utf16(u"cЖ") + string1) +
        Rec(0x003C, std::string("rnPHONET", 8) + "ic" + Le(0, 2) + std::string(1, '\0'));   // runs and phonetic end, then ""
    const std::string cells =
        Rec(0x00FD, Cell6(0, 0) + Le(0, 4)) + Rec(0x00FD, Cell6(0, 1) + Le(1, 4)) + Rec(0x00FD, Cell6(0, 2) + Le(2, 4)) +
        Rec(0x027E, Cell6(1, 0) + Le((12345u << 2) | 2, 4)) +
        Rec(0x027E, Cell6(1, 1) + Le((1234u << 2) | 3, 4)) +
        Rec(0x027E, Cell6(1, 2) + Le(0x3FE00000u, 4)) +
        Rec(0x027E, Cell6(1, 3) + Le(std::uint32_t(-42 * 4) | 2, 4)) +
        Rec(0x00BD, Le(2, 2) + Le(1, 2) + Le(0, 2) + Le((1u << 2) | 2, 4) + Le(0, 2) + Le((2u << 2) | 2, 4) +
                        Le(0, 2) + Le((3u << 2) | 2, 4) + Le(3, 2)) +
        Rec(0x0204, Cell6(3, 0) + Le(6, 2) + "\x01" + Utf16(u"Привет")) +
        Rec(0x0205, Cell6(4, 0) + std::string("\x01\x00", 2)) +
        Rec(0x0205, Cell6(4, 1) + std::string("\x2A\x01", 2)) +
        Formula(5, 0, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8)) + Rec(0x04BC, std::string(10, '\0')) +
        Rec(0x0207, Le(4, 2) + "\x01" + Utf16(u"итог")) +
        Formula(5, 1, std::string("\x01\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
        Formula(5, 2, std::string("\x02\x00\x17\x00\x00\x00\xFF\xFF", 8)) +
        Formula(5, 3, Le(0x400A000000000000ull, 8)) +
        Formula(5, 4, std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
        Rec(0x0207, Le(3, 2) + std::string("\x00" "bad", 4));   // no formula waits for it
    const xl::Workbook wb = xl::xls::Read(Book(globals, cells));
    const xl::Sheet& s = wb.sheets.at(0);

    struct Expect {
        int row, col;
        Value value;
    };
    const Expect cases[] = {
        {0, 0, Value::Text("abcЖ")},
        {0, 1, Value::Text("Дом12")},
        {0, 2, Value::Text("")},
        {1, 0, Value::Number(12345)},
        {1, 1, Value::Number(12.34)},
        {1, 2, Value::Number(0.5)},
        {1, 3, Value::Number(-42)},
        {2, 1, Value::Number(1)},
        {2, 2, Value::Number(2)},
        {2, 3, Value::Number(3)},
        {3, 0, Value::Text("Привет")},
        {4, 0, Value::Bool(true)},
        {4, 1, Value::ErrorCode(0x2A, "#N/A")},
        {5, 0, Value::Text("итог")},
        {5, 1, Value::Bool(false)},
        {5, 2, Value::ErrorCode(0x17, "#REF!")},
        {5, 3, Value::Number(3.25)},
        {5, 4, Value::Text("")},
    };
    for (const Expect& e : cases)
        EXPECT_EQ(At(s, e.row, e.col), e.value) << e.row << "," << e.col;
    EXPECT_EQ(s.cells.size(), std::size(cases));
}

TEST(XlsDamaged, HandMadeStreamsReadOrFailCleanly)
{
    // The hand-made stream reads when nothing is wrong with it.
    const std::string number = Rec(0x0203, Le(2, 2) + Le(3, 2) + Le(0, 2) + Le(0x4045000000000000ull, 8));
    // DIMENSIONS claiming the whole sheet allocates nothing by itself.
    const std::string dimensions = Rec(0x0200, Le(0, 4) + Le(0xFFFFFFFF, 4) + Le(0, 2) + Le(0xFFFF, 2) + Le(0, 2));
    const xl::Workbook ok = xl::xls::Read(Book("", dimensions + number));
    ASSERT_EQ(ok.sheets.at(0).cells.size(), 1u);
    EXPECT_EQ(At(ok.sheets.at(0), 2, 3), Value::Number(42));

    // A chart sheet listed first, its substream claimed far past the stream:
    // it comes back empty, and the worksheet after it still reads.  A VBA
    // module is no sheet at all.
    const std::string chart = Rec(0x0085, Le(0x7FFFFFF0, 4) + std::string("\x00\x02\x01\x00" "c", 5));
    const std::string module = Rec(0x0085, Le(0, 4) + std::string("\x02\x06\x01\x00" "m", 5));
    const xl::Workbook withChart = xl::xls::Read(Book(chart + module, number));
    ASSERT_EQ(withChart.sheets.size(), 2u);
    EXPECT_EQ(withChart.sheets[0].name, "c");
    EXPECT_TRUE(withChart.sheets[0].cells.empty());
    EXPECT_EQ(At(withChart.sheets[1], 2, 3), Value::Number(42));

    // One long shared string repeated by many cells: far more text than the
    // file holds must not be copied out without limit.
    std::string repeated;
    for (int k = 0; k < 12000; ++k)
        repeated += Rec(0x00FD, Le(k, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4));
    const std::string longSst = Rec(0x00FC, Le(12000, 4) + Le(1, 4) + Le(8000, 2) + std::string(1, '\0') + std::string(8000, 'w'));

    struct Case {
        const char* what;
        const char* message;   // part of the error's text
        std::string file;
    };
    const std::string sstHeader = Le(5, 4) + Le(1000000, 4);
    const Case cases[] = {
        {"SST claims more strings than it holds", "fewer strings", Book(Rec(0x00FC, sstHeader + Le(1, 2) + std::string("\x00" "a", 2)), "")},
        {"SST string longer than the data", "runs past", Book(Rec(0x00FC, Le(1, 4) + Le(1, 4) + Le(60000, 2) + std::string("\x00" "abc", 4)), "")},
        {"rich-text run count past the data", "runs past", Book(Rec(0x00FC, Le(1, 4) + Le(1, 4) + Le(1, 2) + "\x08" + Le(65535, 2) + "a"), "")},
        {"shared string index out of range", "shared string", Book("", Rec(0x00FD, Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(7, 4)))},
        {"record shorter than its fields", "shorter", Book("", Rec(0x0203, Le(0, 2)))},
        {"record length past the stream", "past the end", Book("", std::string("\x03\x02\xFF\xFF", 4))},
        {"sheet offset past the stream", "past the end of the stream", Book("", "", 0x7FFFFFF0)},
        {"sheet offset into the globals", "BOF", Book("", "", 4)},
        {"unknown BIFF version", "BIFF version", xl::xls::cfb::WriteSingleStream("Workbook", Bof(5, 0x0700) + std::string(5000, '\0'))},
        {"BIFF5 globals without EOF", "EOF", xl::xls::cfb::WriteSingleStream("Book", Bof(5, 0x0500) + std::string(5000, '\0'))},
        {"password-protected", "password", Book(Rec(0x002F, Le(0, 2)), "")},
        {"one string repeated into gigabytes", "more text", Book(longSst, repeated)},
        {"no EOF in the globals", "EOF", xl::xls::cfb::WriteSingleStream("Workbook", Bof(5) + std::string(5000, '\0'))},
    };
    for (const Case& c : cases) {
        try {
            xl::xls::Read(c.file);
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const xl::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Breaks the container of a file we wrote in the ways a damaged or hostile
// file would: each must end in xl::Error, in bounded time.
TEST(XlsDamaged, BrokenContainersFailCleanly)
{
    const std::string good = xl::xls::Write(Sample());
    auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + std::size_t(i)] = char(v >> (8 * i));
        return s;
    };
    auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | std::uint8_t(good[at + std::size_t(i)]);
        return v;
    };
    const std::uint32_t dirSector = get32(0x30);
    const std::size_t dir = (dirSector + 1) * 512;
    const std::uint32_t streamSector = get32(dir + 128 + 0x74);
    const std::size_t fatEntry = 512 + 4 * streamSector;   // first FAT sector follows the header
    const std::size_t rootChild = dir + 0x4C;

    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"stream chain loops on itself", put32(good, fatEntry, streamSector)},
        {"stream chain leaves the file", put32(good, fatEntry, 0x00FFFFFF)},
        {"stream chain ends early", put32(good, fatEntry, 0xFFFFFFFE)},
        {"directory chain loops", put32(good, 512 + 4 * dirSector, dirSector)},
        {"directory tree loops", put32(put32(good, rootChild, 2), dir + 2 * 128 + 0x44, 2)},
        {"child id out of range", put32(good, rootChild, 5000)},
        {"stream size beyond the file", put32(good, dir + 128 + 0x78, 0x7FFFFFFF)},
        {"FAT count absurd", put32(good, 0x2C, 0x7FFFFFFF)},
        {"FAT sector id out of range", put32(good, 0x4C, 0x00FFFFFF)},
        {"bad sector size", put32(good, 0x1C, 0x0010FFFE)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(xl::xls::Read(c.file), xl::Error) << c.what;

    // Truncated anywhere, the file either fails cleanly or (when only the
    // zero padding is gone) still reads.
    for (std::size_t len = 0; len < good.size(); len += 97) {
        try {
            xl::xls::Read(std::string_view(good).substr(0, len));
        } catch (const xl::Error&) {
        }
    }
}

// Random byte changes: only xl::Error may come out (sanitizer builds and
// the fuzz target look for the rest).
TEST(XlsDamaged, RandomCorruptionOnlyThrowsXlError)
{
    const std::string good = xl::xls::Write(Sample());
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        const int changes = 1 + int(rng() % 8);
        for (int k = 0; k < changes; ++k)
            bad[rng() % bad.size()] = char(rng());
        try {
            xl::xls::Read(bad);
        } catch (const xl::Error&) {
        }
    }
}

}  // namespace
