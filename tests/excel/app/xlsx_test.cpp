// Workbook files through the object model and the .xlsx format: fixtures
// written by other programs, read-back of what we write by an independent
// reader, update in place, and damaged or hostile .xlsx files.

#include <gtest/gtest.h>

#include <zip.h>

#include <charconv>
#include <chrono>
#include <clocale>

#include "TestUtil.h"
#include "UExcelUtil.h"
#include "FormatUtil.h"
#include "xlsx/Xlsx.h"

namespace {

using testutil::Dump;
using testutil::Fixture;
using testutil::Seen;
using testutil::TempDir;
using xl::Value;
using xl::ValueKind;

std::string Shortest(double d)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// A cell of our model as the independent reader prints it.
Seen SeenOf(const xl::Cell& cell)
{
    const Value& v = cell.value;
    switch (v.kind) {
    case ValueKind::Number: return {'n', Shortest(v.number), cell.formula};
    case ValueKind::Date: return {'d', Shortest(v.number), cell.formula};
    case ValueKind::Text: return {'s', v.text, cell.formula};
    case ValueKind::Bool: return {'b', v.number != 0 ? "1" : "0", cell.formula};
    case ValueKind::Error: return {'e', v.text, cell.formula};
    case ValueKind::Empty: break;
    }
    return {'-', "", cell.formula};
}

Dump DumpOf(const xl::Workbook& wb)
{
    Dump d;
    for (std::size_t s = 0; s < wb.sheets.size(); ++s) {
        d.sheets.push_back(wb.sheets[s].name);
        for (const auto& [pos, cell] : wb.sheets[s].cells) {
            if (cell.value.kind == ValueKind::Empty && cell.formula.empty()) continue;
            if (cell.value.kind == ValueKind::Text && cell.value.text.empty() && cell.formula.empty()) continue;
            d.cells[{int(s), pos.first, pos.second}] = SeenOf(cell);
        }
    }
    return d;
}

void ExpectSameDump(const Dump& expected, const Dump& actual, const std::string& what)
{
    EXPECT_EQ(expected.sheets, actual.sheets) << what;
    for (const auto& [pos, seen] : expected.cells) {
        auto it = actual.cells.find(pos);
        auto [s, r, c] = pos;
        if (it == actual.cells.end()) {
            ADD_FAILURE() << what << ": sheet " << s << " " << xl::CellName(r, c) << " missing, expected " << seen;
        } else {
            EXPECT_EQ(seen, it->second) << what << ": sheet " << s << " " << xl::CellName(r, c);
        }
    }
    for (const auto& [pos, seen] : actual.cells)
        if (!expected.cells.count(pos)) {
            auto [s, r, c] = pos;
            ADD_FAILURE() << what << ": sheet " << s << " " << xl::CellName(r, c) << " unexpected " << seen;
        }
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C");
        ExcelApp.reset();
        TExcelUClass().ConnectExcel("Excel.Application");
    }
    void TearDown() override
    {
        ExcelApp->Quit();
        ExcelApp.reset();
    }
};

// ------------------------------------------------------------- fixtures --

// The same workbook written by four programs reads the same through the object model.
TEST_F(Files, MixedFixtureInEveryFlavour)
{
    for (const char* name : {"mixed_openpyxl.xlsx", "mixed_lo.xlsx", "mixed_xlwt.xls", "mixed_lo.xls"}) {
        SCOPED_TRACE(name);
        auto book = ExcelApp->Workbooks().Open(Fixture(name), 0, true);
        ASSERT_EQ(book.WorkSheets().Count(), 3);
        EXPECT_EQ(book.WorkSheets(1).Name(), "Номера");
        EXPECT_EQ(book.WorkSheets(2).Name(), "Разное");
        EXPECT_EQ(book.WorkSheets(3).Name(), "Тексты");

        auto numbers = book.WorkSheets(1).Range("A1:A10");
        auto text = [&](int r, int c) { return xl::CellText(numbers.Cells(r, c).Value()); };
        const std::pair<int, const char*> column3[] = {
            {1, "Телефон"}, {2, "123456"}, {3, "89161234567"}, {4, "  2345678"}, {5, "12.5"},
            {6, "-42"},     {7, ""},       {8, "0"},           {9, "123-45-67"}, {10, "7654321"},
            {11, "555"},    {12, ""},      {13, "12345678"},   {14, "2345678"},  {15, ""},
        };
        for (auto [row, expected] : column3) EXPECT_EQ(text(row, 3), expected) << "row " << row;
        EXPECT_EQ(text(4, 2), "  Сидоров");
        EXPECT_EQ(text(2, 4), "True");
        EXPECT_EQ(text(3, 4), "False");
        EXPECT_EQ(numbers.Cells(4, 4).Value(), Value::Date(45366));
        EXPECT_EQ(numbers.Cells(10, 4).Value().kind, ValueKind::Error);
        EXPECT_EQ(numbers.Cells(10, 4).Value().text, "#DIV/0!");
        EXPECT_THROW(text(10, 4), xl::Error);
        EXPECT_EQ(text(12, 11), "за краем");

        auto various = book.WorkSheets(2);
        EXPECT_EQ(xl::CellText(various.Cells(3, 1).Value()), "1E20");
        EXPECT_EQ(xl::CellText(various.Cells(4, 1).Value()), "1.5E-7");
        EXPECT_EQ(xl::CellText(various.Cells(5, 1).Value()), "123456789012345");
        EXPECT_EQ(xl::CellText(various.Cells(6, 1).Value()), "1.23456789012346E15");
        EXPECT_EQ(xl::CellText(various.Cells(1, 10).Value()), "-123456");
        EXPECT_EQ(various.Cells(7, 7).Value(), Value::Date(36525));
        EXPECT_EQ(various.Cells(10, 1).Value(), Value::Bool(true));

        auto texts = book.WorkSheets(3);
        EXPECT_EQ(xl::CellText(texts.Cells(300, 1).Value()),
                  "Строка номер 300: съешь же ещё этих мягких французских булок");
        EXPECT_EQ(texts.Cells(301, 1).Value(), Value::Empty());
        book.Close();
    }
}

