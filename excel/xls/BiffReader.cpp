// Reader for BIFF workbook streams: Excel 97-2003 (BIFF8), and through the
// older record forms of OldBiff.h, Excel 5.0/95 workbooks and Excel 2.x to
// 4.0 worksheets.  Everything in the file is outside input: every length,
// count and index is checked against the bytes actually present before it
// is used.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "BiffRecords.h"
#include "Cfb.h"
#include "FormatUtil.h"
#include "OldBiff.h"
#include "Xls.h"

namespace xl::xls {

namespace {

using namespace biff;

// The first record of a substream, which must be a BOF.
Bof FirstBof(const Record& r)
{
    const std::optional<Bof> bof = ReadBof(r);
    if (!bof)
        Damaged("substream does not start with BOF");
    return *bof;
}

bool IsBof(std::uint16_t id)
{
    return id == kBof || id == kBof2 || id == kBof3 || id == kBof4;
}

struct Globals {
    Version version = Version::Biff8;
    CodePage codePage;                      // byte strings before BIFF8
    std::vector<SheetRecord> sheets;
    std::vector<std::string> sst;
    std::vector<std::uint16_t> xfFormat;    // format id of each XF
    std::map<std::uint16_t, std::string> formats;
    std::uint16_t formatCount = 0;          // BIFF2 to BIFF4 number their formats in order
    bool biff2ByFormat = false;             // BIFF2 cells name a format, not an XF
    bool date1904 = false;
};

void ReadSst(Continued& c, std::vector<std::string>& sst)
{
    c.u32();   // total references: not needed
    const std::uint32_t unique = c.u32();
    // Every string takes at least three bytes, which bounds what a claimed
    // count may reserve.
    sst.reserve(std::min<std::size_t>(unique, c.remaining() / 3));
    for (std::uint32_t k = 0; k < unique; ++k) {
        if (c.atEnd())
            Damaged("shared string table holds fewer strings than it claims");
        const std::uint16_t count = c.u16();
        sst.push_back(c.string(count));
    }
}

SheetRecord ReadBoundSheet8(const Record& r)
{
    Fields f(r.body);
    SheetRecord e;
    e.offset = f.u32();
    f.u8();
    e.type = f.u8();
    const std::uint8_t count = f.u8();
    Continued c({r.body.substr(7)});
    e.name = c.string(count);
    return e;
}

void OnFormat(const Record& r, Globals& g)
{
    FormatRecord f = ReadFormat(r, g.version, g.codePage, g.formatCount++);
    g.formats[f.id] = std::move(f.code);
}

void OnBoundSheet(const Record& r, Globals& g)
{
    g.sheets.push_back(g.version == Version::Biff8 ? ReadBoundSheet8(r) : ReadBoundSheet5(r, g.codePage));
}

// The workbook globals; for BIFF2 to BIFF4, whose file is one worksheet,
// the records of that worksheet that the globals would hold.
Globals ReadGlobals(std::string_view stream)
{
    Globals g;
    Records recs(stream, 0, stream.size());
    Record r;
    if (!recs.next(r))
        Damaged("empty workbook stream");
    const Bof bof = FirstBof(r);
    g.version = bof.version;
    if (bof.version >= Version::Biff5 && bof.type != kBofGlobals)
        Damaged("workbook stream does not start with the workbook globals");
    if (bof.version < Version::Biff5 && bof.type == kBofWorkspace)
        throw xl::Error(xl::ErrorKind::UnsupportedVersion,
                        "Excel 4.0 workbooks (several sheets in one file) are not supported; "
                        "save the sheets as separate files");
    bool sawEof = false;
    while (!sawEof && recs.next(r)) {
        switch (r.id) {
        case kEof:
            sawEof = true;
            break;
        case kFilePass:
            throw xl::Error(xl::ErrorKind::PasswordProtected, "the workbook is protected by a password");
        case kCodePage:
            if (g.version < Version::Biff8)
                g.codePage.set(Fields(r.body).u16());
            break;
        case kDateMode:
            g.date1904 = Fields(r.body).u16() == 1;
            break;
        case kFormat:
        case kFormat2:
            OnFormat(r, g);
            break;
        case kXf:
        case kXf2:
        case kXf3:
        case kXf4:
            g.xfFormat.push_back(ReadXfFormat(r, g.version));
            break;
        case kBoundSheet:
            OnBoundSheet(r, g);
            break;
        case kSst: {
            std::vector<std::string_view> segs{r.body};
            recs.continuations(segs);
            Continued c(std::move(segs));
            ReadSst(c, g.sst);
            break;
        }
        default:
            break;
        }
    }
    if (!sawEof)
        Damaged("workbook globals have no EOF record");
    if (g.version == Version::Biff2 && g.xfFormat.empty()) {
        // Excel 2.0 wrote no XF records: its cells name their number format
        // directly, which reads as one XF per format.
        g.biff2ByFormat = true;
        for (std::uint16_t id = 0; id < 64; ++id)
            g.xfFormat.push_back(id);
    }
    if (g.version < Version::Biff5) {
        // The file's one sheet, its substream the whole stream.
        SheetRecord only;
        only.name = "Sheet1";
        only.type = bof.type == kBofChart ? 2 : bof.type == kBofMacroSheet ? 1 : 0;
        g.sheets.push_back(std::move(only));
    }
    return g;
}

// What the cells' XF indexes mean for their values.
struct XfInfo {
    std::vector<bool> isDate;
    std::vector<std::string> format;   // empty for General
};

bool IsGeneral(const std::string& code)
{
    std::string lower = code;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return lower.empty() || lower == "general" || lower == "standard";
}

XfInfo ResolveXfs(const Globals& g)
{
    XfInfo info;
    info.isDate.reserve(g.xfFormat.size());
    info.format.reserve(g.xfFormat.size());
    for (std::uint16_t id : g.xfFormat) {
        const auto custom = g.formats.find(id);
        std::string text;
        bool date = false;
        if (g.version < Version::Biff5) {
            // Before BIFF5 a format id is the position of its FORMAT record,
            // and the file lists every format it uses, built-in ones too.
            if (custom != g.formats.end())
                text = custom->second;
            date = !IsGeneral(text) && xl::IsDateFormatCode(text);
        } else {
            text = custom != g.formats.end() ? custom->second : std::string(BuiltinFormat(id));
            date = IsBuiltinDateFormat(id) || (id >= 50 && !IsGeneral(text) && xl::IsDateFormatCode(text));
        }
        if (date && text.empty())
            text = BuiltinFormat(14);
        if (id == 0 || text == "General")
            text.clear();
        info.isDate.push_back(date);
        info.format.push_back(std::move(text));
    }
    return info;
}

double DecodeRk(std::uint32_t rk)
{
    double v;
    if (rk & 0x02) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100 : v;
}

class SheetReader {
public:
    SheetReader(const Globals& g, const XfInfo& xfs, xl::Sheet& sheet, std::size_t& textBudget)
        : g_(g), xfs_(xfs), sheet_(sheet), textBudget_(textBudget)
    {
        b2_.byFormat = g.biff2ByFormat;
    }

