// .ods: LibreOffice's own files read as LibreOffice shows them, hand-made odd
// cases, hostile archives, what we write read back by python3-odf, and an
// update in place that changes nothing but the written cells.

#include <gtest/gtest.h>

#include "FormatUtil.h"
#include "Ods.h"
#include "OdsElements.h"
#include "OdsTestSupport.h"
#include "UExcelUtil.h"
#include "ZipPackage.h"

namespace xl {
void PrintTo(const Value& v, std::ostream* os)
{
    *os << "kind " << int(v.kind) << " number " << v.number << " text \"" << v.text << "\"";
}
}  // namespace xl

namespace {

using namespace odstest;
using xl::ErrorKind;
using xl::Value;

// The value at an A1-style cell of a sheet, empty when there is none.
Value At(const xl::Sheet& sheet, std::int32_t row, std::int32_t col)
{
    const xl::Cell* c = sheet.find(row, col);
    return c ? c->value : Value{};
}

// ---------------------------------------------------------------- fixtures --

TEST(OdsRead, LibreOfficeFixtureGivesEverySheetAndValue)
{
    xl::Workbook wb = xl::ods::Read(Slurp(Fixture("mixed_lo.ods")));
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(wb.sheets[0].name, "Номера");
    EXPECT_EQ(wb.sheets[1].name, "Разное");
    EXPECT_EQ(wb.sheets[2].name, "Тексты");
    const auto& n = wb.sheets[0];
    struct Case {
        std::int32_t row, col;
        Value value;
    } cases[] = {
        {0, 0, Value::Text("№")},          {1, 2, Value::Number(123456)},   {2, 2, Value::Number(89161234567.0)},
        {3, 1, Value::Text("  Сидоров")},  {3, 2, Value::Text("  2345678")}, {3, 3, Value::Date(45366)},
        {4, 2, Value::Number(12.5)},       {5, 2, Value::Number(-42)},       {6, 0, Value{}},
        {8, 2, Value::Text("123-45-67")},  {11, 10, Value::Text("за краем")}, {13, 2, Value::Number(2345678)},
        {4, 1, Value{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(At(n, c.row, c.col), c.value) << xl::CellName(c.row, c.col);
    Value error = At(n, 9, 3);
    EXPECT_EQ(error.kind, xl::ValueKind::Error);
    EXPECT_EQ(error.text, "#DIV/0!");
    const auto& v = wb.sheets[1];
    EXPECT_EQ(At(v, 2, 0), Value::Number(1e20));
    EXPECT_EQ(At(v, 3, 0), Value::Number(1.5e-7));
    EXPECT_EQ(At(v, 8, 0), Value::Text("Привет, мир"));
    EXPECT_EQ(At(v, 6, 6), Value::Date(36525));
    EXPECT_EQ(At(v, 9, 9), Value::Text("J10"));
    EXPECT_EQ(wb.sheets[2].cells.size(), 300u);
    EXPECT_EQ(At(wb.sheets[2], 299, 0), Value::Text("Строка номер 300: съешь же ещё этих мягких французских булок"));
}

TEST(OdsRead, FiveThousandRowColumn)
{
    xl::Workbook wb = xl::ods::Read(Slurp(Fixture("column5000_lo.ods")));
    ASSERT_EQ(wb.sheets.size(), 1u);
    ASSERT_EQ(wb.sheets[0].cells.size(), 5000u);
    EXPECT_EQ(At(wb.sheets[0], 4999, 0), Value::Number(1000000 + 7 * 4999));
}

TEST(OdsRead, TellsOdsFromOtherZipsByItsMimetype)
{
    EXPECT_TRUE(xl::ods::LooksLikeOds(Slurp(Fixture("mixed_lo.ods"))));
    EXPECT_FALSE(xl::ods::LooksLikeOds(Slurp(Fixture("mixed_lo.xlsx"))));
    EXPECT_FALSE(xl::ods::LooksLikeOds(Slurp(Fixture("mixed_lo.xls"))));
    EXPECT_FALSE(xl::ods::LooksLikeOds(Pack({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}})));
    EXPECT_TRUE(xl::ods::LooksLikeOds(Pack({{"content.xml", "<x/>"}})));
}

// ---------------------------------------------------------- odd cases ----

struct OddCase {
    const char* name;
    std::string table;   // the rows of one table
    std::vector<std::tuple<std::int32_t, std::int32_t, Value>> cells;   // every cell read
};

std::string Table(const std::string& rows) { return "<table:table table:name=\"Лист1\">" + rows + "</table:table>"; }
std::string Cell(const std::string& attrs, const std::string& p = "")
{
    return "<table:table-cell " + attrs + ">" + p + "</table:table-cell>";
}
std::string Text(const std::string& s) { return Cell("office:value-type=\"string\"", "<text:p>" + s + "</text:p>"); }

class OdsOdd : public ::testing::TestWithParam<OddCase> {};

TEST_P(OdsOdd, ReadsAsLibreOfficeShowsIt)
{
    const OddCase& c = GetParam();
    xl::Workbook wb = xl::ods::Read(OdsOf(Table(c.table)));
    ASSERT_EQ(wb.sheets.size(), 1u);
    std::map<std::pair<std::int32_t, std::int32_t>, Value> got, want;
    for (const auto& [pos, cell] : wb.sheets[0].cells) got[pos] = cell.value;
    for (const auto& [r, col, v] : c.cells) want[{r, col}] = v;
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [pos, v] : want) EXPECT_EQ(got[pos], v) << xl::CellName(pos.first, pos.second);
}

const OddCase kOdd[] = {
    {"RepeatedRowRepeatsItsCells",
     "<table:table-row table:number-rows-repeated=\"3\">" + Text("x") + "</table:table-row>",
     {{0, 0, Value::Text("x")}, {1, 0, Value::Text("x")}, {2, 0, Value::Text("x")}}},
    {"RepeatedCellsAndBlankRunsMoveOn",
     "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
     "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>" +
         Cell("table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"7\"") + "</table:table-row>",
     {{1048570, 2, Value::Number(7)}, {1048570, 3, Value::Number(7)}}},
    {"CoveredCellsKeepTheirPlace",
     "<table:table-row>" + Cell("table:number-columns-spanned=\"2\" office:value-type=\"string\"", "<text:p>a</text:p>") +
         "<table:covered-table-cell/>" + Text("b") + "</table:table-row>",
     {{0, 0, Value::Text("a")}, {0, 2, Value::Text("b")}}},
    {"SpacesTabsLineBreaksAndParagraphs",
     "<table:table-row>" +
         Cell("office:value-type=\"string\"",
              "<text:p><text:s text:c=\"2\"/>a<text:s/>b<text:tab/>c<text:line-break/>d</text:p><text:p>e <text:span>f</text:span></text:p>") +
         "</table:table-row>",
     {{0, 0, Value::Text("  a b\tc\nd\ne f")}}},
    {"WhiteSpaceInParagraphsStaysAsLibreOfficeKeepsIt",
     "<table:table-row>" + Cell("office:value-type=\"string\"", "<text:p>\n   a   \n  b</text:p><text:p> c</text:p>") + "</table:table-row>",
     {{0, 0, Value::Text("\n   a   \n  b\n c")}}},
    {"ValueTypes",
     "<table:table-row>" + Cell("office:value-type=\"percentage\" office:value=\"0.25\"") +
         Cell("office:value-type=\"currency\" office:currency=\"RUB\" office:value=\"12.5\"") +
         Cell("office:value-type=\"time\" office:time-value=\"PT12H00M00S\"") +
         Cell("office:value-type=\"boolean\" office:boolean-value=\"true\"") +
         Cell("office:value-type=\"date\" office:date-value=\"2024-03-15T12:00:00\"") +
         Cell("office:value-type=\"string\" office:string-value=\"из атрибута\"", "<text:p>shown</text:p>") +
         Cell("", "<text:p>без типа</text:p>") + Cell("office:value-type=\"float\" office:value=\"x\"", "<text:p>1,5</text:p>") +
         "</table:table-row>",
     {{0, 0, Value::Number(0.25)}, {0, 1, Value::Number(12.5)}, {0, 2, Value::Date(0.5)}, {0, 3, Value::Bool(true)},
      {0, 4, Value::Date(45366.5)}, {0, 5, Value::Text("из атрибута")}, {0, 6, Value::Text("без типа")},
      {0, 7, Value::Text("1,5")}}},
    {"RowGroupsAndHeaderRowsAreRows",
     "<table:table-header-rows><table:table-row>" + Text("h") +
         "</table:table-row></table:table-header-rows><table:table-row-group><table:table-row>" + Text("g") +
         "</table:table-row></table:table-row-group>",
     {{0, 0, Value::Text("h")}, {1, 0, Value::Text("g")}}},
    {"CommentsPicturesAndInnerTablesAreNotText",
     "<table:table-row>" +
         Cell("office:value-type=\"string\"",
              "<office:annotation><dc:creator>я</dc:creator><text:p>заметка</text:p></office:annotation>"
              "<draw:frame><draw:text-box><text:p>рамка</text:p></draw:text-box></draw:frame><text:p>текст</text:p>") +
         "</table:table-row>",
     {{0, 0, Value::Text("текст")}}},
    {"ErrorResultOfAFormula",
     "<table:table-row>" +
         Cell("table:formula=\"of:=NA()\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"",
              "<text:p>#N/A</text:p>") +
         "</table:table-row>",
     {{0, 0, Value::ErrorCode(0x2A, "#N/A")}}},
    {"HugeSpaceCountIsHeldToACell",
     "<table:table-row>" + Cell("office:value-type=\"string\"", "<text:p>a<text:s text:c=\"99999999999\"/></text:p>") +
         "</table:table-row>",
     {{0, 0, Value::Text("a" + std::string(32767, ' '))}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OdsOdd, ::testing::ValuesIn(kOdd),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OdsRead, TablesInDocumentOrderAndEmptyTablesCount)
{
    xl::Workbook wb = xl::ods::Read(OdsOf("<table:table table:name=\"Б\"/>" + Table("<table:table-row>" + Text("x") + "</table:table-row>")));
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[0].name, "Б");
    EXPECT_TRUE(wb.sheets[0].cells.empty());
    EXPECT_EQ(wb.sheets[1].name, "Лист1");
}

// ------------------------------------------------------------ hostile ----

struct Hostile {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    const char* word;   // in the detail
};

std::vector<Hostile> HostileFiles()
{
    std::string bomb = std::string("<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">") +
                       std::string(40u << 20, ' ') + "</office:document-content>";
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i <= int(xl::zip::kMaxEntries); ++i) many.emplace_back("f" + std::to_string(i), "");
    std::string huge = "<table:table-row table:number-rows-repeated=\"1048576\">" +
                       Cell("table:number-columns-repeated=\"16\" office:value-type=\"float\" office:value=\"1\"") +
                       "</table:table-row>";
    return {
        {"EntityDeclarations",
         Pack({{"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"}}),
         ErrorKind::Damaged, "entities"},
        {"ZipBomb", Pack({{"mimetype", std::string(xl::ods::kMimetype)}, {"content.xml", bomb}}, true),
         ErrorKind::TooLarge, "compression ratio"},
        {"TooManyEntries", Pack(many), ErrorKind::TooLarge, "entries"},
        {"RepeatsBeyondTheCellLimit", OdsOf(Table(huge)), ErrorKind::TooLarge, "cells"},
        {"NoContent", Pack({{"mimetype", std::string(xl::ods::kMimetype)}}), ErrorKind::Damaged, "content.xml"},
        {"BrokenXml", OdsOf("<table:table><table:table-row>"), ErrorKind::Damaged, "content.xml"},
        {"NoTable", OdsOf(""), ErrorKind::NotAWorkbook, "table"},
        {"NotAZip", "PK\3\4 and nothing more", ErrorKind::Damaged, "zip"},
    };
}

TEST(OdsRead, HostileFilesAreRefusedByKind)
{
    for (const auto& h : HostileFiles()) {
        try {
            xl::ods::Read(h.bytes);
            ADD_FAILURE() << h.name << " was read";
        } catch (const xl::Error& e) {
            EXPECT_EQ(e.kind(), h.kind) << h.name << ": " << e.detail();
            EXPECT_NE(e.detail().find(h.word), std::string::npos) << h.name << ": " << e.detail();
        }
    }
}

// ------------------------------------------------------------ writing ----

TEST(OdsElements, CellsAsLibreOfficeWritesThem)
{
    struct Case {
        Value value;
        std::int64_t repeat;
        const char* xml;
    } cases[] = {
        {Value::Number(42), 1,
         "<table:table-cell office:value-type=\"float\" office:value=\"42\" calcext:value-type=\"float\"><text:p>42</text:p></table:table-cell>"},
        {Value::Text("  a  b"), 1,
         "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p><text:s text:c=\"2\"/>a <text:s/>b</text:p></table:table-cell>"},
        {Value::Text("x\ny<&"), 1,
         "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>x</text:p><text:p>y&lt;&amp;</text:p></table:table-cell>"},
        {Value{}, 3, "<table:table-cell table:number-columns-repeated=\"3\"/>"},
        {Value::Date(45366), 1,
         "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"2024-03-15\" calcext:value-type=\"date\"><text:p>2024-03-15</text:p></table:table-cell>"},
    };
    for (const auto& c : cases) {
        std::string out;
        xl::Cell cell{c.value, {}, {}};
        xl::ods::WriteCell(out, c.value.kind == xl::ValueKind::Empty ? nullptr : &cell, c.repeat);
        EXPECT_EQ(out, c.xml);
    }
}

xl::Workbook SampleBook()
{
    xl::Workbook wb;
    xl::Sheet s{"Список", {}};
    s.cells[{0, 0}].value = Value::Text("1234567");
    s.cells[{0, 1}].value = Value::Text("соответствие не найдено");
    s.cells[{1, 0}].value = Value::Number(12.5);
    s.cells[{1, 1}].value = Value::Bool(true);
    s.cells[{2, 0}].value = Value::Date(45366);
    s.cells[{2, 1}].value = Value::Text(" \tпробелы  и\nстроки ");
    s.cells[{5, 3}].value = Value::ErrorCode(0x07, "#DIV/0!");
    wb.sheets.push_back(s);
    wb.sheets.push_back(xl::Sheet{"Пустой", {}});
    return wb;
}

TEST(OdsWrite, ReadsBackAsWrittenAndPacksTheMimetypeFirstAndStored)
{
    TempDir dir;
    xl::Workbook wb = SampleBook();
    xl::ods::Write(wb, dir.File("new.ods"));
    xl::Workbook back = xl::ods::Read(Slurp(dir.File("new.ods")));
    ASSERT_EQ(back.sheets.size(), 2u);
    EXPECT_EQ(back.sheets[0].name, "Список");
    EXPECT_EQ(back.sheets[1].name, "Пустой");
    for (const auto& [pos, cell] : wb.sheets[0].cells)
        EXPECT_EQ(At(back.sheets[0], pos.first, pos.second), cell.value) << xl::CellName(pos.first, pos.second);
    EXPECT_EQ(back.sheets[0].cells.size(), wb.sheets[0].cells.size());

    auto entries = Unpack(dir.File("new.ods"));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_TRUE(entries[0].stored);
    EXPECT_EQ(entries[0].data, xl::ods::kMimetype);
    std::set<std::string> names;
    for (const auto& e : entries) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml"}));
}

TEST(OdsWrite, PythonOdfReadsWhatWeWrite)
{
    TempDir dir;
    xl::ods::Write(SampleBook(), dir.File("new.ods"));
    int status = 0;
    std::string dump = odstest::Run("/usr/bin/python3 " + Quote(ODF_DUMP) + " " + Quote(dir.File("new.ods")) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << dump;
    EXPECT_EQ(dump,
              "Список\t1\t1\tstring\t1234567\n"
              "Список\t1\t2\tstring\tсоответствие не найдено\n"
              "Список\t2\t1\tfloat\t12.5\n"
              "Список\t2\t2\tboolean\ttrue\n"
              "Список\t3\t1\tdate\t2024-03-15\n"
              "Список\t3\t2\tstring\t \\tпробелы  и\\nстроки \n"
              "Список\t6\t4\tstring\t#DIV/0!\n");
}

TEST(OdsWrite, UnwritableFolderFailsAndLeavesNothing)
{
    try {
        xl::ods::Write(SampleBook(), "/nonexistent-folder/new.ods");
        ADD_FAILURE() << "written";
    } catch (const xl::Error& e) {
        EXPECT_NE(std::string(e.what()).find("nonexistent-folder"), std::string::npos) << e.what();
    }
}

// ------------------------------------------------------ update in place --

// Writes the columns A and B of rows 1..rows as the save does.
void WriteAB(xl::Workbook& wb, int rows)
{
    for (int r = 0; r < rows; ++r) {
        wb.sheets[0].cells[{r, 0}] = xl::Cell{Value::Text(std::to_string(1234500 + r)), {}, {}};
        wb.sheets[0].cells[{r, 1}] = xl::Cell{Value::Text("8916" + std::to_string(1000000 + r)), {}, {}};
    }
}

// The text of content.xml from the second table on.
std::string AfterFirstTable(const std::string& content)
{
    std::size_t first = content.find("<table:table ");
    std::size_t end = content.find("</table:table>", first);
    return content.substr(end);
}

TEST(OdsUpdate, ChangesNothingButTheWrittenCells)
{
    TempDir dir;
    std::string path = dir.File("update.ods");
    std::string bytes = Slurp(Fixture("update_lo.ods"));
    Spit(path, bytes);
    xl::ods::Original original;
    xl::Workbook wb = xl::ods::Read(bytes, &original);
    xl::Workbook want = wb;
    WriteAB(wb, 50);   // 30 rows of data, a gap, G40, A46, and rows beyond
    WriteAB(want, 50);
    ASSERT_TRUE(xl::ods::WriteOver(original, wb, path));

    xl::Workbook back = xl::ods::Read(Slurp(path));
    ASSERT_EQ(back.sheets.size(), want.sheets.size());
    for (std::size_t i = 0; i < want.sheets.size(); ++i) {
        EXPECT_EQ(back.sheets[i].name, want.sheets[i].name);
        EXPECT_EQ(back.sheets[i].cells.size(), want.sheets[i].cells.size()) << want.sheets[i].name;
        for (const auto& [pos, cell] : want.sheets[i].cells)
            EXPECT_EQ(At(back.sheets[i], pos.first, pos.second), cell.value) << want.sheets[i].name << " " << xl::CellName(pos.first, pos.second);
    }

    auto before = Unpack(Fixture("update_lo.ods"));
    auto after = Unpack(path);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].name, after[i].name);
        EXPECT_EQ(before[i].stored, after[i].stored) << before[i].name;
        if (before[i].name == "content.xml") {
            EXPECT_EQ(AfterFirstTable(before[i].data), AfterFirstTable(after[i].data));
            EXPECT_EQ(before[i].data.substr(0, before[i].data.find("<table:table ")),
                      after[i].data.substr(0, after[i].data.find("<table:table ")));
        } else {
            EXPECT_EQ(before[i].data, after[i].data) << before[i].name;
        }
    }
}

TEST(OdsUpdate, SplitsRepeatedRowsAndCellsAroundAWrittenCell)
{
    std::string table = Table(
        "<table:table-column table:number-columns-repeated=\"4\"/>"
        "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"5\">"
        "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"3\" office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"1021\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048571\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>");
    TempDir dir;
    std::string path = dir.File("r.ods");
    std::string bytes = OdsOf(table);
    Spit(path, bytes);
    xl::ods::Original original;
    xl::Workbook wb = xl::ods::Read(bytes, &original);
    ASSERT_EQ(wb.sheets[0].cells.size(), 15u);
    wb.sheets[0].cells[{2, 1}].value = Value::Text("середина");
    wb.sheets[0].cells[{7, 0}].value = Value::Text("ниже");
    wb.sheets[0].cells.erase({4, 2});
    ASSERT_TRUE(xl::ods::WriteOver(original, wb, path));
    xl::Workbook back = xl::ods::Read(Slurp(path));
    EXPECT_EQ(back.sheets[0].cells, wb.sheets[0].cells);
    std::string content;
    for (const auto& e : Unpack(path))
        if (e.name == "content.xml") content = e.data;
    // The written cell keeps its style; the runs around it keep theirs.
    EXPECT_NE(content.find("<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\" calcext:value-type=\"string\"><text:p>середина</text:p>"),
              std::string::npos) << content;
    EXPECT_NE(content.find("<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"2\">"), std::string::npos);
    EXPECT_NE(content.find("<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"1024\"/>"
                           "</table:table-row><table:table-row><table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">"
                           "<text:p>ниже</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"1023\"/></table:table-row>"
                           "<table:table-row table:number-rows-repeated=\"1048568\">"),
              std::string::npos) << content;
}

TEST(OdsUpdate, DeclinesWhatItCannotPatchAndTouchesNothing)
{
    TempDir dir;
    std::string path = dir.File("d.ods");
    std::string bytes = Slurp(Fixture("update_lo.ods"));
    Spit(path, bytes);
    xl::ods::Original original;
    xl::Workbook wb = xl::ods::Read(bytes, &original);
    struct Case {
        const char* name;
        void (*change)(xl::Workbook&);
    } cases[] = {
        {"a sheet added", [](xl::Workbook& w) { w.sheets.push_back(xl::Sheet{"Новый", {}}); }},
        {"a sheet renamed", [](xl::Workbook& w) { w.sheets[0].name = "Другое"; }},
        {"the second sheet written", [](xl::Workbook& w) { w.sheets[1].cells[{0, 0}].value = Value::Text("x"); }},
        {"a date written", [](xl::Workbook& w) { w.sheets[0].cells[{0, 0}].value = Value::Date(45000); }},
    };
    for (const auto& c : cases) {
        xl::Workbook changed = wb;
        c.change(changed);
        EXPECT_FALSE(xl::ods::WriteOver(original, changed, path)) << c.name;
        EXPECT_EQ(Slurp(path), bytes) << c.name;
    }
}

}  // namespace

// ------------------------------------------------------- object model ----

namespace {

TEST(OdsAndCsvInTheObjectModel, OpenedByContentOrNameAndSavedInPlace)
{
    TempDir dir;
    std::string ods = dir.File("book.ods"), csv = dir.File("list.csv");
    Spit(ods, Slurp(Fixture("update_lo.ods")));
    Spit(csv, Slurp(Fixture("update_lo_semicolon_cp1251.csv")));
    TExcelUClass().ConnectExcel("Excel.Application");
    for (const std::string& file : {ods, csv}) {
        auto book = ExcelApp->Workbooks().Open(file);
        EXPECT_EQ(book.FileFormat(), file == ods ? xl::Format::Ods : xl::Format::Csv);
        book.WorkSheets(1).Cells(1, 1).SetValue("1234567");
        book.WorkSheets(1).Cells(100, 2).SetValue("соответствие не найдено");
        book.Save();
        book.Close();
        auto again = ExcelApp->Workbooks().Open(file);
        EXPECT_EQ(again.WorkSheets(1).Cells(1, 1).Value(), Value::Text("1234567")) << file;
        EXPECT_EQ(again.WorkSheets(1).Cells(100, 2).Value(), Value::Text("соответствие не найдено")) << file;
        EXPECT_EQ(again.WorkSheets().Count(), file == ods ? 3 : 1);
        EXPECT_EQ(xl::CellText(again.WorkSheets(1).Cells(2, 1).Value()), "1001") << file;
        again.Close();
    }
    // The CSV kept its encoding: windows-1251 bytes for the Cyrillic text.
    EXPECT_NE(Slurp(csv).find("\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5"), std::string::npos);
    // A text that merely looks like CSV is a workbook only under a .csv name.
    Spit(dir.File("text.xls"), "1;2\n3;4\n");
    EXPECT_THROW(ExcelApp->Workbooks().Open(dir.File("text.xls")), xl::Error);
    ExcelApp->Quit();
    ExcelApp.reset();
}

}  // namespace