TEST_F(Files, ColumnOf5000Numbers)
{
    for (const char* name : {"column5000_openpyxl.xlsx", "column5000_lo.xlsx", "column5000_xlwt.xls", "column5000_lo.xls"}) {
        auto book = ExcelApp->Workbooks().Open(Fixture(name), 0, true);
        auto range = book.WorkSheets(1).Range("A1:A5000");
        int wrong = 0;
        for (int r = 1; r <= 5000; ++r)
            wrong += range.Cells(r, 1).Value() != Value::Number(1000000 + 7 * (r - 1));
        EXPECT_EQ(wrong, 0) << name;
        EXPECT_EQ(range.Cells(5001, 1).Value(), Value::Empty()) << name;
        book.Close();
    }
}

// Every cell of every .xlsx fixture reads as openpyxl reads it.
TEST(XlsxRead, AgreesWithOpenpyxlOnEveryFixture)
{
    for (const char* name : {"mixed_openpyxl.xlsx", "mixed_lo.xlsx", "update_openpyxl.xlsx", "update_lo.xlsx"}) {
        auto wb = xl::xlsx::Read(testutil::ReadBytes(Fixture(name)));
        ExpectSameDump(testutil::IndependentDump(Fixture(name)), DumpOf(wb), name);
    }
}

// -------------------------------------------------- hand-made .xlsx parts --

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string MakeZip(const Entries& entries, const TempDir& dir, zip_int32_t method = ZIP_CM_DEFLATE)
{
    std::string path = dir / "made.zip";
    std::filesystem::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(z, zip_uint64_t(idx), method, 9);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    return testutil::ReadBytes(path);
}

const char* kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