    void read(std::string_view stream, std::size_t from, std::size_t to)
    {
        Records recs(stream, from, to);
        Record r;
        if (!recs.next(r))
            Damaged("sheet substream missing");
        const std::uint16_t type = FirstBof(r).type;
        int depth = 1;   // embedded charts bring BOF..EOF pairs of their own
        while (depth > 0) {
            if (!recs.next(r))
                Damaged("sheet \"" + sheet_.name + "\" has no EOF record");
            if (IsBof(r.id)) {
                ++depth;
                continue;
            }
            if (r.id == kEof) {
                --depth;
                continue;
            }
            if (depth == 1 && type == kBofWorksheet)
                record(r, recs);
        }
    }

private:
    xl::Cell& put(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double number)
    {
        xl::Cell& c = sheet_.cells[{row, col}];
        c = {};
        if (xf < xfs_.isDate.size()) {
            c.numFormat = xfs_.format[xf];
            // Dates in the model count from 1899-12-30 whatever the file's date system.
            c.value = xfs_.isDate[xf] ? xl::Value::Date(g_.date1904 ? number + 1462 : number) : xl::Value::Number(number);
        } else {
            c.value = xl::Value::Number(number);
        }
        return c;
    }

    xl::Cell& putOther(std::uint16_t row, std::uint16_t col, std::uint16_t xf, xl::Value v)
    {
        // Every cell gets its own copy of a shared string; without a budget a
        // small file could repeat one long string into gigabytes.
        if (v.text.size() > textBudget_)
            Damaged("cells repeat more text than a file of this size can hold");
        textBudget_ -= v.text.size();
        xl::Cell& c = sheet_.cells[{row, col}];
        c = {};
        c.value = std::move(v);
        if (xf < xfs_.format.size() && !xfs_.isDate[xf])
            c.numFormat = xfs_.format[xf];
        return c;
    }

