// Writer for BIFF8 workbook streams (Excel 97-2003).  The record set and its
// order follow what Excel itself writes for a plain workbook, so that Excel
// opens the result without a repair prompt, not only the lenient readers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "BiffCommon.h"
#include "FormatUtil.h"
#include "Cfb.h"
#include "Xls.h"

namespace xl::xls {

namespace {

using namespace biff;

// The stream being built.  Records are appended in place: begin() writes the
// header with a zero length, end() patches the length once the body is known.
class Stream {
public:
    std::string buf;

    std::size_t pos() const { return buf.size(); }
    void u8(std::uint8_t v) { buf.push_back(char(v)); }
    void u16(std::uint16_t v)
    {
        buf.push_back(char(v & 0xFF));
        buf.push_back(char(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(std::uint16_t(v & 0xFFFF));
        u16(std::uint16_t(v >> 16));
    }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(std::uint32_t(bits & 0xFFFFFFFF));
        u32(std::uint32_t(bits >> 32));
    }
    void patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            buf[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    }

    std::size_t begin(std::uint16_t id)
    {
        u16(id);
        u16(0);
        return buf.size();
    }
    void end(std::size_t bodyStart)
    {
        const std::size_t len = buf.size() - bodyStart;
        buf[bodyStart - 2] = char(len & 0xFF);
        buf[bodyStart - 1] = char(len >> 8);
    }

    void record16(std::uint16_t id, std::uint16_t v)
    {
        u16(id);
        u16(2);
        u16(v);
    }
    void empty(std::uint16_t id)
    {
        u16(id);
        u16(0);
    }

    // Characters of a unicode string in the narrowest form that holds them.
    void chars(std::u16string_view s, bool wide)
    {
        const std::size_t at = buf.size();
        buf.resize(at + s.size() * (wide ? 2 : 1));
        char* p = buf.data() + at;
        if (wide) {
            for (char16_t c : s) {
                *p++ = char(c & 0xFF);
                *p++ = char(c >> 8);
            }
        } else {
            for (char16_t c : s)
                *p++ = char(c);
        }
    }
};

bool NeedsWide(std::u16string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

// Count + options + characters (count in 8 or 16 bits).
void UnicodeString(Stream& out, std::u16string_view s, bool shortCount)
{
    const bool wide = NeedsWide(s);
    if (shortCount)
        out.u8(std::uint8_t(s.size()));
    else
        out.u16(std::uint16_t(s.size()));
    out.u8(wide ? 1 : 0);
    out.chars(s, wide);
}

void Bof(Stream& out, std::uint16_t type)
{
    const auto at = out.begin(kBof);
    out.u16(0x0600);   // BIFF8
    out.u16(type);
    out.u16(0x0DBB);   // build and year of the application that wrote it
    out.u16(0x07CC);
    out.u32(0x00000000);
    out.u32(0x00000006);   // lowest BIFF version that can read everything here
    out.end(at);
}

std::uint16_t ErrorCodeOf(const xl::Value& v)
{
    const double n = v.number;
    if (n >= 0 && n <= 255 && xl::ErrorCodeOf(xl::ErrorTextOf(std::uint8_t(n))) == std::uint8_t(n))
        return std::uint8_t(n);
    return xl::ErrorCodeOf(v.text);   // unknown texts give #N/A, the one error that means "no value"
}

// Sheet names Excel refuses would make it reject the whole file.
void CheckSheetNames(const xl::Workbook& wb, std::vector<std::u16string>& names)
{
    auto fold = [](std::u16string s) {
        for (char16_t& c : s) {
            if ((c >= 'A' && c <= 'Z'))
                c = char16_t(c + 32);
            else if (c >= 0x0410 && c <= 0x042F)   // Cyrillic capitals
                c = char16_t(c + 32);
            else if (c >= 0x0400 && c <= 0x040F)
                c = char16_t(c + 80);
        }
        return s;
    };
    std::vector<std::u16string> folded;
    for (const auto& sheet : wb.sheets) {
        std::u16string n = Utf8ToUtf16(sheet.name);
        if (n.empty() || n.size() > 31)
            throw xl::Error("Sheet name \"" + sheet.name + "\" must have 1 to 31 characters in an .xls file");
        if (n.find_first_of(u":\\/?*[]") != std::u16string::npos || n.front() == u'\'' || n.back() == u'\'')
            throw xl::Error("Sheet name \"" + sheet.name + "\" holds a character not allowed in an .xls file");
        std::u16string f = fold(n);
        if (std::find(folded.begin(), folded.end(), f) != folded.end())
            throw xl::Error("Two sheets are named \"" + sheet.name + "\"");
        folded.push_back(std::move(f));
        names.push_back(std::move(n));
    }
}

// Number formats and the XF record that carries each one.  XF 0-14 are the
// style XFs, XF 15 is the default cell XF (General), cell XFs follow.
class Formats {
public:
    static constexpr std::uint16_t kDefaultXf = 15;
    static constexpr std::uint16_t kFirstCustomId = 164;

    std::uint16_t xfFor(const xl::Cell& cell)
    {
        std::string_view f = cell.numFormat;
        // Excel refuses a FORMAT record longer than 255 characters; such a
        // format is dropped rather than the whole file spoiled.
        if (f.size() > 255 && Utf8ToUtf16(f).size() > 255)
            f = {};
        if (cell.value.kind == xl::ValueKind::Date && !IsDateFormat(f))
            f = DateFormat();   // a date must keep a date format, or it reads back as a number
        if (f.empty() || f == "General")
            return kDefaultXf;
        if (f == last_)
            return lastXf_;
        auto it = xfByFormat_.find(std::string(f));
        if (it == xfByFormat_.end()) {
            std::uint16_t id = 0;
            for (std::uint16_t b = 1; b < 50 && id == 0; ++b)
                if (BuiltinFormat(b) == f)
                    id = b;
            if (id == 0) {
                id = std::uint16_t(kFirstCustomId + custom_.size());
                custom_.emplace_back(id, Utf8ToUtf16(f));
            }
            if (xfFormatIds_.size() >= 4000)
                throw xl::Error("Too many different number formats for an .xls file");
            xfFormatIds_.push_back(id);
            it = xfByFormat_.emplace(std::string(f), std::uint16_t(kDefaultXf + xfFormatIds_.size())).first;
        }
        last_ = it->first;
        lastXf_ = it->second;
        return it->second;
    }

    void write(Stream& out) const
    {
        for (const auto& [id, text] : custom_) {
            const auto at = out.begin(kFormat);
            out.u16(id);
            UnicodeString(out, text, false);
            out.end(at);
        }
        // Style XFs: Normal, then the fourteen outline-level styles Excel
        // expects; all use font 0 or the fonts 1 and 2 it reserves for them.
        for (int i = 0; i < 15; ++i)
            xf(out, i == 0 ? 0 : (i <= 2 ? 1 : (i <= 4 ? 2 : 0)), 0, true, i == 0 ? 0x00 : 0xF4);
        xf(out, 0, 0, false, 0x00);
        for (std::uint16_t id : xfFormatIds_)
            xf(out, 0, id, false, 0x04);   // only the number format differs from Normal
    }

private:
    static std::string_view DateFormat()
    {
        static const std::string format = BuiltinFormat(14);
        return format;
    }

    static bool IsDateFormat(std::string_view f)
    {
        for (std::uint16_t b = 14; b < 48; ++b)
            if (IsBuiltinDateFormat(b) && BuiltinFormat(b) == f)
                return true;
        return xl::IsDateFormatCode(f);
    }

    static void xf(Stream& out, std::uint16_t font, std::uint16_t format, bool style, std::uint8_t used)
    {
        const auto at = out.begin(kXf);
        out.u16(font);
        out.u16(format);
        out.u16(style ? 0xFFF5 : 0x0001);   // locked; a style XF has no parent
        out.u8(0x20);                       // bottom aligned
        out.u8(0);
        out.u8(0);
        out.u8(used);
        out.u32(0);                         // no borders
        out.u32(0);
        out.u16(0x20C0);                    // automatic pattern colours
        out.end(at);
    }

    std::unordered_map<std::string, std::uint16_t> xfByFormat_;
    std::vector<std::pair<std::uint16_t, std::u16string>> custom_;
    std::vector<std::uint16_t> xfFormatIds_;
    std::string_view last_;
    std::uint16_t lastXf_ = kDefaultXf;
};

// The shared string table: each distinct text once, cells refer to it by index.
// Large saves hold hundreds of thousands of distinct texts, so the table is
// flat: one open-addressing index and one pool of UTF-16 characters, no
// allocation per string.
class SharedStrings {
public:
    void reserve(std::size_t texts)
    {
        std::size_t cap = 64;
        while (cap < texts * 2)
            cap *= 2;
        slots_.assign(cap, Slot{});
        entries_.reserve(texts);
    }

    std::uint32_t add(const std::string& s)
    {
        ++total_;
        if (entries_.size() * 2 >= slots_.size())
            grow();
        const auto h = std::uint32_t(std::hash<std::string_view>{}(s));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.index == 0) {
                slot = {h, std::uint32_t(entries_.size() + 1)};
                append(s);
                return slot.index - 1;
            }
            if (slot.hash == h && *entries_[slot.index - 1].key == s)
                return slot.index - 1;
        }
    }