Entries MinimalParts(const std::string& sheetData, const std::string& workbookPr = "",
                     const std::string& styles = "", const std::string& shared = "")
{
    std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    Entries e = {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>"},
        {"xl/workbook.xml", std::string("<workbook ") + kNs + ">" + workbookPr +
                                "<sheets><sheet name=\"Лист 1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"/xl/styles.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml", std::string("<worksheet ") + kNs + ">" + sheetData + "</worksheet>"},
    };
    if (!styles.empty()) e.push_back({"xl/styles.xml", std::string("<styleSheet ") + kNs + ">" + styles + "</styleSheet>"});
    if (!shared.empty()) e.push_back({"xl/sharedStrings.xml", std::string("<sst ") + kNs + ">" + shared + "</sst>"});
    return e;
}

// What other writers put in a sheet: rich text, inline strings, cells and
// rows without positions, error and formula results, dates by style in the
// 1904 date system, escaped characters.
TEST(XlsxRead, CellKindsOfOtherWriters)
{
    TempDir dir;
    std::string styles =
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy hh:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00\\ &quot;руб.&quot;\"/></numFmts>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";
    std::string shared =
        "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Rich </t></r><r><t>text</t></r><rPh><t>hidden</t></rPh></si>"
        "<si><t>a_x000D_b</t></si>"
        "<si>\n  <r><t>indented </t></r>\n  <r><t xml:space=\"preserve\"> runs</t></r>\n</si>";
    std::string sheet =
        "<dimension ref=\"A1:XFD1048576\"/><sheetData>"
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  inline</t></is></c>"
        "<c r=\"B1\" t=\"s\"><v>0</v></c>"
        "<c r=\"C1\" t=\"b\"><v>1</v></c>"
        "<c r=\"D1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"E1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
        "<c r=\"F1\" s=\"1\"><v>100</v></c>"
        "<c r=\"G1\" s=\"2\"><v>1.5</v></c>"
        "<c r=\"H1\" s=\"3\"><v>5</v></c>"
        "<c><v>7</v></c>"                                // I1
        "<c r=\"J1\" s=\"1\"/>"                          // styled but empty
        "<c r=\"K1\"><f>A1*2</f></c>"                    // formula not yet computed
        "</row>"
        "<row><c r=\"A2\" t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>"    // row 2 without its number
        "<row r=\"1048576\"><c r=\"XFD1048576\"><v>-1.5E-3</v></c></row>"
        "</sheetData>";
    auto wb = xl::xlsx::Read(MakeZip(MinimalParts(sheet, "<workbookPr date1904=\"1\"/>", styles, shared), dir));
    ASSERT_EQ(wb.sheets.size(), 1u);
    const auto& s = wb.sheets[0];
    EXPECT_EQ(s.name, "Лист 1");
    auto at = [&](int r, int c) { const xl::Cell* cell = s.find(r, c); return cell ? cell->value : Value{}; };
    EXPECT_EQ(at(0, 0), Value::Text("  inline"));
    EXPECT_EQ(at(0, 1), Value::Text("Rich text"));
    EXPECT_EQ(at(0, 2), Value::Bool(true));
    EXPECT_EQ(at(0, 3), Value::ErrorCode(0x2A, "#N/A"));
    EXPECT_EQ(at(0, 4), Value::Text("ab"));
    EXPECT_EQ(s.find(0, 4)->formula, "\"a\"&\"b\"");
    EXPECT_EQ(at(0, 5), Value::Date(100 + 1462));   // 1904 system moved to 1900
    EXPECT_EQ(at(0, 6), Value::Date(1.5 + 1462));
    EXPECT_EQ(at(0, 7), Value::Number(5));
    EXPECT_EQ(s.find(0, 7)->numFormat, "#,##0.00\\ \"руб.\"");
    EXPECT_EQ(at(0, 8), Value::Number(7));
    EXPECT_EQ(s.find(0, 9), nullptr);
    ASSERT_NE(s.find(0, 10), nullptr);
    EXPECT_EQ(s.find(0, 10)->formula, "A1*2");
    EXPECT_EQ(at(1, 0), Value::Text("a\rb"));
    EXPECT_EQ(at(1, 1), Value::Text("indented  runs"));
    EXPECT_EQ(at(1048575, 16383), Value::Number(-0.0015));
    EXPECT_EQ(s.cells.size(), 13u);
    EXPECT_FALSE(wb.date1904);
}

// Damaged and hostile files end in xl::Error, quickly and without holding
// more memory than their cells need.
TEST(XlsxRead, HostileArchivesAreRefused)
{
    TempDir dir;
    auto cells = [](const std::string& inner) { return "<sheetData>" + inner + "</sheetData>"; };
    std::string bigSpaces(40u << 20, ' ');
    Entries many = MinimalParts(cells(""));
    for (int i = 0; i < 10001; ++i) many.push_back({"junk/" + std::to_string(i), ""});
    Entries dtd = MinimalParts(cells(""));
    dtd[3].second = "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
                    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
    Entries noSheet = MinimalParts(cells(""));
    noSheet.erase(noSheet.begin() + 3);
    std::string good = testutil::ReadBytes(Fixture("mixed_lo.xlsx"));

    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a part that inflates 40 MiB of blanks", MakeZip(MinimalParts(cells(bigSpaces)), dir)},
        {"10001 entries", MakeZip(many, dir)},
        {"entities in a DTD", MakeZip(dtd, dir)},
        {"a cell beyond the last column", MakeZip(MinimalParts(cells("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")), dir)},
        {"a row beyond the last row", MakeZip(MinimalParts(cells("<row r=\"1048577\"><c><v>1</v></c></row>")), dir)},
        {"row number 99999999999", MakeZip(MinimalParts(cells("<row r=\"99999999999\"><c><v>1</v></c></row>")), dir)},
        {"a missing shared string", MakeZip(MinimalParts(cells("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")), dir)},
        {"a malformed number", MakeZip(MinimalParts(cells("<row r=\"1\"><c r=\"A1\"><v>12,5</v></c></row>")), dir)},
        {"unclosed XML", MakeZip(MinimalParts("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>"), dir)},
        {"a sheet part that is missing", MakeZip(noSheet, dir)},
        {"no workbook part", MakeZip({{"word/document.xml", "<w/>"}}, dir)},
        {"a truncated archive", good.substr(0, good.size() - 100)},
        {"the first half of an archive", good.substr(0, good.size() / 2)},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(xl::xlsx::Read(c.bytes), xl::Error) << c.what;
        // Generous: this guards against a reader that inflates everything first.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    }
}

// Writing back into the package: dates of a 1904 workbook stay the same
// dates, the stale calculation chain goes, and a date written where no style
// shows it as one gets one.
TEST(XlsxWriteOver, DatesCalcChainAndDecline)
{
    TempDir dir;
    std::string styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
    Entries parts = MinimalParts("<sheetData><row r=\"1\" spans=\"1:6\" ht=\"20\" customHeight=\"1\" x14ac:dyDescent=\"0.25\">"
                                 "<c r=\"A1\"><f>B1</f><v>1</v></c>"
                                 "<c r=\"F1\" s=\"1\"><v>100</v></c></row></sheetData>",
                                 "<workbookPr date1904=\"1\"/><calcPr calcId=\"191029\"/>", styles);
    parts[2].second.insert(parts[2].second.find("</Relationships>"),
                           "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/calcChain\" Target=\"calcChain.xml\"/>");
    parts.push_back({"xl/calcChain.xml", "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                         "<c r=\"A1\" i=\"1\"/></calcChain>"});
    parts.push_back({"[Content_Types].xml",
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                     "spreadsheetml.calcChain+xml\"/></Types>"});
    parts[3].second.replace(0, 10, "<worksheet xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" ");
    std::string bytes = MakeZip(parts, dir);

    xl::xlsx::Original original;
    auto wb = xl::xlsx::Read(bytes, &original);
    EXPECT_EQ(wb.sheets[0].find(0, 5)->value, Value::Date(1562));
    wb.sheets[0].cells[{0, 0}] = {Value::Text("новое"), {}, {}};
    std::string file = dir / "patched.xlsx";
    ASSERT_TRUE(xl::xlsx::WriteOver(original, wb, file));

    auto back = xl::xlsx::Read(testutil::ReadBytes(file));
    EXPECT_EQ(back.sheets[0].find(0, 0)->value, Value::Text("новое"));
    EXPECT_EQ(back.sheets[0].find(0, 5)->value, Value::Date(1562));
    std::string listing = testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                                        " && /usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('patched.xlsx'); "
                                        "print(sorted(z.namelist())); print(b'calcChain' in z.read('[Content_Types].xml') + "
                                        "z.read('xl/_rels/workbook.xml.rels')); print(b'fullCalcOnLoad' in z.read('xl/workbook.xml'))\"");
    EXPECT_EQ(listing,
              "['[Content_Types].xml', '_rels/.rels', 'xl/_rels/workbook.xml.rels', 'xl/styles.xml', 'xl/workbook.xml', "
              "'xl/worksheets/sheet1.xml']\nFalse\nTrue\n");

    std::string sheetXml = testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                                         " && /usr/bin/python3 -c \"import zipfile; "
                                         "print(zipfile.ZipFile('patched.xlsx').read('xl/worksheets/sheet1.xml').decode())\"");
    EXPECT_NE(sheetXml.find("<row r=\"1\" ht=\"20\" customHeight=\"1\" x14ac:dyDescent=\"0.25\">"), std::string::npos)
        << sheetXml;

    // A new date cell without a style: a date style joins the package's styles.
    wb.sheets[0].cells[{5, 5}] = {Value::Date(45366.5), {}, {}};
    ASSERT_TRUE(xl::xlsx::WriteOver(original, wb, file));
    back = xl::xlsx::Read(testutil::ReadBytes(file));
    EXPECT_EQ(back.sheets[0].find(5, 5)->value, Value::Date(45366.5));
    EXPECT_EQ(back.sheets[0].find(0, 5)->value, Value::Date(1562));
    std::string stylesXml = testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                                          " && /usr/bin/python3 -c \"import zipfile; "
                                          "print(zipfile.ZipFile('patched.xlsx').read('xl/styles.xml').decode())\"");
    EXPECT_NE(stylesXml.find("<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\""),
              std::string::npos)
        << stylesXml;

    // Without a styles part, the date is written as an ISO 8601 date cell.
    Entries plain = MinimalParts("<sheetData/>");
    xl::xlsx::Original plainOriginal;
    auto plainBook = xl::xlsx::Read(MakeZip(plain, dir), &plainOriginal);
    plainBook.sheets[0].cells[{0, 0}] = {Value::Date(45366.5), {}, {}};
    plainBook.sheets[0].cells[{1, 0}] = {Value::Date(1), {}, {}};
    ASSERT_TRUE(xl::xlsx::WriteOver(plainOriginal, plainBook, file));
    back = xl::xlsx::Read(testutil::ReadBytes(file));
    EXPECT_EQ(back.sheets[0].find(0, 0)->value, Value::Date(45366.5));
    EXPECT_EQ(back.sheets[0].find(1, 0)->value, Value::Date(1));
}

