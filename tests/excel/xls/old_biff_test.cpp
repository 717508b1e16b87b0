// Workbooks older than Excel 97 (BIFF2 to BIFF7), the workbook stream under
// its old names, and the small departures from the format that real files
// make and every other reader forgives.  Fixtures are built here, record by
// record; files of the shared corpus are read where they are.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "xls/Cfb.h"
#include "xls/Xls.h"

namespace {

namespace fs = std::filesystem;
using xl::Value;

std::string Le(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

std::string Rec(std::uint16_t id, const std::string& body) { return Le(id, 2) + Le(body.size(), 2) + body; }

Value At(const xl::Sheet& s, int row, int col)
{
    const xl::Cell* c = s.find(row, col);
    return c ? c->value : Value::Empty();
}

// A version 3 compound file whose parts lie in the order given: the part
// named last ends the file, and `cut` bytes are taken off its end.  Parts:
// 'F' allocation table, 'D' directory, 'S' the stream in regular sectors,
// 'M' the stream in the mini stream (its mini allocation table comes first).
std::string Compound(const std::string& streamName, const std::string& data, const std::string& order, std::size_t cut = 0)
{
    constexpr std::size_t ss = 512;
    const bool mini = order.find('M') != std::string::npos;
    auto sectorsFor = [](std::size_t bytes) { return std::max<std::size_t>(1, (bytes + ss - 1) / ss); };
    std::string miniStream = data;
    miniStream.resize((data.size() + 63) / 64 * 64, '\0');
    std::string miniFat;
    for (std::size_t i = 0; i < miniStream.size() / 64; ++i)
        miniFat += Le(i + 1 < miniStream.size() / 64 ? i + 1 : 0xFFFFFFFE, 4);
    miniFat.resize(ss, '\xFF');

    // Sector numbers of each part.
    std::vector<std::uint32_t> fat;
    std::uint32_t fatAt = 0, dirAt = 0, streamAt = 0, miniFatAt = 0, miniAt = 0;
    auto chain = [&](std::size_t count) {
        const std::uint32_t first = std::uint32_t(fat.size());
        for (std::size_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + std::uint32_t(i) + 1 : 0xFFFFFFFE);
        return first;
    };
    for (char part : order) {
        if (part == 'F') {
            fatAt = std::uint32_t(fat.size());
            fat.push_back(0xFFFFFFFD);
        } else if (part == 'D') {
            dirAt = chain(1);
        } else if (part == 'S') {
            streamAt = chain(sectorsFor(data.size()));
        } else if (part == 'M') {
            miniFatAt = chain(1);
            miniAt = chain(sectorsFor(miniStream.size()));
        }
    }
    std::string fatBytes;
    for (std::uint32_t v : fat)
        fatBytes += Le(v, 4);
    fatBytes.resize(ss, '\xFF');

    std::string dir(ss, '\0');
    auto entry = [&](std::size_t i, const std::u16string& n, int type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        std::string e;
        for (char16_t c : n)
            e += Le(c, 2);
        e.resize(0x40, '\0');
        e += Le(2 * (n.size() + 1), 2) + char(type) + char(1) + Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(child, 4);
        e.resize(0x74, '\0');
        e += Le(start, 4) + Le(size, 4);
        e.resize(128, '\0');
        dir.replace(i * 128, 128, e);
    };
    entry(0, u"Root Entry", 5, 1, mini ? miniAt : 0xFFFFFFFE, mini ? std::uint32_t(miniStream.size()) : 0);
    entry(1, std::u16string(streamName.begin(), streamName.end()), 2, 0xFFFFFFFF, mini ? 0 : streamAt,
          std::uint32_t(data.size()));

    std::string header(ss, '\0');
    std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.replace(0x18, 8, Le(0x3E, 2) + Le(3, 2) + Le(0xFFFE, 2) + Le(9, 2));
    header.replace(0x20, 2, Le(6, 2));
    header.replace(0x2C, 4, Le(1, 4));
    header.replace(0x30, 4, Le(dirAt, 4));
    header.replace(0x38, 4, Le(4096, 4));
    header.replace(0x3C, 8, Le(mini ? miniFatAt : 0xFFFFFFFE, 4) + Le(mini ? 1 : 0, 4));
    header.replace(0x44, 8, Le(0xFFFFFFFE, 4) + Le(0, 4));
    for (std::size_t i = 0; i < 109; ++i)
        header.replace(0x4C + 4 * i, 4, Le(i == 0 ? fatAt : 0xFFFFFFFF, 4));

    std::string file = header;
    auto pad = [&](std::string s, std::size_t sectors) {
        s.resize(sectors * ss, '\0');
        return s;
    };
    for (char part : order) {
        if (part == 'F')
            file += fatBytes;
        else if (part == 'D')
            file += dir;
        else if (part == 'S')
            file += pad(data, sectorsFor(data.size()));
        else if (part == 'M')
            file += miniFat + pad(miniStream, sectorsFor(miniStream.size()));
    }
    file.resize(file.size() - cut);
    return file;
}

// A compound file laid out as writers do: a stream under 4096 bytes lives
// in the mini stream.
std::string Compound(const std::string& streamName, const std::string& data)
{
    return Compound(streamName, data, data.size() < 4096 ? "FDM" : "FDS");
}

// ---- The compound file -----------------------------------------------------

// Writers that don't pad the file end it inside its last sector.  While
// every stream is whole the file reads; a stream cut short is damage.
TEST(OldXlsContainer, LastSectorShorterThanAFullSector)
{
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    std::string small = data.substr(0, 1000);

    struct Case {
        const char* what;
        std::string file;
        std::string stream;   // empty: the read must fail as damaged
    };
    const Case cases[] = {
        {"stream last, cut after its data", Compound("Workbook", data, "FDS", 512 - 5000 % 512), data},
        {"stream last, cut inside its data", Compound("Workbook", data, "FDS", 512 - 5000 % 512 + 1), ""},
        {"mini stream last, cut after the small stream", Compound("Workbook", small, "FDM", 512 - 1000 % 512), small},
        {"mini stream last, cut inside the small stream", Compound("Workbook", small, "FDM", 512 - 1000 % 512 + 1), ""},
        {"allocation table last, cut after its entries", Compound("Workbook", data, "DSF", 512 - 4 * 12), data},
    };
    for (const Case& c : cases) {
        if (c.stream.empty()) {
            try {
                xl::xls::cfb::ReadStream(c.file, {"Workbook"});
                ADD_FAILURE() << c.what << ": read without error";
            } catch (const xl::Error& e) {
                EXPECT_EQ(e.kind(), xl::ErrorKind::Damaged) << c.what << ": " << e.what();
            }
            continue;
        }
        const auto back = xl::xls::cfb::ReadStream(c.file, {"Workbook"});
        ASSERT_TRUE(back) << c.what;
        EXPECT_TRUE(*back == c.stream) << c.what;
    }
}

// ---- Workbooks of every BIFF version ---------------------------------------

// One record form per version: BIFF2 cells carry three attribute bytes
// (the first holds the XF index), later ones an XF index; texts are byte
// strings before BIFF8, UTF-16 (or compressed) strings in BIFF8.
struct Biff {
    int v;   // 2, 3, 4, 5 or 8

    std::string Bof(int type) const
    {
        switch (v) {
        case 2: return Rec(0x0009, Le(0x0007, 2) + Le(type, 2));
        case 3: return Rec(0x0209, Le(0, 2) + Le(type, 2) + Le(0, 2));
        case 4: return Rec(0x0409, Le(0, 2) + Le(type, 2) + Le(0, 2));
        case 5: return Rec(0x0809, Le(0x0500, 2) + Le(type, 2) + Le(0, 4));
        default: return Rec(0x0809, Le(0x0600, 2) + Le(type, 2) + std::string(12, '\0'));
        }
    }
    std::string Cell(int row, int col, int xf) const
    {
        return Le(row, 2) + Le(col, 2) + (v == 2 ? Le(xf, 1) + Le(0, 2) : Le(xf, 2));
    }
    // A text as the version stores it, its length field `lenBytes` wide.
    std::string Text(const std::string& cp1251, const std::u16string& utf16, int lenBytes) const
    {
        if (v < 8)
            return Le(cp1251.size(), lenBytes) + cp1251;
        std::string chars;
        for (char16_t c : utf16)
            chars += Le(c, 2);
        return Le(utf16.size(), lenBytes) + "\x01" + chars;
    }
    // `id` counts only from BIFF5 on; before, formats are numbered in order.
    std::string Format(int id, const std::string& code) const
    {
        switch (v) {
        case 2:
        case 3: return Rec(0x001E, Le(code.size(), 1) + code);
        case 4: return Rec(0x041E, Le(0, 2) + Le(code.size(), 1) + code);
        case 5: return Rec(0x041E, Le(id, 2) + Le(code.size(), 1) + code);
        default: return Rec(0x041E, Le(id, 2) + Text(code, std::u16string(code.begin(), code.end()), 2));
        }
    }
    std::string Xf(int format) const
    {
        switch (v) {
        case 2: return Rec(0x0043, Le(0, 2) + Le(format, 1) + Le(0, 1));
        case 3: return Rec(0x0243, Le(0, 1) + Le(format, 1) + std::string(10, '\0'));
        case 4: return Rec(0x0443, Le(0, 1) + Le(format, 1) + std::string(10, '\0'));
        case 5: return Rec(0x00E0, Le(0, 2) + Le(format, 2) + std::string(12, '\0'));
        default: return Rec(0x00E0, Le(0, 2) + Le(format, 2) + std::string(16, '\0'));
        }
    }
    std::string Label(int row, int col, const std::string& cp1251, const std::u16string& utf16) const
    {
        return Rec(v == 2 ? 0x0004 : 0x0204, Cell(row, col, 0) + Text(cp1251, utf16, v == 2 ? 1 : 2));
    }
    std::string Number(int row, int col, int xf, double d) const
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return Rec(v == 2 ? 0x0003 : 0x0203, Cell(row, col, xf) + Le(bits, 8));
    }
    std::string BoolErr(int row, int col, int value, bool error) const
    {
        return Rec(v == 2 ? 0x0005 : 0x0205, Cell(row, col, 0) + Le(value, 1) + Le(error, 1));
    }
    std::string Formula(int row, int col, const std::string& result) const
    {
        switch (v) {
        case 2: return Rec(0x0006, Cell(row, col, 0) + result + Le(0, 1) + Le(0, 1));
        case 3: return Rec(0x0206, Cell(row, col, 0) + result + Le(0, 2) + Le(0, 2));
        case 4: return Rec(0x0406, Cell(row, col, 0) + result + Le(0, 2) + Le(0, 2));
        default: return Rec(0x0006, Cell(row, col, 0) + result + Le(0, 2) + Le(0, 4) + Le(0, 2));
        }
    }
    std::string String(const std::string& cp1251, const std::u16string& utf16) const
    {
        return Rec(v == 2 ? 0x0007 : 0x0207, Text(cp1251, utf16, v == 2 ? 1 : 2));
    }
    std::string CodePage1251() const { return v == 8 ? "" : Rec(0x0042, Le(1251, 2)); }

    // Globals: code page, a date format and the XFs that use it.
    std::string Styles() const
    {
        if (v < 5)
            return CodePage1251() + Format(0, "General") + Format(1, "DD.MM.YYYY") + Xf(0) + Xf(1);
        return CodePage1251() + Format(164, "DD.MM.YYYY") + Xf(0) + Xf(164);
    }
};

// The same cells in every version's record forms.
std::string Cells(const Biff& b)
{
    const std::string stringResult("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
    const std::string div0("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8);
    return b.Label(0, 0, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет") + b.Number(0, 1, 0, 2345678) +
           b.Number(1, 0, 1, 45000) + b.BoolErr(1, 1, 1, false) + b.BoolErr(1, 2, 0x2A, true) +
           b.Formula(2, 0, stringResult) + b.String("\xE8\xF2\xEE\xE3", u"итог") +
           b.Formula(2, 1, Le(0x400A000000000000ull, 8)) + b.Formula(2, 2, div0);
}

// Globals, then one substream per sheet: (BOUNDSHEET type, substream).
std::string WorkbookStream(const Biff& b, const std::string& globals,
                           const std::vector<std::tuple<std::string, int, std::string>>& sheets)
{
    auto boundSheet = [&](std::uint32_t offset, const std::string& name, int type) {
        const std::string head = Le(offset, 4) + Le(0, 1) + Le(type, 1);
        return Rec(0x0085, head + (b.v == 5 ? Le(name.size(), 1) + name : Le(name.size(), 1) + '\0' + name));
    };
    std::size_t globalsSize = b.Bof(0x0005).size() + globals.size() + 4;
    for (const auto& [name, type, body] : sheets)
        globalsSize += boundSheet(0, name, type).size();
    std::string stream = b.Bof(0x0005) + globals;
    std::size_t at = globalsSize;
    for (const auto& [name, type, body] : sheets) {
        stream += boundSheet(std::uint32_t(at), name, type);
        at += body.size();
    }
    stream += Rec(0x000A, "");
    for (const auto& sheet : sheets)
        stream += std::get<2>(sheet);
    return stream;
}

std::string Substream(const Biff& b, int bofType, const std::string& records)
{
    return b.Bof(bofType) + records + Rec(0x000A, "");
}

// A file of that version holding `cells` in its (first) worksheet: a bare
// stream for BIFF2 to BIFF4, a compound file for BIFF5 and BIFF8.
std::string File(const Biff& b, const std::string& cells, const std::string& streamName = "")
{
    if (b.v < 5)
        return Substream(b, 0x0010, b.Styles() + cells);
    const std::string stream = WorkbookStream(b, b.Styles(), {{"Sheet1", 0, Substream(b, 0x0010, cells)}});
    return Compound(streamName.empty() ? (b.v == 5 ? "Book" : "Workbook") : streamName, stream);
}

TEST(OldXls, EveryVersionReadsTheSameCells)
{
    for (int v : {2, 3, 4, 5, 8}) {
        const Biff b{v};
        const std::string file = File(b, Cells(b));
        ASSERT_TRUE(xl::xls::LooksLikeXls(file)) << "BIFF" << v;
        const xl::Workbook wb = xl::xls::Read(file);
        ASSERT_EQ(wb.sheets.size(), 1u) << "BIFF" << v;
        const xl::Sheet& s = wb.sheets[0];
        EXPECT_EQ(s.kind, xl::SheetKind::Worksheet);
        struct Expect {
            int row, col;
            Value value;
        };
        const Expect cases[] = {
            {0, 0, Value::Text("Привет")},
            {0, 1, Value::Number(2345678)},
            {1, 0, Value::Date(45000)},
            {1, 1, Value::Bool(true)},
            {1, 2, Value::ErrorCode(0x2A, "#N/A")},
            {2, 0, Value::Text("итог")},
            {2, 1, Value::Number(3.25)},
            {2, 2, Value::ErrorCode(0x07, "#DIV/0!")},
        };
        for (const Expect& e : cases)
            EXPECT_EQ(At(s, e.row, e.col), e.value) << "BIFF" << v << " " << e.row << "," << e.col;
        EXPECT_EQ(s.find(1, 0)->numFormat, "DD.MM.YYYY") << "BIFF" << v;
    }
}

// Excel 97 names the stream "Workbook", Excel 5.0/95 "Book"; other writers
// use either name, in either case, for either version: the BOF decides.
TEST(OldXls, WorkbookStreamOfEitherNameReadsByItsVersion)
{
    for (int v : {5, 8})
        for (const char* name : {"Workbook", "Book", "BOOK", "WORKBOOK"}) {
            const Biff b{v};
            const xl::Workbook wb = xl::xls::Read(File(b, b.Label(0, 0, "ok", u"ok"), name));
            EXPECT_EQ(At(wb.sheets.at(0), 0, 0), Value::Text("ok")) << "BIFF" << v << " in " << name;
        }
}

// Chart, macro and dialog sheets are kept with their kind; a VBA module is
// no sheet.  BIFF5 sheet names are byte strings in the workbook's code page.
TEST(OldXls, SheetKindsFromBoundSheetAndWsBool)
{
    for (int v : {5, 8}) {
        const Biff b{v};
        const std::string dialogFlag = Rec(0x0081, Le(0x04D1, 2));
        const std::string stream = WorkbookStream(b, b.Styles(),
                                                  {{"Data", 0, Substream(b, 0x0010, b.Number(0, 0, 0, 1))},
                                                   {"Chart1", 2, Substream(b, 0x0020, "")},
                                                   {"Macro1", 1, Substream(b, 0x0040, "")},
                                                   {"Dialog1", 0, Substream(b, 0x0010, dialogFlag)},
                                                   {"Module1", 6, Substream(b, 0x0006, "")},
                                                   {"\xCB\xE8\xF1\xF2", 0, Substream(b, 0x0010, "")}});
        const xl::Workbook wb = xl::xls::Read(Compound("Workbook", stream));
        ASSERT_EQ(wb.sheets.size(), 5u) << "BIFF" << v;
        const std::pair<const char*, xl::SheetKind> expected[] = {
            {"Data", xl::SheetKind::Worksheet},   {"Chart1", xl::SheetKind::Chart},
            {"Macro1", xl::SheetKind::Macro},     {"Dialog1", xl::SheetKind::Dialog},
            {v == 5 ? "Лист" : "Ëèñò", xl::SheetKind::Worksheet},
        };
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(wb.sheets[i].name, expected[i].first) << "BIFF" << v;
            EXPECT_EQ(wb.sheets[i].kind, expected[i].second) << "BIFF" << v << " " << expected[i].first;
        }
        EXPECT_EQ(At(wb.sheets[0], 0, 0), Value::Number(1));
    }
}

// BIFF2 cells name their XF in the attribute bytes (63: the last IXFE
// record); files without XF records name the number format there instead.
TEST(OldXls, Biff2CellAttributes)
{
    const Biff b{2};
    auto number = [](int xf, int format) {
        return Rec(0x0003, Le(0, 2) + Le(0, 2) + Le(xf, 1) + Le(format, 1) + Le(0, 1) + Le(0x40E5F3C000000000ull, 8));
    };
    const std::string formats = b.Format(0, "General") + b.Format(1, "DD.MM.YYYY");
    struct Case {
        const char* what;
        std::string records;
        bool date;
    };
    const Case cases[] = {
        {"XF index", formats + b.Xf(0) + b.Xf(1) + number(1, 0), true},
        {"IXFE record", formats + b.Xf(0) + b.Xf(1) + Rec(0x0044, Le(1, 2)) + number(63, 0), true},
        {"no XF records: the format index", formats + number(0, 1), true},
        {"no XF records: General", formats + number(0, 0), false},
    };
    for (const Case& c : cases) {
        const xl::Workbook wb = xl::xls::Read(Substream(b, 0x0010, c.records));
        EXPECT_EQ(At(wb.sheets.at(0), 0, 0), c.date ? Value::Date(44958) : Value::Number(44958)) << c.what;
    }
}

// Departures from the format that real files make and every other reader
// forgives.
TEST(OldXls, TolerancesOfRealFiles)
{
    const Biff b{8};
    const std::string number = Rec(0x0203, b.Cell(0, 1, 0) + Le(0x40E5F3C000000000ull, 8));   // 44958 in XF 0
    auto withFormat = [&](const std::string& format) {
        const std::string stream = WorkbookStream(b, format + b.Xf(164), {{"Sheet1", 0, Substream(b, 0x0010, number)}});
        return Compound("Workbook", stream);
    };
    struct Case {
        const char* what;
        std::string file;
        int row, col;
        Value value;
        const char* numFormat;
    };
    const Case cases[] = {
        {"LABEL with no characters and no options byte", File(b, Rec(0x0204, b.Cell(0, 0, 0) + Le(0, 2))), 0, 0,
         Value::Text(""), ""},
        {"FORMAT one character short of its count",
         withFormat(Rec(0x041E, Le(164, 2) + Le(10, 2) + std::string("\0DD.MM.YYY", 10))), 0, 1, Value::Date(44958),
         "DD.MM.YYY"},
        {"FORMAT with no characters and stray option bits",
         withFormat(Rec(0x041E, Le(164, 2) + Le(0, 2) + std::string("\x3A" "0.00", 5))), 0, 1, Value::Number(44958), ""},
        {"FORMULA under the BIFF4 id", File(b, Rec(0x0406, b.Cell(0, 0, 0) + Le(0x400A000000000000ull, 8) + Le(0, 8))), 0, 0,
         Value::Number(3.25), ""},
    };
    for (const Case& c : cases) {
        const xl::Workbook wb = xl::xls::Read(c.file);
        EXPECT_EQ(At(wb.sheets.at(0), c.row, c.col), c.value) << c.what;
        if (const xl::Cell* cell = wb.sheets.at(0).find(c.row, c.col)) {
            EXPECT_EQ(cell->numFormat, c.numFormat) << c.what;
        }
    }
}

TEST(OldXls, RefusalsSayWhy)
{
    const Biff b4{4}, b5{5};
    struct Case {
        const char* what;
        std::string file;
        xl::ErrorKind kind;
    };
    const Case cases[] = {
        {"Excel 4.0 workbook of several sheets", Substream(b4, 0x0100, ""), xl::ErrorKind::UnsupportedVersion},
        {"BIFF5 with a password",
         Compound("Book", WorkbookStream(b5, Rec(0x002F, Le(0, 2)) + b5.Styles(), {{"Sheet1", 0, Substream(b5, 0x0010, "")}})),
         xl::ErrorKind::PasswordProtected},
        {"BIFF4 worksheet without EOF", b4.Bof(0x0010) + b4.Styles(), xl::ErrorKind::Damaged},
        // A password-protected .xlsx whose encrypted stream is shorter than
        // its directory entry says (ExtenXLS writes such files).
        {"encrypted package cut short", Compound("EncryptedPackage", std::string(5000, 'x'), "FDS", 600),
         xl::ErrorKind::PasswordProtected},
    };
    for (const Case& c : cases) {
        try {
            xl::xls::Read(c.file);
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const xl::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }
}

// ---- Files of the shared corpus ---------------------------------------------

std::string CorpusFile(const std::string& path)
{
    std::ifstream in(fs::path(KALVERO_CORPUS) / "files/xls" / path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files that other programs made in every old version, and the departures
// of real files, with a cell each that only a right reading gets.
TEST(OldXls, CorpusFiles)
{
    if (!fs::exists(fs::path(KALVERO_CORPUS) / "files/xls"))
        GTEST_SKIP() << "no shared corpus at " << KALVERO_CORPUS;
    struct Case {
        const char* file;
        const char* sheet;
        int row, col;
        Value value;
    };
    const Case cases[] = {
        // Excel 2.x, 3.0 and 4.0 worksheets: a formula's text result.
        {"SheetJS+test_files/crlf/CRLFX5_2.XLS", "Sheet1", 1, 1, Value::Text("abc\r\ndef")},
        {"SheetJS+test_files/crlf/CRLFX5_3.XLS", "Sheet1", 1, 1, Value::Text("abc\r\ndef")},
        {"SheetJS+test_files/crlf/CRLFX5_4.XLS", "Sheet1", 0, 1, Value::Text("abc\ndef")},
        {"apache+poi/test-data/spreadsheet/testEXCEL_3.xls", "Sheet1", 5, 2, Value::Number(376.2)},
        {"apache+poi/test-data/spreadsheet/testEXCEL_4.xls", "Sheet1", 1, 0,
         Value::Text("Examination, by Type and Size of Return  ")},
        // Excel 5.0/95: byte strings in code pages 1251 and 1252, a Quattro
        // Pro file with a date, a file with no CODEPAGE record.
        {"SheetJS+test_files/biff5/numfmt_1_russian.xls", "Sheet1", 3, 1, Value::Text("1 234 567,89 р.")},
        {"SheetJS+test_files/biff5/merge_cells.xls", "Merge", 3, 0, Value::Text("… are merged separately")},
        {"apache+poi/test-data/spreadsheet/testEXCEL_5.xls", "Feuil1", 6, 4, Value::Number(1.55)},
        {"SheetJS+test_files/artifacts/quattro/write_57.xls", "A", 2, 2, Value::Date(41689)},
        {"apache+poi/test-data/spreadsheet/59074.xls", "MISSINGDATA", 0, 0, Value::Text("SYMBOL_RTS")},
        // Excel 97 records in a stream named "BOOK"; formulas under the
        // BIFF4 id; a FORMAT one character short of its count.
        {"apache+poi/test-data/spreadsheet/BOOK_in_capitals.xls", "301. exposures by cpty and agreement_301_NTTX_EXCEL.rpt",
         3, 1, Value::Text("335746476")},
        {"apache+poi/test-data/spreadsheet/WrongFormulaRecordType.xls", "Sheet 1 - Table 1 - Table 1 - T", 3, 2,
         Value::Date(39815)},
        {"apache+poi/test-data/spreadsheet/61045_govdocs1_626534.xls", "Sheet1", 7, 0, Value::Text(" YEAR")},
    };
    for (const Case& c : cases) {
        try {
            const xl::Workbook wb = xl::xls::Read(CorpusFile(c.file));
            ASSERT_FALSE(wb.sheets.empty()) << c.file;
            EXPECT_EQ(wb.sheets[0].name, c.sheet) << c.file;
            EXPECT_EQ(At(wb.sheets[0], c.row, c.col), c.value) << c.file;
        } catch (const xl::Error& e) {
            ADD_FAILURE() << c.file << ": " << e.what();
        }
    }
}

}  // namespace