    // SST and EXTSST.  Records hold at most 8224 bytes: a string that does not
    // fit goes on in a CONTINUE record, which starts with the options byte again.
    void write(Stream& out) const
    {
        const std::size_t n = entries_.size();
        const std::size_t perBucket = std::max<std::size_t>(8, (n + 127) / 128);
        struct Bucket {
            std::uint32_t streamPos;
            std::uint16_t inRecord;
        };
        std::vector<Bucket> buckets;

        std::size_t rec = out.begin(kSst);
        out.u32(total_);
        out.u32(std::uint32_t(n));
        auto room = [&] { return kMaxRecordBody - (out.pos() - rec); };
        auto next = [&] {
            out.end(rec);
            rec = out.begin(kContinue);
        };
        for (std::size_t k = 0; k < n; ++k) {
            const Entry& e = entries_[k];
            const std::u16string_view s = std::u16string_view(pool_).substr(e.offset, e.length);
            const std::size_t width = e.wide ? 2 : 1;
            // The count and options byte stay together with the first character.
            if (room() < 3 + (s.empty() ? 0 : width))
                next();
            if (k % perBucket == 0)
                buckets.push_back({std::uint32_t(out.pos()), std::uint16_t(out.pos() - rec + 4)});
            out.u16(std::uint16_t(s.size()));
            out.u8(e.wide ? 1 : 0);
            std::size_t done = 0;
            for (;;) {
                const std::size_t take = std::min(s.size() - done, room() / width);
                out.chars(s.substr(done, take), e.wide);
                done += take;
                if (done == s.size())
                    break;
                next();
                out.u8(e.wide ? 1 : 0);
            }
        }
        out.end(rec);

        const auto at = out.begin(kExtSst);
        out.u16(std::uint16_t(perBucket));
        for (const Bucket& b : buckets) {
            out.u32(b.streamPos);
            out.u16(b.inRecord);
            out.u16(0);
        }
        out.end(at);
    }