// -------------------------------------------------------------- writing --

xl::Workbook EveryKind()
{
    xl::Workbook wb;
    wb.sheets.push_back({"Результаты", {}});
    wb.sheets.push_back({"Пустой", {}});
    wb.sheets.push_back({"Третий лист", {}});
    auto& s = wb.sheets[0].cells;
    s[{0, 0}] = {Value::Number(1234567), {}, {}};
    s[{0, 1}] = {Value::Text("4951234567"), {}, {}};
    s[{1, 0}] = {Value::Text("  ведущие пробелы"), {}, {}};
    s[{1, 1}] = {Value::Number(-12.5), {}, {}};
    s[{2, 0}] = {Value::Bool(true), {}, {}};
    s[{2, 1}] = {Value::Bool(false), {}, {}};
    s[{3, 0}] = {Value::Date(45366), {}, "DD.MM.YYYY"};
    s[{3, 1}] = {Value::Date(45366.75), {}, {}};   // a date without a format gets one
    s[{4, 0}] = {Value::ErrorCode(0x07, "#DIV/0!"), {}, {}};
    s[{4, 1}] = {Value::Number(2469134), "A1*2", {}};
    s[{5, 0}] = {Value::Text("tab\there, line\nbreak & <markup>"), {}, {}};
    s[{5, 1}] = {Value::Number(89161234567.0), {}, "0"};
    s[{9999, 255}] = {Value::Text("far"), {}, {}};   // a gap of empty rows
    wb.sheets[2].cells[{0, 0}] = {Value::Number(1e-300), {}, {}};
    return wb;
}

