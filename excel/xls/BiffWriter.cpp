// Writer for BIFF8 workbook streams (Excel 97-2003).  The record set and its
// order follow what Excel itself writes for a plain workbook, so that Excel
// opens the result without a repair prompt, not only the lenient readers.
// Each record is encoded by its function in BiffRecords.h; this file decides
// which records go where.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "BiffRecords.h"
#include "FormatUtil.h"
#include "Cfb.h"
#include "Xls.h"

namespace xl::xls {

namespace {

using namespace biff;
using namespace biff::encode;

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
        for (const auto& [id, text] : custom_)
            Format(out, id, text);
        // Style XFs: Normal, then the fourteen outline-level styles Excel
        // expects; all use font 0 or the fonts 1 and 2 it reserves for them.
        for (int i = 0; i < 15; ++i)
            Xf(out, i == 0 ? 0 : (i <= 2 ? 1 : (i <= 4 ? 2 : 0)), 0, true, i == 0 ? 0x00 : 0xF4);
        Xf(out, 0, 0, false, 0x00);
        for (std::uint16_t id : xfFormatIds_)
            Xf(out, 0, id, false, 0x04);   // only the number format differs from Normal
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

    // SST with its CONTINUE records, then EXTSST.
    void write(Stream& out) const
    {
        SstRecords table(out, total_, std::uint32_t(entries_.size()));
        for (const Entry& e : entries_)
            table.add(std::u16string_view(pool_).substr(e.offset, e.length), e.wide);
        table.finish();
        ExtSst(out, table.perBucket(), table.buckets());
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

        Bof(out, kWorksheetSubstream);
        const Stream::Label defColWidth = out.label();
        std::vector<Stream::Label> dbCells(blockStarts.size());
        for (Stream::Label& l : dbCells)
            l = out.label();
        Index(out, rows.empty() ? 0 : rows.front().index, rows.empty() ? 0 : rows.back().index + 1u, defColWidth,
              dbCells);

        Record16(out, kCalcMode, 1);
        Record16(out, kCalcCount, 100);
        Record16(out, kRefMode, 1);
        Record16(out, kIteration, 0);
        Delta(out, 0.001);
        Record16(out, kSaveRecalc, 1);
        Record16(out, kPrintHeaders, 0);
        Record16(out, kPrintGridlines, 0);
        Record16(out, kGridSet, 1);
        Guts(out);
        DefaultRowHeight(out, 0, kDefaultRowTwips);
        Record16(out, kWsBool, 0x04C1);
        EmptyRecord(out, kHeader);
        EmptyRecord(out, kFooter);
        Record16(out, kHCenter, 0);
        Record16(out, kVCenter, 0);
        Setup(out);
        out.place(defColWidth);
        Record16(out, kDefColWidth, 8);

        std::uint16_t colMin = 0, colMax = 0;
        if (!rows.empty()) {
            colMin = 0xFFFF;
            for (const Row& r : rows) {
                colMin = std::min(colMin, r.firstCol);
                colMax = std::max<std::uint16_t>(colMax, std::uint16_t(r.lastCol + 1));
            }
        }
        Dimensions(out, rows.empty() ? 0 : rows.front().index, rows.empty() ? 0 : rows.back().index + 1u, colMin,
                   colMax);

        std::vector<std::uint16_t> offsets;
        for (std::size_t b = 0; b < blockStarts.size(); ++b) {
            const std::size_t from = blockStarts[b];
            const std::size_t to = b + 1 < blockStarts.size() ? blockStarts[b + 1] : rows.size();
            const std::size_t firstRow = out.pos();
            for (std::size_t r = from; r < to; ++r)
                encode::Row(out, rows[r].index, rows[r].firstCol, std::uint16_t(rows[r].lastCol + 1));
            offsets.clear();
            std::size_t previous = firstRow + kRowRecordSize;
            for (std::size_t r = from; r < to; ++r) {
                offsets.push_back(std::uint16_t(out.pos() - previous));
                previous = out.pos();
                for (std::size_t k = rows[r].begin; k < rows[r].end; ++k)
                    cell(out, cells[k]);
            }
            out.place(dbCells[b]);
            DbCell(out, firstRow, offsets);
        }

        Window2(out, first);
        EmptyRecord(out, kEof);
    }

private:
    void cell(Stream& out, const OutCell& c) const
    {
        CellValue(out, c.row, c.col, c.xf, c.cell->value, date1904, c.sst);
    }
};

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
    Bof(out, kGlobalsSubstream);
    Record16(out, kInterfaceHdr, 1200);   // UTF-16
    Record16(out, kMms, 0);
    EmptyRecord(out, kInterfaceEnd);
    WriteAccess(out, u"Kalvero");
    Record16(out, kCodePage, 1200);
    Record16(out, kDsf, 0);
    TabId(out, wb.sheets.size());
    Record16(out, kFnGroupCount, 14);
    Record16(out, kWindowProtect, 0);
    Record16(out, kProtect, 0);
    Record16(out, kPassword, 0);
    Record16(out, kProt4Rev, 0);
    Record16(out, kProt4RevPass, 0);
    Window1(out);
    Record16(out, kBackup, 0);
    Record16(out, kHideObj, 0);
    Record16(out, kDateMode, wb.date1904 ? 1 : 0);
    Record16(out, kPrecision, 1);
    Record16(out, kRefreshAll, 0);
    Record16(out, kBookBool, 0);
    for (int i = 0; i < 5; ++i)   // fonts 0-3 and 5: index 4 does not exist in BIFF
        Font(out, 200, 400, u"Arial");
    formats.write(out);
    BuiltinStyle(out, 0, 0);   // Normal
    std::vector<Stream::Label> sheetStarts;
    for (const auto& name : names) {
        sheetStarts.push_back(out.label());
        BoundSheet(out, sheetStarts.back(), kWorksheetOrDialog, name);
    }
    Country(out, 1, 7);
    sst.write(out);
    EmptyRecord(out, kEof);

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        out.place(sheetStarts[i]);
        sheets[i].write(out, i == 0);
    }
    out.fixOffsets();

    // Streams under 4096 bytes would belong in the mini stream; padding keeps
    // the container to one allocation table.  Readers stop at the last EOF.
    if (out.buf.size() < 4096)
        out.buf.resize(4096, '\0');
    return cfb::WriteSingleStream("Workbook", out.buf);
}

}  // namespace xl::xls