    std::size_t poolSize() const { return pool_.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t index = 0;   // entry + 1; 0 is an empty slot
    };
    struct Entry {
        const std::string* key;
        std::size_t offset;
        std::uint32_t length;
        bool wide;
    };

    void append(const std::string& s)
    {
        const std::size_t offset = pool_.size();
        AppendUtf16(pool_, s);
        const std::size_t length = pool_.size() - offset;
        if (length > 32767)
            throw xl::Error("A text of more than 32767 characters does not fit in an .xls cell");
        const bool wide = NeedsWide(std::u16string_view(pool_).substr(offset));
        entries_.push_back({&s, offset, std::uint32_t(length), wide});
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& o : old) {
            if (o.index == 0)
                continue;
            std::size_t i = o.hash & mask;
            while (slots_[i].index != 0)
                i = (i + 1) & mask;
            slots_[i] = o;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::u16string pool_;
    std::uint32_t total_ = 0;
};

// One cell as it goes into the file.
struct OutCell {
    std::uint16_t row, col, xf;
    std::uint32_t sst;   // for text
    const xl::Cell* cell;
};

class SheetWriter {
public:
    std::vector<OutCell> cells;
    bool date1904 = false;

    void write(Stream& out, bool first) const
    {
        // Rows holding cells, and blocks of up to 32 rows that share a DBCELL.
        struct Row {
            std::uint16_t index, firstCol, lastCol;
            std::size_t begin, end;
        };
        std::vector<Row> rows;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const OutCell& c = cells[k];
            if (rows.empty() || rows.back().index != c.row)
                rows.push_back({c.row, c.col, c.col, k, k});
            rows.back().lastCol = std::max(rows.back().lastCol, c.col);
            rows.back().firstCol = std::min(rows.back().firstCol, c.col);
            rows.back().end = k + 1;
        }
        std::vector<std::size_t> blockStarts;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (r == 0 || rows[r].index / 32 != rows[r - 1].index / 32)
                blockStarts.push_back(r);