TEST(XlsxWrite, OpenpyxlReadsBackEveryKind)
{
    TempDir dir;
    auto wb = EveryKind();
    xl::xlsx::Write(wb, dir / "out.xlsx");
    Dump expected = DumpOf(wb);
    // libxlsxwriter has no error cells: the error comes as a formula giving it.
    expected.cells[{0, 4, 0}] = Seen{'s', "#DIV/0!", "#DIV/0!"};
    ExpectSameDump(expected, testutil::IndependentDump(dir / "out.xlsx"), "openpyxl");
    // And our own reader gets back exactly what was written.
    auto back = xl::xlsx::Read(testutil::ReadBytes(dir / "out.xlsx"));
    ExpectSameDump(DumpOf(wb), DumpOf(back), "our reader");
    EXPECT_EQ(back.sheets[0].find(3, 0)->numFormat, "DD.MM.YYYY");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xlsx"});
}

TEST(XlsxWrite, FailureLeavesTheOldFile)
{
    TempDir dir;
    std::string file = dir / "out.xlsx";
    testutil::WriteBytes(file, "old");
    struct {
        const char* what;
        xl::Workbook wb;
    } cases[] = {
        {"a sheet name with a bracket", {{{"bad[name]", {}}}, false}},
        {"a sheet name of 32 characters", {{{std::string(32, 'x'), {}}}, false}},
        {"a text longer than a cell holds", {{{"ok", {{{0, 0}, {Value::Text(std::string(40000, 'x')), {}, {}}}}}}, false}},
        {"a cell beyond the last row", {{{"ok", {{{1048576, 0}, {Value::Number(1), {}, {}}}}}}, false}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(xl::xlsx::Write(c.wb, file), xl::Error) << c.what;
        EXPECT_EQ(testutil::ReadBytes(file), "old") << c.what;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xlsx"}) << c.what;
    }
}

TEST_F(Files, SaveAsXlsReadBackByXlrd)
{
    TempDir dir;
    auto book = ExcelApp->Workbooks().Add();
    auto s = book.WorkSheets(1);
    s.Cells(1, 1).SetValue("1234567");
    s.Cells(1, 2).SetValue("4951234567");
    s.Cells(2, 1).SetValue("7654321");
    s.Cells(2, 2).SetValue("Нет совпадений");
    s.Cells(3, 1).SetValue(Value::Number(12.5));
    book.SaveAs(dir / "out.xls");
    Dump d = testutil::IndependentDump(dir / "out.xls");
    ExpectSameDump(DumpOf(book.Data()), d, "xlrd");
}

// ------------------------------------------------------- update in place --

// Overwrites A1:B40 of the first sheet the way the save command does and
// checks that every other cell of every sheet is still what it was.
TEST_F(Files, UpdateInPlaceKeepsEveryOtherCell)
{
    for (const char* name : {"update_openpyxl.xlsx", "update_lo.xlsx", "update_xlwt.xls", "update_lo.xls"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string file = dir / name;
        std::filesystem::copy_file(Fixture(name), file);
        Dump before = testutil::IndependentDump(file);

        auto book = ExcelApp->Workbooks().Open(file);
        auto sheet = book.WorkSheets(1);
        for (int r = 1; r <= 40; ++r) {
            sheet.Cells(r, 1).SetValue(std::to_string(2000000 + r));
            sheet.Cells(r, 2).SetValue(r % 2 ? "4951234567" : "Нет совпадений");
        }
        book.Save();
        ExcelApp->Save();
        book.Close();
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});

        Dump after = testutil::IndependentDump(file);
        Dump expected = before;
        for (int r = 0; r < 40; ++r) {
            expected.cells[{0, r, 0}] = Seen{'s', std::to_string(2000000 + r + 1), ""};
            expected.cells[{0, r, 1}] = Seen{'s', (r + 1) % 2 ? "4951234567" : "Нет совпадений", ""};
        }
        if (std::string(name).ends_with(".xls")) {
            // xlrd sees no formulas; one never computed (xlwt) shows as an empty text.
            auto emptyText = [](const auto& e) { return e.second.kind == 's' && e.second.value.empty(); };
            std::erase_if(expected.cells, emptyText);
            std::erase_if(after.cells, emptyText);
        }
        ExpectSameDump(expected, after, name);

        // Our own reader agrees, number formats and all.
        auto again = ExcelApp->Workbooks().Open(file, 0, true);
        EXPECT_EQ(again.WorkSheets(1).Cells(2, 4).Value(), Value::Date(43832));
        EXPECT_EQ(again.WorkSheets(3).Cells(11, 8).Value(), Value::Date(45366));
        EXPECT_EQ(again.WorkSheets(1).Cells(100, 26).Value(), Value::Text("Z100"));
        again.Close();
    }
}