    void store(CellRecord c)
    {
        if (c.isNumber) {
            put(c.row, c.col, c.xf, c.value.number);
            return;
        }
        xl::Cell& cell = putOther(c.row, c.col, c.xf, std::move(c.value));
        if (c.stringFollows)
            pending_ = &cell;
    }

    void onRk(const Record& r)
    {
        Fields f(r.body);
        const auto row = f.u16(), col = f.u16(), xf = f.u16();
        put(row, col, xf, DecodeRk(f.u32()));
    }

    void onMulRk(const Record& r)
    {
        Fields f(r.body);
        const auto row = f.u16(), first = f.u16();
        if (r.body.size() < 6)
            Damaged("MULRK record too short");
        const std::size_t n = (r.body.size() - 6) / 6;
        for (std::size_t k = 0; k < n; ++k) {
            const auto xf = f.u16();
            const auto rk = f.u32();
            if (first + k > 0xFFFF)
                Damaged("MULRK columns out of range");
            put(row, std::uint16_t(first + k), xf, DecodeRk(rk));
        }
    }

    void onLabelSst(const Record& r)
    {
        Fields f(r.body);
        const auto row = f.u16(), col = f.u16(), xf = f.u16();
        const std::uint32_t index = f.u32();
        if (index >= g_.sst.size())
            Damaged("cell refers to a shared string that does not exist");
        putOther(row, col, xf, xl::Value::Text(g_.sst[index]));
    }

    // The text result of the formula just before.
    void onString(const Record& r, Records& recs)
    {
        if (!pending_)
            return;
        std::string text;
        if (g_.version == Version::Biff8) {
            std::vector<std::string_view> segs{r.body};
            recs.continuations(segs);
            Continued c(std::move(segs));
            const auto count = c.u16();
            text = c.string(count);
        } else {
            text = ReadByteStringRecord(r, g_.version, g_.codePage);
        }
        if (text.size() > textBudget_)
            Damaged("cells repeat more text than a file of this size can hold");
        textBudget_ -= text.size();
        pending_->value = xl::Value::Text(std::move(text));
        pending_ = nullptr;
    }

    void record(const Record& r, Records& recs)
    {
        const Version v = g_.version;
        if (r.id != kString && r.id != kString2 && r.id != kContinue && r.id != kShrFmla && r.id != kArray)
            pending_ = nullptr;   // a formula's string result follows it directly (after SHRFMLA/ARRAY)
        switch (r.id) {
        case kNumber:
        case kNumber2:
            store(ReadNumber(r, v, b2_));
            break;
        case kInteger2:
            store(ReadInteger2(r, b2_));
            break;
        case kRk:
            onRk(r);
            break;
        case kMulRk:
            onMulRk(r);
            break;
        case kLabelSst:
            onLabelSst(r);
            break;
        case kLabel:
        case kLabel2:
        case kRString:
            store(ReadLabel(r, v, g_.codePage, b2_));
            break;
        case kBoolErr:
        case kBoolErr2:
            store(ReadBoolErr(r, v, b2_));
            break;
        case kFormula:
        case kFormula3:
        case kFormula4:
            store(ReadFormula(r, v, b2_));
            break;
        case kString:
        case kString2:
            onString(r, recs);
            break;
        case kIxfe2:
            b2_.ixfe = Fields(r.body).u16();
            break;
        case kWsBool:
            // A dialog sheet is a worksheet whose options say so.
            if (Fields(r.body).u16() & 0x0010)
                sheet_.kind = xl::SheetKind::Dialog;
            break;
        default:
            break;
        }
    }