        Bof(out, 0x0010);
        const auto index = out.begin(kIndex);
        out.u32(0);
        out.u32(rows.empty() ? 0 : rows.front().index);
        out.u32(rows.empty() ? 0 : rows.back().index + 1u);
        const std::size_t defColWidthField = out.pos();
        out.u32(0);
        const std::size_t dbCellFields = out.pos();
        for (std::size_t b = 0; b < blockStarts.size(); ++b)
            out.u32(0);
        out.end(index);

        out.record16(kCalcMode, 1);
        out.record16(kCalcCount, 100);
        out.record16(kRefMode, 1);
        out.record16(kIteration, 0);
        const auto delta = out.begin(kDelta);
        out.f64(0.001);
        out.end(delta);
        out.record16(kSaveRecalc, 1);
        out.record16(kPrintHeaders, 0);
        out.record16(kPrintGridlines, 0);
        out.record16(kGridSet, 1);
        const auto guts = out.begin(kGuts);
        out.u32(0);
        out.u32(0);
        out.end(guts);
        const auto rowHeight = out.begin(kDefaultRowHeight);
        out.u16(0);
        out.u16(0x00FF);
        out.end(rowHeight);
        out.record16(kWsBool, 0x04C1);
        out.empty(0x0014);   // HEADER: none
        out.empty(0x0015);   // FOOTER: none
        out.record16(kHCenter, 0);
        out.record16(kVCenter, 0);
        const auto setup = out.begin(0x00A1);
        out.u16(9);        // A4
        out.u16(100);      // scale
        out.u16(1);        // first page number
        out.u16(1);        // fit to one page wide
        out.u16(1);        // and one page tall
        out.u16(0x0002);   // portrait
        out.u16(300);      // dpi
        out.u16(300);
        out.f64(0.5);      // header and footer margins, inches
        out.f64(0.5);
        out.u16(1);        // copies
        out.end(setup);
        out.patch32(defColWidthField, std::uint32_t(out.pos()));
        out.record16(kDefColWidth, 8);

        const auto dims = out.begin(kDimensions);
        std::uint16_t colMin = 0, colMax = 0;
        if (!rows.empty()) {
            colMin = 0xFFFF;
            for (const Row& r : rows) {
                colMin = std::min(colMin, r.firstCol);
                colMax = std::max<std::uint16_t>(colMax, std::uint16_t(r.lastCol + 1));
            }
        }
        out.u32(rows.empty() ? 0 : rows.front().index);
        out.u32(rows.empty() ? 0 : rows.back().index + 1u);
        out.u16(colMin);
        out.u16(colMax);
        out.u16(0);
        out.end(dims);