// An update in place of an .xlsx file keeps what the cells do not hold:
// fonts, column widths, row heights, merged cells, hidden sheets.
TEST_F(Files, UpdateInPlaceKeepsFormatting)
{
    TempDir dir;
    std::string file = dir / "styled.xlsx";
    const char* make =
        "import openpyxl, sys\n"
        "from openpyxl.styles import Font\n"
        "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Главный'\n"
        "ws['A1'] = 'старое'; ws['B2'] = 'жирный'; ws['B2'].font = Font(bold=True)\n"
        "ws['C3'] = 7; ws['C3'].number_format = '0.00'\n"
        "ws.column_dimensions['C'].width = 30; ws.row_dimensions[5].height = 40\n"
        "ws['D1'] = 'объединено'; ws.merge_cells('D1:E1'); ws['F6'].font = Font(italic=True)\n"
        "h = wb.create_sheet('Скрытый'); h['A1'] = 1; h.sheet_state = 'hidden'\n"
        "wb.save(sys.argv[1])\n";
    const char* check =
        "import openpyxl, sys\n"
        "wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Главный']\n"
        "print(ws['A1'].value, ws['B2'].value, ws['B2'].font.bold, ws['C3'].value, ws['C3'].number_format,\n"
        "      ws.column_dimensions['C'].width, ws.row_dimensions[5].height, [str(r) for r in ws.merged_cells.ranges],\n"
        "      wb['Скрытый'].sheet_state, wb['Скрытый']['A1'].value, ws['F6'].value, ws['F6'].font.italic)\n";
    testutil::WriteBytes(dir / "make.py", make);
    testutil::WriteBytes(dir / "check.py", check);
    int status = 0;
    testutil::Run("/usr/bin/python3 " + testutil::Quote(dir / "make.py") + " " + testutil::Quote(file), &status);
    ASSERT_EQ(status, 0);

    auto book = ExcelApp->Workbooks().Open(file);
    book.WorkSheets(1).Cells(1, 1).SetValue("1234567");
    book.WorkSheets(1).Cells(2, 2).SetValue("4951234567");
    book.Save();
    book.Close();

    std::string seen = testutil::Run("/usr/bin/python3 " + testutil::Quote(dir / "check.py") + " " + testutil::Quote(file) + " 2>&1");
    EXPECT_EQ(seen, "1234567 4951234567 True 7 0.00 30.0 40.0 ['D1:E1'] hidden 1 None True\n");
}

// ------------------------------------------ what other readers tolerate --

