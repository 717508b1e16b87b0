// Reader for BIFF8 workbook streams (Excel 97-2003).  Everything in the file
// is outside input: every length, count and index is checked against the
// bytes actually present before it is used.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "BiffRecords.h"
#include "FormatUtil.h"
#include "Cfb.h"
#include "Xls.h"

namespace xl::xls {

namespace {

using namespace biff;

void CheckBof(const Record& r, std::uint16_t& type)
{
    if (r.id != kBof) {
        // BIFF2 to BIFF4 use other BOF ids.
        if (r.id == 0x0009 || r.id == 0x0209 || r.id == 0x0409)
            throw xl::Error(xl::ErrorKind::UnsupportedVersion, "files older than Excel 97 are not read");
        Damaged("substream does not start with BOF");
    }
    Fields f(r.body);
    const std::uint16_t version = f.u16();
    type = f.u16();
    if (version != 0x0600)
        throw xl::Error(xl::ErrorKind::UnsupportedVersion, "only the Excel 97-2003 (BIFF8) format is read");
}

struct SheetEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint8_t type = 0;
};

struct Globals {
    std::vector<SheetEntry> sheets;
    std::vector<std::string> sst;
    std::vector<std::uint16_t> xfFormat;        // format id of each XF
    std::map<std::uint16_t, std::string> formats;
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

Globals ReadGlobals(std::string_view stream)
{
    Globals g;
    Records recs(stream, 0, stream.size());
    Record r;
    if (!recs.next(r))
        Damaged("empty workbook stream");
    std::uint16_t type = 0;
    CheckBof(r, type);
    if (type != 0x0005)
        Damaged("workbook stream does not start with the workbook globals");
    bool sawEof = false;
    while (!sawEof && recs.next(r)) {
        switch (r.id) {
        case kEof:
            sawEof = true;
            break;
        case kFilePass:
            throw xl::Error(xl::ErrorKind::PasswordProtected, "the workbook is protected by a password");
        case kDateMode:
            g.date1904 = Fields(r.body).u16() == 1;
            break;
        case kFormat: {
            Continued c({r.body});
            const std::uint16_t id = c.u16();
            const std::uint16_t count = c.u16();
            g.formats[id] = c.string(count);
            break;
        }
        case kXf: {
            Fields f(r.body);
            f.u16();
            g.xfFormat.push_back(f.u16());
            break;
        }
        case kBoundSheet: {
            Fields f(r.body);
            SheetEntry e;
            e.offset = f.u32();
            f.u8();
            e.type = f.u8();
            const std::uint8_t count = f.u8();
            Continued c({r.body.substr(7)});
            e.name = c.string(count);
            g.sheets.push_back(std::move(e));
            break;
        }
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
    return g;
}

// What the cells' XF indexes mean for their values.
struct XfInfo {
    std::vector<bool> isDate;
    std::vector<std::string> format;   // empty for General
};

XfInfo ResolveXfs(const Globals& g)
{
    XfInfo info;
    info.isDate.reserve(g.xfFormat.size());
    info.format.reserve(g.xfFormat.size());
    for (std::uint16_t id : g.xfFormat) {
        const auto custom = g.formats.find(id);
        std::string text = custom != g.formats.end() ? custom->second : std::string(BuiltinFormat(id));
        bool date = IsBuiltinDateFormat(id);
        if (!date && id >= 50) {
            std::string lower = text;
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch - 'A' + 'a');
            date = lower != "general" && lower != "standard" && xl::IsDateFormatCode(text);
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
    }

    void read(std::string_view stream, std::size_t from, std::size_t to)
    {
        Records recs(stream, from, to);
        Record r;
        if (!recs.next(r))
            Damaged("sheet substream missing");
        std::uint16_t type = 0;
        CheckBof(r, type);
        int depth = 1;   // embedded charts bring BOF..EOF pairs of their own
        while (depth > 0) {
            if (!recs.next(r))
                Damaged("sheet \"" + sheet_.name + "\" has no EOF record");
            if (r.id == kBof) {
                ++depth;
                continue;
            }
            if (r.id == kEof) {
                --depth;
                continue;
            }
            if (depth == 1 && type == 0x0010)
                cell(r, recs);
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

    static xl::Value ErrorValue(std::uint8_t code)
    {
        return xl::Value::ErrorCode(code, xl::ErrorTextOf(code));
    }

    void cell(const Record& r, Records& recs)
    {
        if (r.id != kString && r.id != kContinue && r.id != 0x04BC && r.id != 0x0221)
            pending_ = nullptr;   // a formula's string result follows it directly (after SHRFMLA/ARRAY)
        switch (r.id) {
        case kNumber: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            put(row, col, xf, f.f64());
            break;
        }
        case kRk: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            put(row, col, xf, DecodeRk(f.u32()));
            break;
        }
        case kMulRk: {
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
            break;
        }
        case kLabelSst: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            const std::uint32_t index = f.u32();
            if (index >= g_.sst.size())
                Damaged("cell refers to a shared string that does not exist");
            putOther(row, col, xf, xl::Value::Text(g_.sst[index]));
            break;
        }
        case kLabel:
        case kRString: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            const auto count = f.u16();
            Continued c({r.body.substr(8)});
            putOther(row, col, xf, xl::Value::Text(c.string(count)));
            break;
        }
        case kBoolErr: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            const auto value = f.u8();
            const bool isError = f.u8() != 0;
            putOther(row, col, xf, isError ? ErrorValue(value) : xl::Value::Bool(value != 0));
            break;
        }
        case kFormula: {
            Fields f(r.body);
            const auto row = f.u16(), col = f.u16(), xf = f.u16();
            f.need(8);
            const std::string_view result = r.body.substr(6, 8);
            const auto b = [&](int i) { return std::uint8_t(result[std::size_t(i)]); };
            if (b(6) == 0xFF && b(7) == 0xFF) {
                switch (b(0)) {
                case 0:   // the text follows in a STRING record
                    pending_ = &putOther(row, col, xf, xl::Value::Text({}));
                    break;
                case 1:
                    putOther(row, col, xf, xl::Value::Bool(b(2) != 0));
                    break;
                case 2:
                    putOther(row, col, xf, ErrorValue(b(2)));
                    break;
                case 3:
                    putOther(row, col, xf, xl::Value::Text({}));
                    break;
                default:
                    putOther(row, col, xf, xl::Value::Empty());
                    break;
                }
            } else {
                put(row, col, xf, f.f64());
            }
            break;
        }
        case kString: {
            if (!pending_)
                break;
            std::vector<std::string_view> segs{r.body};
            recs.continuations(segs);
            Continued c(std::move(segs));
            const auto count = c.u16();
            std::string text = c.string(count);
            if (text.size() > textBudget_)
                Damaged("cells repeat more text than a file of this size can hold");
            textBudget_ -= text.size();
            pending_->value = xl::Value::Text(std::move(text));
            pending_ = nullptr;
            break;
        }
        default:
            break;
        }
    }

    const Globals& g_;
    const XfInfo& xfs_;
    xl::Sheet& sheet_;
    std::size_t& textBudget_;
    xl::Cell* pending_ = nullptr;
};

}  // namespace

bool LooksLikeXls(std::string_view bytes)
{
    return cfb::HasSignature(bytes);
}

xl::Workbook Read(std::string_view bytes)
{
    std::optional<std::string> stream = cfb::ReadStream(bytes, {"Workbook"});
    if (!stream) {
        if (cfb::ReadStream(bytes, {"Book"}))
            throw xl::Error(xl::ErrorKind::UnsupportedVersion, "files older than Excel 97 are not read");
        // Office keeps an encrypted .xlsx in a compound file too.
        if (cfb::ReadStream(bytes, {"EncryptedPackage"}))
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