    const Globals& g_;
    const XfInfo& xfs_;
    xl::Sheet& sheet_;
    std::size_t& textBudget_;
    Biff2Cells b2_;
    xl::Cell* pending_ = nullptr;
};

}  // namespace

namespace {

// Excel 2.x to 4.0 saved a worksheet as a bare record stream, no compound
// file around it: a BOF record of those versions starts the file.
bool IsBareBiffStream(std::string_view bytes)
{
    if (bytes.size() < 8)
        return false;
    Records recs(bytes, 0, bytes.size());
    Record r;
    try {
        if (!recs.next(r) || (r.id != kBof2 && r.id != kBof3 && r.id != kBof4) || r.body.size() < 4)
            return false;
    } catch (const xl::Error&) {
        return false;
    }
    const std::uint16_t type = std::uint16_t(std::uint8_t(r.body[2]) | std::uint8_t(r.body[3]) << 8);
    return type == kBofWorksheet || type == kBofChart || type == kBofMacroSheet || type == kBofWorkspace;
}

xl::SheetKind KindOf(std::uint8_t type)
{
    switch (type) {
    case 0:
        return xl::SheetKind::Worksheet;   // a dialog sheet says so in its own substream
    case 2:
        return xl::SheetKind::Chart;
    default:
        return xl::SheetKind::Macro;   // Excel 4.0 macro sheets, and types no Excel writes
    }
}

}  // namespace

bool LooksLikeXls(std::string_view bytes)
{
    return cfb::HasSignature(bytes) || IsBareBiffStream(bytes);
}

xl::Workbook Read(std::string_view bytes)
{
    // Excel 97 and later name the stream "Workbook", Excel 5.0/95 "Book";
    // other writers use either name for either version, so only the BOF
    // record inside decides the version.
    std::optional<std::string> stream;
    if (IsBareBiffStream(bytes))
        stream = std::string(bytes);
    else
        stream = cfb::ReadStream(bytes, {"Workbook", "Book"});
    if (!stream) {
        // Office keeps an encrypted .xlsx in a compound file too.  That the
        // streams are there says enough: their content is unreadable
        // without the password, and some writers get its size wrong.
        if (!cfb::FindStream(bytes, {"EncryptedPackage", "EncryptionInfo"}).empty())
            throw xl::Error(xl::ErrorKind::PasswordProtected, "the workbook is encrypted with a password");
        throw xl::Error(xl::ErrorKind::NotAWorkbook, "the compound file holds no workbook stream");
    }
    const std::string_view s = *stream;
    const Globals g = ReadGlobals(s);
    const XfInfo xfs = ResolveXfs(g);

    // Substreams follow each other; each one is read only up to the next
    // one's start, so a crafted file cannot make one byte be read twice.
    std::vector<std::uint32_t> starts, worksheetStarts;
    for (const auto& e : g.sheets) {
        if (e.type == 6)
            continue;   // a VBA module has no substream of its own here
        starts.push_back(e.offset);
        if (e.type == 0)
            worksheetStarts.push_back(e.offset);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(worksheetStarts.begin(), worksheetStarts.end());
    if (std::adjacent_find(worksheetStarts.begin(), worksheetStarts.end()) != worksheetStarts.end())
        Damaged("two sheets share one substream");

    // Generous for real files (a 10 MB file may hold 700 MB of cell text),
    // small enough that a crafted one cannot exhaust memory.
    std::size_t textBudget = (std::size_t(64) << 20) + 64 * s.size();
    xl::Workbook wb;
    wb.date1904 = false;   // date serials are moved into the 1900 system as they are read
    wb.sheets.reserve(g.sheets.size());
    for (const auto& e : g.sheets) {
        // A VBA module is listed like a sheet but is no sheet to anyone.
        if (e.type == 6)
            continue;
        xl::Sheet& sheet = wb.sheets.emplace_back();
        sheet.name = e.name;
        sheet.kind = KindOf(e.type);
        // Chart and macro sheets keep their place and name, with no cells.
        if (e.type != 0)
            continue;
        if (e.offset >= s.size())
            Damaged("sheet \"" + e.name + "\" starts past the end of the stream");
        const auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
        const std::size_t end = next == starts.end() ? s.size() : *next;
        SheetReader(g, xfs, sheet, textBudget).read(s, e.offset, end);
    }
    return wb;
}

}  // namespace xl::xls
