// Update in place of an .xls workbook at record level.  The workbook stream
// is copied record by record; only the cells whose value changed are
// re-encoded, and only what follows from that is rewritten: the changed
// sheet's cell table (ROW, cells, DBCELL), INDEX and DIMENSIONS, the shared
// string table with EXTSST, and the stream positions in BOUNDSHEET and INDEX.
// The compound file keeps every other stream and storage where it was.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "BiffRecords.h"
#include "Cfb.h"
#include "FormatUtil.h"
#include "Xls.h"

namespace xl::xls {

namespace {

using namespace biff;
using namespace biff::encode;

constexpr std::uint16_t kDefaultCellXf = 15;   // the default cell XF of every Excel workbook
constexpr std::uint16_t kFormulaOld = 0x0406;  // FORMULA under its BIFF4 id, written by some tools

bool SameValue(const xl::Value& a, const xl::Value& b)
{
    // Bits, not ==: a NaN read from the file is no change.
    return a.kind == b.kind && a.text == b.text && std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
}

bool IsCell(std::uint16_t id)
{
    switch (id) {
    case kFormula:
    case kFormulaOld:
    case kNumber:
    case kRk:
    case kMulRk:
    case kLabelSst:
    case kLabel:
    case kRString:
    case kBoolErr:
    case kBlank:
    case kMulBlank:
        return true;
    default:
        return false;
    }
}

// Records that belong to the formula cell before them.
bool FollowsFormula(std::uint16_t id)
{
    return id == kString || id == kShrFmla || id == kArray || id == kTable || id == kContinue;
}

std::uint16_t Get16(std::string_view b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

std::uint32_t Get32(std::string_view b, std::size_t at)
{
    return std::uint32_t(Get16(b, at)) | std::uint32_t(Get16(b, at + 2)) << 16;
}

void Set16(std::string& b, std::size_t at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void Set32(std::string& b, std::size_t at, std::uint32_t v)
{
    Set16(b, at, std::uint16_t(v & 0xFFFF));
    Set16(b, at + 2, std::uint16_t(v >> 16));
}

std::string RecordBytes(std::uint16_t id, std::string_view body)
{
    Stream s;
    s.record(id, body);
    return std::move(s.buf);
}

// One cell record as found, with the records that follow a formula.
struct CellRec {
    std::uint16_t id = 0;
    std::uint16_t row = 0, first = 0, last = 0;   // columns [first, last]
    std::string_view body;                        // of the cell record itself
    std::string bytes;                            // the record(s) as they stand
    bool rangeHost = false;                       // followed by SHRFMLA, ARRAY or TABLE
    bool arrayHost = false;
    std::uint16_t rangeRow1 = 0, rangeRow2 = 0, rangeCol1 = 0, rangeCol2 = 0;
};

std::uint16_t CellXf(const CellRec& c)
{
    return Get16(c.body, 4);
}

// The shared string table of the original: where each string starts, which
// plain strings it holds, and the records it takes.
struct SstInfo {
    bool present = false;
    std::vector<Record> records;   // SST, then its CONTINUE records
    std::uint32_t total = 0;
    std::vector<std::pair<std::size_t, std::size_t>> starts;   // (record, offset in its body) per string
    std::unordered_map<std::string, std::uint32_t> plain;       // text -> index, strings without rich text
};

SstInfo ReadSstInfo(const std::vector<Record>& records)
{
    SstInfo info;
    info.present = true;
    info.records = records;
    std::vector<std::string_view> segs;
    for (const Record& r : records) {
        if (r.body.size() > kMaxRecordBody)
            Damaged("shared string record longer than a record may be");
        segs.push_back(r.body);
    }
    Continued c(segs);
    info.total = c.u32();
    const std::uint32_t unique = c.u32();
    info.starts.reserve(std::min<std::size_t>(unique, c.remaining() / 3));
    for (std::uint32_t k = 0; k < unique && !c.atEnd(); ++k) {
        info.starts.push_back(c.position());
        const std::uint16_t count = c.u16();
        bool plain = false;
        std::string text = c.string(count, &plain);
        if (plain)
            info.plain.emplace(std::move(text), k);
    }
    return info;
}

struct SheetEntry {
    std::size_t boundSheetOffset;
    std::uint32_t position;   // of its BOF in the original stream
    std::uint8_t type;
};

// What one changed worksheet becomes.
struct SheetPlan {
    std::map<std::pair<std::int32_t, std::int32_t>, const xl::Value*> changes;
    std::string table;                  // the rebuilt cell table
    std::vector<std::size_t> dbCells;   // positions of its DBCELL records in `table`
    std::uint32_t firstRow = 0, lastRow = 0;
    bool anyRow = false;
    std::uint32_t dimRow1 = 0, dimRow2 = 0;
    std::uint16_t dimCol1 = 0, dimCol2 = 0;
    bool hadTable = false;   // the original sheet had ROW or cell records
};

class Patcher {
public:
    Patcher(std::string_view stream, const xl::Workbook& before, const xl::Workbook& after)
        : s_(stream), before_(before), after_(after)
    {
    }

    std::optional<std::string> run()
    {
        readGlobals();
        // The model lists the sheets as the reader does: VBA modules left out.
        std::vector<const SheetEntry*> modelSheets;
        for (const SheetEntry& e : sheets_)
            if (e.type != kVbModule)
                modelSheets.push_back(&e);
        if (modelSheets.size() != after_.sheets.size() || before_.sheets.size() != after_.sheets.size())
            return std::nullopt;
        for (std::size_t i = 0; i < after_.sheets.size(); ++i) {
            const xl::Sheet& b = before_.sheets[i];
            const xl::Sheet& a = after_.sheets[i];
            if (a.name != b.name)
                return std::nullopt;
            std::map<std::pair<std::int32_t, std::int32_t>, const xl::Value*> changes;
            static const xl::Value kEmpty;
            auto ib = b.cells.begin();
            auto ia = a.cells.begin();
            while (ib != b.cells.end() || ia != a.cells.end()) {
                if (ia == a.cells.end() || (ib != b.cells.end() && ib->first < ia->first)) {
                    if (ib->second.value.kind != xl::ValueKind::Empty)
                        changes[ib->first] = &kEmpty;
                    ++ib;
                } else if (ib == b.cells.end() || ia->first < ib->first) {
                    if (ia->second.value.kind != xl::ValueKind::Empty)
                        changes[ia->first] = &ia->second.value;
                    ++ia;
                } else {
                    if (!SameValue(ia->second.value, ib->second.value))
                        changes[ia->first] = &ia->second.value;
                    ++ia;
                    ++ib;
                }
            }
            if (changes.empty())
                continue;
            // Only worksheets hold cells we write.
            if (b.kind != xl::SheetKind::Worksheet || modelSheets[i]->type != kWorksheetOrDialog)
                return std::nullopt;
            for (const auto& [pos, v] : changes)
                if (pos.first < 0 || pos.first >= xl::kXlsMaxRows || pos.second < 0 || pos.second >= xl::kXlsMaxCols)
                    throw xl::Error(xl::ErrorKind::BeyondLimits, "Sheet \"" + a.name +
                                                                     "\" has a cell beyond row 65536 or column 256, "
                                                                     "the limits of an .xls file");
            plans_[modelSheets[i]->position].changes = std::move(changes);
        }
        for (auto& [position, plan] : plans_)
            planSheet(position, plan);

        writeGlobals();
        writeSubstreams();
        out_.fixOffsets();
        // As the writer does: a stream under 4096 bytes would belong in the mini stream.
        if (out_.buf.size() < 4096)
            out_.buf.resize(4096, '\0');
        return std::move(out_.buf);
    }

private:
    // ---- The original's globals ---------------------------------------------

    void readGlobals()
    {
        Records recs(s_, 0, s_.size());
        Record r;
        if (!recs.next(r) || r.id != kBof)
            Damaged("workbook stream does not start with BOF");
        if (r.body.size() < 4 || Get16(r.body, 0) != 0x0600 || Get16(r.body, 2) != kGlobalsSubstream)
            throw xl::Error(xl::ErrorKind::UnsupportedVersion,
                            "only Excel 97-2003 (BIFF8) workbooks can be updated in place");
        while (recs.next(r)) {
            switch (r.id) {
            case kFilePass:
                throw xl::Error(xl::ErrorKind::PasswordProtected, "the workbook is password-protected");
            case kDateMode:
                date1904_ = r.body.size() >= 2 && Get16(r.body, 0) == 1;
                break;
            case kBoundSheet:
                if (r.body.size() < 6)
                    Damaged("BOUNDSHEET record too short");
                sheets_.push_back({r.offset, Get32(r.body, 0), std::uint8_t(r.body[5])});
                break;
            case kSst: {
                std::vector<std::string_view> segs;
                std::vector<Record> records{r};
                Record c;
                Records peek = recs;
                while (peek.next(c) && c.id == kContinue) {
                    records.push_back(c);
                    recs.next(c);
                }
                sst_ = ReadSstInfo(records);
                break;
            }
            case kEof:
                globalsEnd_ = recs.pos();
                return;
            default:
                break;
            }
        }
        Damaged("workbook globals have no EOF record");
    }

    // The index of a text in the shared strings, added when new.
    std::uint32_t stringIndex(const std::string& text)
    {
        if (auto it = sst_.plain.find(text); it != sst_.plain.end())
            return it->second;
        const auto index = std::uint32_t(sst_.starts.size() + added_.size());
        sst_.plain.emplace(text, index);
        added_.push_back(Utf8ToUtf16(text));
        if (added_.back().size() > 32767)
            throw xl::Error(xl::ErrorKind::BeyondLimits, "A text of more than 32767 characters does not fit in an .xls cell");
        return index;
    }

    // ---- One changed worksheet -----------------------------------------------

    void planSheet(std::uint32_t position, SheetPlan& plan)
    {
        if (position >= s_.size())
            Damaged("a sheet starts past the end of the stream");
        Records recs(s_, position, s_.size());
        Record r;
        recs.next(r);
        if (r.id != kBof || r.body.size() < 4 || Get16(r.body, 0) != 0x0600)
            Damaged("a sheet does not start with a BIFF8 BOF record");
        std::map<std::uint16_t, std::string> rows;   // ROW bodies by row
        std::vector<CellRec> cells;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> colInfoXf;   // per column, from COLINFO
        std::uint16_t defaultTwips = kDefaultRowTwips;
        bool hasDims = false;
        bool inTable = false;   // the record before was part of the cell table
        int depth = 1;
        while (depth > 0) {
            if (!recs.next(r))
                Damaged("a sheet has no EOF record");
            if (r.id == kBof) {
                ++depth;
                continue;
            }
            if (r.id == kEof) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            const bool wasInTable = inTable;
            inTable = r.id == kRow || r.id == kDbCell || IsCell(r.id) || (wasInTable && FollowsFormula(r.id));
            if (inTable)
                plan.hadTable = true;
            if (r.id == kRow) {
                if (r.body.size() < 16)
                    Damaged("ROW record too short");
                rows[Get16(r.body, 0)] = std::string(r.body);
            } else if (IsCell(r.id)) {
                if (r.body.size() < 6)
                    Damaged("cell record too short");
                CellRec c;
                c.id = r.id;
                c.body = r.body;
                c.row = Get16(r.body, 0);
                c.first = c.last = Get16(r.body, 2);
                if (r.id == kMulRk || r.id == kMulBlank) {
                    const std::size_t width = r.id == kMulRk ? 6 : 2;
                    if (r.body.size() < 6 + width || (r.body.size() - 6) % width != 0)
                        Damaged("MULRK or MULBLANK record of a wrong length");
                    c.last = std::uint16_t(c.first + (r.body.size() - 6) / width - 1);
                }
                c.bytes = RecordBytes(r.id, r.body);
                cells.push_back(std::move(c));
            } else if (inTable && FollowsFormula(r.id) && !cells.empty()) {
                CellRec& c = cells.back();
                c.bytes += RecordBytes(r.id, r.body);
                if ((r.id == kShrFmla || r.id == kArray || r.id == kTable) && r.body.size() >= 6) {
                    c.rangeHost = true;
                    c.arrayHost = c.arrayHost || r.id == kArray;
                    c.rangeRow1 = Get16(r.body, 0);
                    c.rangeRow2 = Get16(r.body, 2);
                    c.rangeCol1 = std::uint8_t(r.body[4]);
                    c.rangeCol2 = std::uint8_t(r.body[5]);
                }
            } else if (r.id == kColInfo && r.body.size() >= 8) {
                for (std::uint32_t col = Get16(r.body, 0); col <= Get16(r.body, 2) && col < 256; ++col)
                    colInfoXf.emplace_back(std::uint16_t(col), Get16(r.body, 6));
            } else if (r.id == kDefaultRowHeight && r.body.size() >= 4) {
                defaultTwips = Get16(r.body, 2);
            } else if (r.id == kDimensions && r.body.size() >= 12) {
                hasDims = true;
                plan.dimRow1 = Get32(r.body, 0);
                plan.dimRow2 = Get32(r.body, 4);
                plan.dimCol1 = Get16(r.body, 8);
                plan.dimCol2 = Get16(r.body, 10);
            }
        }

        // The XF a new cell takes: its row's, else its column's, else the default.
        auto xfForNew = [&](std::uint16_t row, std::uint16_t col) -> std::uint16_t {
            if (auto it = rows.find(row); it != rows.end()) {
                const std::uint32_t flags = Get32(it->second, 12);
                if (flags & 0x80)   // the row has a format of its own
                    return std::uint16_t((flags >> 16) & 0x0FFF);
            }
            for (const auto& [c, xf] : colInfoXf)
                if (c == col)
                    return xf;
            return kDefaultCellXf;
        };

        std::set<std::pair<std::int32_t, std::int32_t>> written;
        for (const auto& [pos, v] : plan.changes)
            written.insert(pos);

        // Formula ranges must not be cut: a shared, array or table formula
        // whose anchor would be overwritten keeps cells that need it.
        std::map<std::pair<std::uint16_t, std::uint16_t>, bool> arrayAnchors;
        for (const CellRec& c : cells) {
            if (!c.rangeHost)
                continue;
            if (c.arrayHost)
                arrayAnchors[{c.row, c.first}] = true;
            if (!written.count({c.row, c.first}))
                continue;
            for (std::uint32_t rr = c.rangeRow1; rr <= c.rangeRow2; ++rr)
                for (std::uint32_t cc = c.rangeCol1; cc <= c.rangeCol2; ++cc)
                    if (!written.count({std::int32_t(rr), std::int32_t(cc)}))
                        throw xl::Error(xl::ErrorKind::Other, "cell " + xl::CellName(c.row, c.first) +
                                                                  " holds a shared or array formula that other cells use; "
                                                                  "it cannot be overwritten alone");
        }

        std::vector<CellRec> result;
        result.reserve(cells.size() + plan.changes.size());
        std::set<std::pair<std::int32_t, std::int32_t>> done, emitted;
        auto newCell = [&](std::uint16_t row, std::uint16_t col, std::uint16_t xf, const xl::Value& v, bool hadRecord) {
            done.insert({row, col});
            Stream s;
            if (v.kind == xl::ValueKind::Empty) {
                if (!hadRecord)
                    return;
                Blank(s, row, col, xf);   // the cell keeps its format
            } else {
                const std::uint32_t sst = v.kind == xl::ValueKind::Text ? stringIndex(v.text) : 0;
                if (v.kind == xl::ValueKind::Text)
                    ++labelsAdded_;
                CellValue(s, row, col, xf, v, date1904_, sst);
            }
            CellRec c;
            c.id = Get16(s.buf, 0);
            c.row = row;
            c.first = c.last = col;
            c.bytes = std::move(s.buf);
            result.push_back(std::move(c));
            emitted.insert({row, col});
        };

        for (CellRec& c : cells) {
            auto from = plan.changes.lower_bound({c.row, c.first});
            const auto to = plan.changes.upper_bound({c.row, c.last});
            if (from == to) {
                result.push_back(std::move(c));
                continue;
            }
            if (c.first == c.last) {
                // A cell of an array formula goes only with the whole array.
                if ((c.id == kFormula || c.id == kFormulaOld) && c.body.size() >= 27 && std::uint8_t(c.body[22]) == 0x01 &&
                    arrayAnchors.count({Get16(c.body, 23), Get16(c.body, 25)}) &&
                    !written.count({Get16(c.body, 23), Get16(c.body, 25)}))
                    throw xl::Error(xl::ErrorKind::Other, "cell " + xl::CellName(c.row, c.first) +
                                                              " is part of an array formula and cannot be overwritten alone");
                if (c.id == kLabelSst)
                    ++labelsRemoved_;
                newCell(c.row, c.first, CellXf(c), *from->second, true);
                continue;
            }
            // A run of cells in one record: the written ones leave it, the
            // rest stay in runs of their own.
            const bool rk = c.id == kMulRk;
            const std::size_t width = rk ? 6 : 2;
            std::vector<std::pair<std::uint16_t, std::uint32_t>> rkRun;
            std::vector<std::uint16_t> blankRun;
            std::uint16_t runStart = c.first;
            auto flush = [&] {
                Stream s;
                if (rk && rkRun.size() == 1)
                    Rk(s, c.row, runStart, rkRun[0].first, rkRun[0].second);
                else if (rk && rkRun.size() > 1)
                    MulRk(s, c.row, runStart, rkRun);
                else if (!rk && blankRun.size() == 1)
                    Blank(s, c.row, runStart, blankRun[0]);
                else if (!rk && blankRun.size() > 1)
                    MulBlank(s, c.row, runStart, blankRun);
                if (!s.buf.empty()) {
                    CellRec part;
                    part.id = Get16(s.buf, 0);
                    part.row = c.row;
                    part.first = runStart;
                    part.last = std::uint16_t(runStart + (rk ? rkRun.size() : blankRun.size()) - 1);
                    part.bytes = std::move(s.buf);
                    result.push_back(std::move(part));
                }
                rkRun.clear();
                blankRun.clear();
            };
            for (std::uint16_t col = c.first; col <= c.last; ++col) {
                const std::size_t at = 4 + std::size_t(col - c.first) * width;
                const std::uint16_t xf = Get16(c.body, at);
                auto change = plan.changes.find({c.row, col});
                if (change == plan.changes.end()) {
                    if (rkRun.empty() && blankRun.empty())
                        runStart = col;
                    if (rk)
                        rkRun.emplace_back(xf, Get32(c.body, at + 2));
                    else
                        blankRun.push_back(xf);
                    continue;
                }
                flush();
                newCell(c.row, col, xf, *change->second, true);
            }
            flush();
        }
        for (const auto& [pos, v] : plan.changes)
            if (!done.count(pos))
                newCell(std::uint16_t(pos.first), std::uint16_t(pos.second),
                        xfForNew(std::uint16_t(pos.first), std::uint16_t(pos.second)), *v, false);
        std::stable_sort(result.begin(), result.end(), [](const CellRec& a, const CellRec& b) {
            return a.row != b.row ? a.row < b.row : a.first < b.first;
        });

        // Rows: every written cell's row has a ROW record spanning it.
        for (const auto& pos : emitted) {
            const auto row = std::uint16_t(pos.first), col = std::uint16_t(pos.second);
            auto it = rows.find(row);
            if (it == rows.end()) {
                Stream s;
                encode::Row(s, row, col, std::uint16_t(col + 1), defaultTwips);
                rows.emplace(row, s.buf.substr(4));
                continue;
            }
            std::string& body = it->second;
            if (Get16(body, 2) == Get16(body, 4)) {   // no cells yet
                Set16(body, 2, col);
                Set16(body, 4, std::uint16_t(col + 1));
            } else {
                Set16(body, 2, std::min(Get16(body, 2), col));
                Set16(body, 4, std::max<std::uint16_t>(Get16(body, 4), std::uint16_t(col + 1)));
            }
        }

        // The table: blocks of up to 32 rows, their cells, then a DBCELL.
        Stream t;
        std::size_t next = 0;
        auto rowIt = rows.begin();
        std::vector<std::uint16_t> offsets;
        while (rowIt != rows.end() || next < result.size()) {
            // Rows come from ROW records; a cell without one still gets its block.
            const std::uint32_t rowOfNext = next < result.size() ? result[next].row : 0xFFFFFFFF;
            const std::uint32_t blockRow = rowIt != rows.end() ? std::min<std::uint32_t>(rowIt->first, rowOfNext) : rowOfNext;
            const std::uint32_t block = blockRow / 32;
            const std::size_t firstRow = t.pos();
            std::vector<std::uint16_t> blockRows;
            for (; rowIt != rows.end() && rowIt->first / 32 == block; ++rowIt) {
                t.record(kRow, rowIt->second);
                blockRows.push_back(rowIt->first);
            }
            offsets.clear();
            std::size_t previous = firstRow + kRowRecordSize;
            std::size_t k = 0;
            while (next < result.size() && result[next].row / 32 == block) {
                const std::uint16_t row = result[next].row;
                while (k < blockRows.size() && blockRows[k] < row) {
                    offsets.push_back(0);   // a row without cells
                    ++k;
                }
                if (k < blockRows.size() && blockRows[k] == row)
                    ++k;
                offsets.push_back(std::uint16_t(t.pos() - previous));
                previous = t.pos();
                for (; next < result.size() && result[next].row == row; ++next)
                    t.bytes(result[next].bytes);
            }
            for (; k < blockRows.size(); ++k)
                offsets.push_back(0);
            plan.dbCells.push_back(t.pos());
            DbCell(t, firstRow, offsets);
        }
        plan.table = std::move(t.buf);

        if (!rows.empty()) {
            plan.anyRow = true;
            plan.firstRow = rows.begin()->first;
            plan.lastRow = rows.rbegin()->first + 1u;
        }
        // DIMENSIONS only grows: what was declared stays declared.
        bool empty = !hasDims || plan.dimRow2 <= plan.dimRow1 || plan.dimCol2 <= plan.dimCol1;
        for (const auto& [row, col] : emitted) {
            if (empty) {
                plan.dimRow1 = std::uint32_t(row);
                plan.dimRow2 = std::uint32_t(row) + 1;
                plan.dimCol1 = std::uint16_t(col);
                plan.dimCol2 = std::uint16_t(col + 1);
                empty = false;
                continue;
            }
            plan.dimRow1 = std::min(plan.dimRow1, std::uint32_t(row));
            plan.dimRow2 = std::max(plan.dimRow2, std::uint32_t(row) + 1);
            plan.dimCol1 = std::min(plan.dimCol1, std::uint16_t(col));
            plan.dimCol2 = std::max(plan.dimCol2, std::uint16_t(col + 1));
        }
    }

    // ---- Writing -------------------------------------------------------------

    // The label of an original stream position, placed when the record
    // there is copied.
    Stream::Label labelFor(std::size_t oldOffset)
    {
        auto [it, fresh] = wanted_.try_emplace(oldOffset, 0);
        if (fresh)
            it->second = out_.label();
        return it->second;
    }

    // A record of the original goes to the current position.
    void arrive(std::size_t oldOffset)
    {
        if (auto it = wanted_.find(oldOffset); it != wanted_.end())
            out_.place(it->second);
    }

    void copy(const Record& r)
    {
        arrive(r.offset);
        out_.bytes(s_.substr(r.offset, 4 + r.body.size()));
    }

    void writeSst()
    {
        const auto unique = std::uint32_t(sst_.starts.size() + added_.size());
        const std::int64_t total = std::int64_t(sst_.total) + labelsAdded_ - labelsRemoved_;
        // The records as they stand, the last one left open for the new strings.
        std::vector<std::size_t> bodyStarts;
        std::size_t open = 0;
        if (sst_.present) {
            for (std::size_t k = 0; k < sst_.records.size(); ++k) {
                const Record& r = sst_.records[k];
                if (k > 0)
                    out_.end(open);
                open = out_.begin(r.id);
                bodyStarts.push_back(open);
                std::string body(r.body);
                if (k == 0) {
                    Set32(body, 0, std::uint32_t(std::max<std::int64_t>(total, 0)));
                    Set32(body, 4, unique);
                }
                out_.bytes(body);
            }
        } else {
            open = out_.begin(kSst);
            out_.u32(std::uint32_t(std::max<std::int64_t>(total, 0)));
            out_.u32(unique);
        }
        SstRecords table(out_, open, 0, unique);
        for (const auto& [rec, at] : sst_.starts)
            table.noteExisting(bodyStarts[rec] + at, bodyStarts[rec] - 4);
        for (const std::u16string& s : added_)
            table.add(s, NeedsWide(s));
        table.finish();
        ExtSst(out_, table.perBucket(), table.buckets());
    }

    void writeGlobals()
    {
        Records recs(s_, 0, globalsEnd_);
        Record r;
        bool extSstWritten = false;
        const bool rebuildSst = !added_.empty();
        while (recs.next(r)) {
            switch (r.id) {
            case kBoundSheet:
                copy(r);
                out_.offset32At(out_.pos() - r.body.size(), labelFor(Get32(r.body, 0)));
                break;
            case kSst:
                if (rebuildSst) {
                    writeSst();
                    extSstWritten = true;
                    for (std::size_t k = 1; k < sst_.records.size(); ++k)
                        recs.next(r);
                } else {
                    // The same strings: only the count of references changes.
                    for (std::size_t k = 0; k < sst_.records.size(); ++k) {
                        if (k > 0)
                            recs.next(r);
                        const std::size_t at = out_.pos();
                        copy(r);
                        if (k == 0 && r.body.size() >= 4) {
                            const std::int64_t total = std::int64_t(sst_.total) + labelsAdded_ - labelsRemoved_;
                            out_.patch32(at + 4, std::uint32_t(std::max<std::int64_t>(total, 0)));
                        }
                    }
                }
                break;
            case kExtSst:
                if (!extSstWritten)
                    copy(r);
                break;
            case kEof:
                if (rebuildSst && !sst_.present)
                    writeSst();
                copy(r);
                break;
            default:
                copy(r);
                break;
            }
        }
    }

    void writeSubstreams()
    {
        std::size_t pos = globalsEnd_;
        while (pos + 4 <= s_.size() && Get16(s_, pos) == kBof) {
            const std::size_t start = pos;
            Records recs(s_, pos, s_.size());
            Record r;
            int depth = 0;
            const auto plan = plans_.find(std::uint32_t(start));
            bool tableDone = false;
            bool inTable = false;
            while (recs.next(r)) {
                if (r.id == kBof)
                    ++depth;
                if (depth == 1)
                    inTable = r.id == kRow || r.id == kDbCell || IsCell(r.id) || (inTable && FollowsFormula(r.id));
                if (plan == plans_.end() || depth != 1) {
                    copyWithIndex(r);
                } else if (r.id == kIndex) {
                    rewriteIndex(r, plan->second);
                } else if (r.id == kDimensions && r.body.size() >= 12) {
                    const SheetPlan& p = plan->second;
                    std::string body(r.body);
                    Set32(body, 0, p.dimRow1);
                    Set32(body, 4, p.dimRow2);
                    Set16(body, 8, p.dimCol1);
                    Set16(body, 10, p.dimCol2);
                    arrive(r.offset);
                    out_.record(r.id, body);
                    if (!p.hadTable)
                        writeTable(plan->second), tableDone = true;
                } else if (inTable) {
                    if (!tableDone)
                        writeTable(plan->second);
                    tableDone = true;
                } else {
                    // A sheet without cells nor DIMENSIONS: the table goes before
                    // the first record that follows it in a sheet.
                    if (!tableDone && !plan->second.hadTable &&
                        (r.id == kWindow2 || r.id == kEof || r.id == kMsoDrawing || r.id == kNote || r.id == kObj ||
                         r.id == kMergedCells))
                        writeTable(plan->second), tableDone = true;
                    copy(r);
                }
                if (r.id == kEof && --depth == 0)
                    break;
            }
            pos = recs.pos();
        }
        // Whatever follows the last substream (padding) stays as it was.
        out_.bytes(s_.substr(std::min(pos, s_.size())));
    }

    void copyWithIndex(const Record& r)
    {
        copy(r);
        if (r.id != kIndex || r.body.size() < 16)
            return;
        const std::size_t body = out_.pos() - r.body.size();
        out_.offset32At(body + 12, labelFor(Get32(r.body, 12)));
        for (std::size_t at = 16; at + 4 <= r.body.size(); at += 4)
            out_.offset32At(body + at, labelFor(Get32(r.body, at)));
    }

    void rewriteIndex(const Record& r, SheetPlan& plan)
    {
        if (r.body.size() < 16) {
            copy(r);
            return;
        }
        arrive(r.offset);
        const auto at = out_.begin(kIndex);
        out_.bytes(r.body.substr(0, 4));
        out_.u32(plan.anyRow ? plan.firstRow : 0);
        out_.u32(plan.anyRow ? plan.lastRow : 0);
        out_.offset32(labelFor(Get32(r.body, 12)));
        for (std::size_t k = 0; k < plan.dbCells.size(); ++k) {
            dbLabels_.push_back(out_.label());
            out_.offset32(dbLabels_.back());
        }
        out_.end(at);
    }

    void writeTable(SheetPlan& plan)
    {
        const std::size_t base = out_.pos();
        out_.bytes(plan.table);
        for (std::size_t k = 0; k < plan.dbCells.size() && k < dbLabels_.size(); ++k)
            out_.placeAt(dbLabels_[k], base + plan.dbCells[k]);
        dbLabels_.clear();
    }

    std::string_view s_;
    const xl::Workbook& before_;
    const xl::Workbook& after_;
    bool date1904_ = false;
    std::vector<SheetEntry> sheets_;
    std::size_t globalsEnd_ = 0;
    SstInfo sst_;
    std::vector<std::u16string> added_;
    std::int64_t labelsAdded_ = 0, labelsRemoved_ = 0;
    std::map<std::uint32_t, SheetPlan> plans_;
    Stream out_;
    std::unordered_map<std::size_t, Stream::Label> wanted_;
    std::vector<Stream::Label> dbLabels_;
};

}  // namespace

std::optional<std::string> Update(std::string_view file, const xl::Workbook& wb)
{
    const xl::Workbook before = Read(file);   // refuses what is no workbook or is damaged
    std::optional<std::string> stream;
    bool compound = true;
    try {
        stream = cfb::ReadStream(file, {"Workbook"});
    } catch (const xl::Error&) {
        compound = false;   // a bare BIFF2-4 worksheet, which Read accepted
    }
    if (!stream)
        throw xl::Error(xl::ErrorKind::UnsupportedVersion,
                        std::string(compound ? "Excel 5.0/95" : "Excel 2.x-4.0") +
                            " workbooks are read but not updated in place: nothing of the file would be kept; "
                            "save under a new name");
    std::optional<std::string> patched = Patcher(*stream, before, wb).run();
    if (!patched)
        return std::nullopt;
    return cfb::ReplaceStream(file, "Workbook", *patched);
}

}  // namespace xl::xls