        for (std::size_t b = 0; b < blockStarts.size(); ++b) {
            const std::size_t from = blockStarts[b];
            const std::size_t to = b + 1 < blockStarts.size() ? blockStarts[b + 1] : rows.size();
            const std::size_t firstRow = out.pos();
            for (std::size_t r = from; r < to; ++r) {
                const auto at = out.begin(kRow);
                out.u16(rows[r].index);
                out.u16(rows[r].firstCol);
                out.u16(std::uint16_t(rows[r].lastCol + 1));
                out.u16(0x00FF);   // default height
                out.u16(0);
                out.u16(0);
                out.u32(0x000F0100);
                out.end(at);
            }
            // DBCELL offsets: to each row's first cell, the first one counted
            // from the second ROW record, the others from the previous row.
            std::vector<std::uint16_t> offsets;
            std::size_t previous = firstRow + 20;
            for (std::size_t r = from; r < to; ++r) {
                offsets.push_back(std::uint16_t(out.pos() - previous));
                previous = out.pos();
                for (std::size_t k = rows[r].begin; k < rows[r].end; ++k)
                    cell(out, cells[k]);
            }
            out.patch32(dbCellFields + 4 * b, std::uint32_t(out.pos()));
            const auto db = out.begin(kDbCell);
            out.u32(std::uint32_t(db - 4 - firstRow));
            for (std::uint16_t o : offsets)
                out.u16(o);
            out.end(db);
        }

        const auto window = out.begin(kWindow2);
        out.u16(first ? 0x06B6 : 0x00B6);   // grid, headers, zeros, outline; the first sheet is selected and shown
        out.u16(0);
        out.u16(0);
        out.u16(0x40);
        out.u16(0);
        out.u16(0);
        out.u16(0);
        out.u32(0);
        out.end(window);
        out.empty(kEof);
    }

private:
    void cell(Stream& out, const OutCell& c) const
    {
        const xl::Value& v = c.cell->value;
        switch (v.kind) {
        case xl::ValueKind::Text: {
            const auto at = out.begin(kLabelSst);
            out.u16(c.row);
            out.u16(c.col);
            out.u16(c.xf);
            out.u32(c.sst);
            out.end(at);
            break;
        }
        case xl::ValueKind::Number:
        case xl::ValueKind::Date:
            if (std::isfinite(v.number)) {
                const auto at = out.begin(kNumber);
                out.u16(c.row);
                out.u16(c.col);
                out.u16(c.xf);
                // The model counts dates from 1899-12-30; a 1904 workbook from 1904-01-01.
                out.f64(v.kind == xl::ValueKind::Date && date1904 ? v.number - 1462 : v.number);
                out.end(at);
                break;
            }
            // Excel has no infinities or NaN; it shows #NUM! for them.
            boolErr(out, c, 0x24, true);
            break;
        case xl::ValueKind::Bool:
            boolErr(out, c, v.number != 0 ? 1 : 0, false);
            break;
        case xl::ValueKind::Error:
            boolErr(out, c, std::uint8_t(ErrorCodeOf(v)), true);
            break;
        case xl::ValueKind::Empty:
            break;
        }
    }

    static void boolErr(Stream& out, const OutCell& c, std::uint8_t value, bool isError)
    {
        const auto at = out.begin(kBoolErr);
        out.u16(c.row);
        out.u16(c.col);
        out.u16(c.xf);
        out.u8(value);
        out.u8(isError ? 1 : 0);
        out.end(at);
    }
};

void Font(Stream& out)
{
    const auto at = out.begin(kFont);
    out.u16(200);      // 10 pt
    out.u16(0);
    out.u16(0x7FFF);   // automatic colour
    out.u16(400);      // normal weight
    out.u16(0);
    out.u8(0);
    out.u8(0);
    out.u8(0);
    out.u8(0);
    UnicodeString(out, u"Arial", true);
    out.end(at);
}

}  // namespace

std::string Write(const xl::Workbook& wb)
{
    if (wb.sheets.empty())
        throw xl::Error("A workbook needs at least one sheet");
    if (wb.sheets.size() > 4096)
        throw xl::Error("Too many sheets for an .xls file");
    std::vector<std::u16string> names;
    CheckSheetNames(wb, names);

    Formats formats;
    SharedStrings sst;
    std::size_t cellCount = 0;
    for (const auto& sheet : wb.sheets)
        cellCount += sheet.cells.size();
    sst.reserve(cellCount);
    std::vector<SheetWriter> sheets(wb.sheets.size());
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const xl::Sheet& sheet = wb.sheets[i];
        auto& cells = sheets[i].cells;
        cells.reserve(sheet.cells.size());
        for (const auto& [pos, cell] : sheet.cells) {
            if (cell.value.kind == xl::ValueKind::Empty)
                continue;
            const auto [row, col] = pos;
            if (row < 0 || row >= xl::kXlsMaxRows || col < 0 || col >= xl::kXlsMaxCols)
                throw xl::Error("Sheet \"" + sheet.name + "\" has a cell beyond row 65536 or column 256, the limits of an .xls file");
            OutCell c{std::uint16_t(row), std::uint16_t(col), formats.xfFor(cell), 0, &cell};
            if (cell.value.kind == xl::ValueKind::Text)
                c.sst = sst.add(cell.value.text);
            cells.push_back(c);
        }
        sheets[i].date1904 = wb.date1904;
    }