// Cell forms that real writers produce and every other reader accepts: times
// and durations in t="d" cells, an empty shared-string cell, a character
// beyond the BMP as two escaped surrogates, error values under any compiler,
// elapsed time in a 1904 workbook, and Excel's calendar before March 1900.
TEST(XlsxRead, CellFormsOtherWritersProduce)
{
    TempDir dir;
    std::string styles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[Blue]General\"/></numFmts>"
        "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"46\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"21\"/></cellXfs>";
    std::string shared = "<si><t>_xD801__xDC05_ and _xD801_ alone</t></si>";
    struct Case {
        const char* cell;   // the <c> element, at A1 of its own row
        Value value;        // nothing: no cell at all
    };
    const Case cases[] = {
        {"<c t=\"d\"><v>10:10:10</v></c>", Value::Date((10 * 3600 + 10 * 60 + 10) / 86400.0)},
        {"<c t=\"d\"><v>23:44:51.894</v></c>", Value::Date((23 * 3600 + 44 * 60 + 51.894) / 86400.0)},
        {"<c t=\"d\"><v>PT0H11M0.000S</v></c>", Value::Date(11 / 1440.0)},
        {"<c t=\"d\"><v>P1DT12H</v></c>", Value::Date(1.5)},
        {"<c t=\"d\"><v>2024-03-15T12:00:00Z</v></c>", Value::Date(45366.5)},
        {"<c t=\"d\"><v>1900-01-01</v></c>", Value::Date(1)},
        {"<c t=\"d\"><v>1900-02-28</v></c>", Value::Date(59)},
        {"<c t=\"d\"><v>1900-03-01</v></c>", Value::Date(61)},
        {"<c t=\"s\"><v/></c>", Value{}},
        {"<c t=\"s\"><v>0</v></c>", Value::Text("\xF0\x90\x90\x85 and \xEF\xBF\xBD alone")},
        {"<c t=\"e\"><v>#DIV/0!</v></c>", Value::ErrorCode(0x07, "#DIV/0!")},
        {"<c t=\"str\"><f>1/0</f><v>#DIV/0!</v></c>", Value::ErrorCode(0x07, "#DIV/0!")},
        {"<c t=\"e\"><v>#REF!</v></c>", Value::ErrorCode(0x17, "#REF!")},
        {"<c s=\"1\"><v>1.5</v></c>", Value::Date(1.5)},           // [h]:mm:ss: no 1904 shift
        {"<c s=\"2\"><v>1</v></c>", Value::Date(1 + 1462)},        // a date: shifted
        {"<c s=\"4\"><v>0.5</v></c>", Value::Date(0.5 + 1462)},    // a time of day is a date too
        {"<c s=\"3\"><v>1234567</v></c>", Value::Number(1234567)},  // [Blue]General: a number
    };
    std::string sheet = "<sheetData>";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string c = cases[i].cell;
        c.insert(2, " r=\"A" + std::to_string(i + 1) + "\"");
        sheet += "<row r=\"" + std::to_string(i + 1) + "\">" + c + "</row>";
    }
    sheet += "</sheetData>";
    auto wb = xl::xlsx::Read(MakeZip(MinimalParts(sheet, "<workbookPr date1904=\"true\"/>", styles, shared), dir));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const xl::Cell* cell = wb.sheets[0].find(int(i), 0);
        Value v = cell ? cell->value : Value{};
        if (v.kind == ValueKind::Date && cases[i].value.kind == ValueKind::Date)
            EXPECT_NEAR(v.number, cases[i].value.number, 1e-9) << cases[i].cell;
        else
            EXPECT_EQ(v, cases[i].value) << cases[i].cell;
    }
}

// A t="d" cell that is none of a date, a time or a duration is damage.
TEST(XlsxRead, MalformedDateCellsAreDamage)
{
    TempDir dir;
    for (const char* text : {"10:10:", "P1Y", "PT", "2024-13-01", "25:00", "yesterday"}) {
        std::string sheet = std::string("<sheetData><row r=\"1\"><c r=\"A1\" t=\"d\"><v>") + text + "</v></c></row></sheetData>";
        try {
            xl::xlsx::Read(MakeZip(MinimalParts(sheet), dir));
            ADD_FAILURE() << text << " was read";
        } catch (const xl::Error& e) {
            EXPECT_EQ(e.kind(), xl::ErrorKind::Damaged) << text;
            EXPECT_NE(std::string(e.what()).find("A1"), std::string::npos) << e.what();
        }
    }
}

// A zip of more entries than any workbook has is refused as too large, not
// as something that is no workbook.
TEST(XlsxRead, TooManyEntriesSaySo)
{
    TempDir dir;
    Entries many = MinimalParts("<sheetData/>");
    for (int i = 0; i < 10001; ++i) many.push_back({"junk/" + std::to_string(i), ""});
    std::string bytes = MakeZip(many, dir);
    EXPECT_TRUE(xl::xlsx::LooksLikeXlsx(bytes));
    try {
        xl::xlsx::Read(bytes);
        ADD_FAILURE() << "read";
    } catch (const xl::Error& e) {
        EXPECT_EQ(e.kind(), xl::ErrorKind::TooLarge) << e.what();
        EXPECT_NE(std::string(e.what()).find("entries"), std::string::npos) << e.what();
    }
}

// ------------------------------------------------ worksheets and others --

// A workbook of [chart sheet, worksheet, macro sheet, worksheet], in the
// transitional or the strict (ISO 29500) namespaces.
Entries SheetsOfEveryKind(bool strict)
{
    std::string main = strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                              : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string rel = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships/"
                             : "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string ns = "xmlns=\"" + main + "\" xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\"";
    auto relationship = [&](const std::string& id, const std::string& type, const std::string& target) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + rel + type + "\" Target=\"" + target + "\"/>";
    };
    return {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                            relationship("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + "><sheets>"
                            "<sheet name=\"Chart1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Data\" sheetId=\"2\" r:id=\"rId2\"/>"
                            "<sheet name=\"Macro1\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"More\" sheetId=\"4\" r:id=\"rId4\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
             relationship("rId1", "chartsheet", "chartsheets/sheet1.xml") +
             relationship("rId2", "worksheet", "worksheets/sheet1.xml") +
             "<Relationship Id=\"rId3\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" "
             "Target=\"macrosheets/sheet1.xml\"/>" +
             relationship("rId4", "worksheet", "worksheets/sheet2.xml") + "</Relationships>"},
        {"xl/chartsheets/sheet1.xml", "<chartsheet " + ns + "><sheetPr/><drawing r:id=\"rId1\"/></chartsheet>"},
        {"xl/macrosheets/sheet1.xml", "<xm:macrosheet xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\" " +
                                          ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c></row></sheetData></xm:macrosheet>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData><row r=\"1\">"
                                     "<c r=\"A1\" t=\"inlineStr\"><is><t>Number</t></is></c>"
                                     "<c r=\"B1\" t=\"d\"><v>10:10:10</v></c></row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml", "<worksheet " + ns + "><sheetData/></worksheet>"},
    };
}