    Stream out;
    out.buf.reserve(8192 + cellCount * 16 + sst.poolSize() * 2 + sst.poolSize() / 4);
    Bof(out, 0x0005);
    out.record16(kInterfaceHdr, 1200);   // UTF-16
    out.record16(kMms, 0);
    out.empty(kInterfaceEnd);
    {
        const auto at = out.begin(kWriteAccess);
        UnicodeString(out, u"Kalvero", false);
        while (out.pos() - at < 112)
            out.u8(' ');
        out.end(at);
    }
    out.record16(kCodePage, 1200);
    out.record16(kDsf, 0);
    {
        const auto at = out.begin(kTabId);
        for (std::size_t i = 0; i < wb.sheets.size(); ++i)
            out.u16(std::uint16_t(i + 1));
        out.end(at);
    }
    out.record16(kFnGroupCount, 14);
    out.record16(kWindowProtect, 0);
    out.record16(kProtect, 0);
    out.record16(kPassword, 0);
    out.record16(kProt4Rev, 0);
    out.record16(kProt4RevPass, 0);
    {
        const auto at = out.begin(kWindow1);
        out.u16(0x0168);
        out.u16(0x001E);
        out.u16(0x3A5C);
        out.u16(0x2328);
        out.u16(0x0038);   // horizontal scroll bar, vertical scroll bar, sheet tabs
        out.u16(0);        // first sheet active
        out.u16(0);
        out.u16(1);        // one sheet selected
        out.u16(0x0258);
        out.end(at);
    }
    out.record16(kBackup, 0);
    out.record16(kHideObj, 0);
    out.record16(kDateMode, wb.date1904 ? 1 : 0);
    out.record16(kPrecision, 1);
    out.record16(kRefreshAll, 0);
    out.record16(kBookBool, 0);
    for (int i = 0; i < 5; ++i)   // fonts 0-3 and 5: index 4 does not exist in BIFF
        Font(out);
    formats.write(out);
    {
        const auto at = out.begin(kStyle);
        out.u16(0x8000);   // built-in style on XF 0
        out.u8(0);         // Normal
        out.u8(0xFF);
        out.end(at);
    }
    std::vector<std::size_t> sheetOffsetFields;
    for (const auto& name : names) {
        const auto at = out.begin(kBoundSheet);
        sheetOffsetFields.push_back(out.pos());
        out.u32(0);
        out.u8(0);   // visible
        out.u8(0);   // worksheet
        UnicodeString(out, name, true);
        out.end(at);
    }
    {
        const auto at = out.begin(kCountry);
        out.u16(1);
        out.u16(7);
        out.end(at);
    }
    sst.write(out);
    out.empty(kEof);

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        out.patch32(sheetOffsetFields[i], std::uint32_t(out.pos()));
        sheets[i].write(out, i == 0);
    }

    // Streams under 4096 bytes would belong in the mini stream; padding keeps
    // the container to one allocation table.  Readers stop at the last EOF.
    if (out.buf.size() < 4096)
        out.buf.resize(4096, '\0');
    return cfb::WriteSingleStream("Workbook", out.buf);
}

}  // namespace xl::xls