// Worksheets(i) counts worksheets only, in workbook order, as in Excel; a
// save writes into the first worksheet and leaves the chart and macro sheets
// as they were, patching the package rather than writing it anew.
TEST_F(Files, WorksheetsCountWorksheetsOnlyAndSaveKeepsTheOthers)
{
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "transitional");
        TempDir dir;
        std::string file = dir / "kinds.xlsx";
        Entries parts = SheetsOfEveryKind(strict);
        testutil::WriteBytes(file, MakeZip(parts, dir));

        auto book = ExcelApp->Workbooks().Open(file);
        ASSERT_EQ(book.WorkSheets().Count(), 2);
        EXPECT_EQ(book.WorkSheets(1).Name(), "Data");
        EXPECT_EQ(book.WorkSheets(2).Name(), "More");
        EXPECT_EQ(book.WorkSheets(2).Index(), 2);
        EXPECT_THROW(book.WorkSheets(3), xl::Error);
        EXPECT_EQ(book.WorkSheets(1).Cells(1, 1).Value(), Value::Text("Number"));
        EXPECT_NEAR(book.WorkSheets(1).Cells(1, 2).Value().number, (10 * 3600 + 10 * 60 + 10) / 86400.0, 1e-9);
        book.WorkSheets(1).Cells(1, 1).SetValue("4951234567");
        book.Save();
        book.Close();

        auto back = xl::xlsx::Read(testutil::ReadBytes(file));
        ASSERT_EQ(back.sheets.size(), 4u);
        EXPECT_EQ(back.sheets[0].kind, xl::SheetKind::Chart);
        EXPECT_EQ(back.sheets[1].kind, xl::SheetKind::Worksheet);
        EXPECT_EQ(back.sheets[2].kind, xl::SheetKind::Macro);
        EXPECT_EQ(back.sheets[1].find(0, 0)->value, Value::Text("4951234567"));
        EXPECT_TRUE(back.sheets[0].cells.empty());
        // The chart and macro sheet parts are the very bytes they were.
        for (const char* part : {"xl/chartsheets/sheet1.xml", "xl/macrosheets/sheet1.xml"}) {
            std::string seen = testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                                             " && /usr/bin/python3 -c \"import zipfile,sys; "
                                             "sys.stdout.write(zipfile.ZipFile('kinds.xlsx').read('" + part + "').decode())\"");
            auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& e) { return e.first == part; });
            EXPECT_EQ(seen, it->second) << part;
        }
    }
}

// Packages whose spreadsheet elements carry a prefix (<x:sheetData>) are
// patched too, the new cells taking the same prefix.
TEST_F(Files, PrefixedSheetElementsArePatched)
{
    TempDir dir;
    std::string file = dir / "prefixed.xlsx";
    Entries parts = MinimalParts("");
    parts[3].second = "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                      "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>old</x:t></x:is></x:c>"
                      "<x:c r=\"B1\"><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    parts.push_back({"xl/keep.bin", "kept as it was"});
    parts.push_back({"[Content_Types].xml",
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                     "spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-"
                     "officedocument.spreadsheetml.worksheet+xml\"/></Types>"});
    testutil::WriteBytes(file, MakeZip(parts, dir));

    auto book = ExcelApp->Workbooks().Open(file);
    EXPECT_EQ(book.WorkSheets(1).Cells(1, 1).Value(), Value::Text("old"));
    book.WorkSheets(1).Cells(2, 1).SetValue("new");
    book.Save();
    book.Close();

    std::string seen = testutil::Run("cd " + testutil::Quote(dir.path().string()) +
                                     " && /usr/bin/python3 -c \"import zipfile, openpyxl; "
                                     "z = zipfile.ZipFile('prefixed.xlsx'); print(z.read('xl/keep.bin').decode()); "
                                     "ws = openpyxl.load_workbook('prefixed.xlsx').active; "
                                     "print(ws['A1'].value, ws['B1'].value, ws['A2'].value)\" 2>&1");
    EXPECT_EQ(seen, "kept as it was\nold 7 new\n");
}

}  // namespace
