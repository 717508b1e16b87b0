#pragma once
// The BIFF8 record layer shared by the reader, the writer and the patcher.
// Reading: the record walker and field readers that follow data across
// CONTINUE records.  Everything walked comes from outside: every length is
// checked against the bytes present before it is used, and a failure throws
// xl::Error of kind Damaged.  Writing: the output stream, one encoding
// function per record we write, and the one step that fills in absolute
// stream positions (BOUNDSHEET, INDEX) once the stream is laid out.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BiffCommon.h"
#include "Workbook.h"

namespace xl::xls::biff {

[[noreturn]] void Damaged(const std::string& what);

// Little-endian field reader over one record body.
class Fields {
public:
    explicit Fields(std::string_view body) : d_(body) {}
    std::size_t remaining() const { return d_.size() - p_; }
    void need(std::size_t n) const
    {
        if (n > remaining())
            Damaged("record shorter than its fields");
    }
    std::uint8_t u8()
    {
        need(1);
        return std::uint8_t(d_[p_++]);
    }
    std::uint16_t u16()
    {
        need(2);
        const auto v = std::uint16_t(std::uint8_t(d_[p_]) | std::uint8_t(d_[p_ + 1]) << 8);
        p_ += 2;
        return v;
    }
    std::uint32_t u32()
    {
        const std::uint32_t lo = u16();
        return lo | std::uint32_t(u16()) << 16;
    }
    double f64()
    {
        need(8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | std::uint8_t(d_[p_ + std::size_t(i)]);
        p_ += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    void skip(std::size_t n)
    {
        need(n);
        p_ += n;
    }

private:
    std::string_view d_;
    std::size_t p_ = 0;
};

// Reads across a record and the CONTINUE records after it.  Character data
// split between records starts each continuation with a fresh options byte,
// which says whether the rest of the characters are 8 or 16 bits wide.
class Continued {
public:
    explicit Continued(std::vector<std::string_view> segs) : segs_(std::move(segs))
    {
        for (auto s : segs_)
            left_ += s.size();
    }
    std::size_t remaining() const { return left_; }
    bool atEnd() const { return left_ == 0; }

    std::uint8_t u8()
    {
        settle();
        --left_;
        return std::uint8_t(segs_[i_][p_++]);
    }
    std::uint16_t u16()
    {
        const std::uint16_t lo = u8();
        return std::uint16_t(lo | u8() << 8);
    }
    std::uint32_t u32()
    {
        const std::uint32_t lo = u16();
        return lo | std::uint32_t(u16()) << 16;
    }
    void skip(std::uint64_t n);

    // Unicode string body after its character count: options byte, optional
    // rich-text and phonetic sizes, the characters, then the skipped extras.
    // *plain (when given) tells whether the string had neither rich-text runs
    // nor phonetic data.
    std::string string(std::size_t count, bool* plain = nullptr);

    // Where the next byte will be read: segment and offset in it.
    std::pair<std::size_t, std::size_t> position()
    {
        while (left_ > 0 && p_ == segs_[i_].size()) {
            ++i_;
            p_ = 0;
        }
        return {i_, p_};
    }

private:
    // Moves past exhausted segments before a byte is read.
    void settle()
    {
        if (left_ == 0)
            Damaged("record data runs past its end");
        while (p_ == segs_[i_].size()) {
            ++i_;
            p_ = 0;
        }
    }

    std::vector<std::string_view> segs_;
    std::size_t i_ = 0, p_ = 0, left_ = 0;
};

struct Record {
    std::uint16_t id = 0;
    std::string_view body;
    std::size_t offset = 0;   // of the record's header in the stream
};

// Walks the records of a stream between two offsets.
class Records {
public:
    Records(std::string_view stream, std::size_t from, std::size_t to)
        : s_(stream), pos_(from), end_(std::min(to, stream.size()))
    {
    }
    bool next(Record& r)
    {
        if (pos_ >= end_)
            return false;
        if (end_ - pos_ < 4)
            Damaged("record header cut off");
        r.id = std::uint16_t(std::uint8_t(s_[pos_]) | std::uint8_t(s_[pos_ + 1]) << 8);
        const std::size_t len = std::uint8_t(s_[pos_ + 2]) | std::uint8_t(s_[pos_ + 3]) << 8;
        if (len > end_ - pos_ - 4)
            Damaged("record runs past the end of its stream");
        r.body = s_.substr(pos_ + 4, len);
        r.offset = pos_;
        pos_ += 4 + len;
        return true;
    }
    // The record bodies of the CONTINUE records that follow directly.
    void continuations(std::vector<std::string_view>& segs)
    {
        Record r;
        std::size_t save = pos_;
        while (next(r) && r.id == kContinue) {
            segs.push_back(r.body);
            save = pos_;
        }
        pos_ = save;
    }
    // Where the next record starts.
    std::size_t pos() const { return pos_; }

private:
    std::string_view s_;
    std::size_t pos_, end_;
};

// The name of a record id ("FORMULA"), or its number in hex ("0x1234").
std::string RecordName(std::uint16_t id);

// BOF types.
enum SubstreamType : std::uint16_t {
    kGlobalsSubstream = 0x0005,
    kVbModuleSubstream = 0x0006,
    kWorksheetSubstream = 0x0010,
    kChartSubstream = 0x0020,
    kMacroSubstream = 0x0040,
};

// BOUNDSHEET sheet types.
enum SheetType : std::uint8_t {
    kWorksheetOrDialog = 0,
    kMacroSheet = 1,
    kChartSheet = 2,
    kVbModule = 6,
};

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
    void bytes(std::string_view b) { buf.append(b); }
    void patch16(std::size_t at, std::uint16_t v)
    {
        buf[at] = char(v & 0xFF);
        buf[at + 1] = char(v >> 8);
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
    // A record copied as it stands.
    void record(std::uint16_t id, std::string_view body)
    {
        u16(id);
        u16(std::uint16_t(body.size()));
        bytes(body);
    }

    // Characters of a unicode string, 16 or 8 bits each.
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

    // Absolute stream positions known only once the stream is laid out: a
    // label marks where a record starts, a 32-bit field refers to it, and
    // fixOffsets() fills in every such field at the end.
    using Label = std::uint32_t;
    Label label()
    {
        labels_.push_back(kUnplaced);
        return Label(labels_.size() - 1);
    }
    void place(Label l) { labels_[l] = pos(); }
    void placeAt(Label l, std::size_t at) { labels_[l] = at; }
    void offset32(Label l)
    {
        fixups_.push_back({pos(), l});
        u32(0);
    }
    // A field already in the stream (copied from elsewhere) that refers to l.
    void offset32At(std::size_t at, Label l) { fixups_.push_back({at, l}); }
    // Fills in every field whose label was placed; a field whose label never
    // was keeps what it holds.  Returns how many were left so.
    std::size_t fixOffsets();

private:
    static constexpr std::size_t kUnplaced = std::size_t(-1);
    struct Fixup {
        std::size_t at;
        Label label;
    };
    std::vector<std::size_t> labels_;
    std::vector<Fixup> fixups_;
};

inline bool NeedsWide(std::u16string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

// Count + options + characters (count in 8 or 16 bits), in the narrowest
// form that holds the characters.
inline void UnicodeString(Stream& out, std::u16string_view s, bool shortCount)
{
    const bool wide = NeedsWide(s);
    if (shortCount)
        out.u8(std::uint8_t(s.size()));
    else
        out.u16(std::uint16_t(s.size()));
    out.u8(wide ? 1 : 0);
    out.chars(s, wide);
}

// ---- One encoding function per record written ---------------------------

namespace encode {

// Records whose body is one 16-bit value, and records without a body.
inline void Record16(Stream& out, RecordId id, std::uint16_t v)
{
    out.u16(id);
    out.u16(2);
    out.u16(v);
}
inline void EmptyRecord(Stream& out, RecordId id)
{
    out.u16(id);
    out.u16(0);
}

void Bof(Stream& out, SubstreamType type);
void WriteAccess(Stream& out, std::u16string_view user);
void TabId(Stream& out, std::size_t sheets);
void Window1(Stream& out);
void Font(Stream& out, std::uint16_t heightTwips, std::uint16_t weight, std::u16string_view name);
void Format(Stream& out, std::uint16_t id, std::u16string_view code);
void Xf(Stream& out, std::uint16_t font, std::uint16_t format, bool style, std::uint8_t used);
void BuiltinStyle(Stream& out, std::uint16_t xf, std::uint8_t style);
// The sheet's position is the label of its BOF record.
void BoundSheet(Stream& out, Stream::Label bof, SheetType type, std::u16string_view name);
void Country(Stream& out, std::uint16_t defaults, std::uint16_t current);

// The shared string table: SST and the CONTINUE records it needs.  Records
// hold at most 8224 bytes: a string that does not fit goes on in a CONTINUE
// record, which starts with the options byte again.  Every perBucket-th
// string's position is noted for EXTSST.
class SstRecords {
public:
    struct Bucket {
        std::uint32_t streamPos;
        std::uint16_t inRecord;   // from the start of its record's header
    };

    // Starts the SST record.
    SstRecords(Stream& out, std::uint32_t total, std::uint32_t unique);
    // Goes on in a record the caller has begun (at bodyStart) and filled in
    // part, having already written `strings` strings: used to append to a
    // table copied from elsewhere.
    SstRecords(Stream& out, std::size_t bodyStart, std::uint32_t strings, std::uint32_t unique);

    void add(std::u16string_view s, bool wide)
    {
        const std::size_t width = wide ? 2 : 1;
        // The count and options byte stay together with the first character.
        if (room() < 3 + (s.empty() ? 0 : width))
            next();
        if (count_ % perBucket_ == 0)
            buckets_.push_back({std::uint32_t(out_.pos()), std::uint16_t(out_.pos() - rec_ + 4)});
        ++count_;
        out_.u16(std::uint16_t(s.size()));
        out_.u8(wide ? 1 : 0);
        std::size_t done = 0;
        for (;;) {
            const std::size_t take = std::min(s.size() - done, room() / width);
            out_.chars(s.substr(done, take), wide);
            done += take;
            if (done == s.size())
                break;
            next();
            out_.u8(wide ? 1 : 0);
        }
    }
    // A string already written elsewhere in the table, for its bucket.
    void noteExisting(std::size_t streamPos, std::size_t recordStart)
    {
        if (count_ % perBucket_ == 0)
            buckets_.push_back({std::uint32_t(streamPos), std::uint16_t(streamPos - recordStart)});
        ++count_;
    }
    // Ends the last record.
    void finish() { out_.end(rec_); }

    std::uint16_t perBucket() const { return std::uint16_t(perBucket_); }
    const std::vector<Bucket>& buckets() const { return buckets_; }
    static std::size_t PerBucket(std::size_t unique) { return std::max<std::size_t>(8, (unique + 127) / 128); }

private:
    std::size_t room() const { return kMaxRecordBody - (out_.pos() - rec_); }
    void next()
    {
        out_.end(rec_);
        rec_ = out_.begin(kContinue);
    }

    Stream& out_;
    std::size_t rec_;
    std::size_t perBucket_;
    std::size_t count_ = 0;
    std::vector<SstRecords::Bucket> buckets_;
};

void ExtSst(Stream& out, std::uint16_t perBucket, std::span<const SstRecords::Bucket> buckets);

// INDEX: the rows [firstRow, lastRow) and the positions of DEFCOLWIDTH and of
// each block's DBCELL.
void Index(Stream& out, std::uint32_t firstRow, std::uint32_t lastRow, Stream::Label defColWidth,
           std::span<const Stream::Label> dbCells);
void Delta(Stream& out, double change);
void Guts(Stream& out);
void DefaultRowHeight(Stream& out, std::uint16_t flags, std::uint16_t twips);
void Setup(Stream& out);
// Rows [firstRow, lastRow), columns [firstCol, lastCol).
void Dimensions(Stream& out, std::uint32_t firstRow, std::uint32_t lastRow, std::uint16_t firstCol,
                std::uint16_t lastCol);

inline constexpr std::uint16_t kDefaultRowTwips = 0x00FF;
inline constexpr std::uint32_t kRowDefaultFlags = 0x000F0100;   // XF 15 for the row, no other flags

// Columns [firstCol, lastCol) hold cells.
inline void Row(Stream& out, std::uint16_t row, std::uint16_t firstCol, std::uint16_t lastCol,
                std::uint16_t twips = kDefaultRowTwips, std::uint32_t flags = kRowDefaultFlags)
{
    const auto at = out.begin(kRow);
    out.u16(row);
    out.u16(firstCol);
    out.u16(lastCol);
    out.u16(twips);
    out.u16(0);
    out.u16(0);
    out.u32(flags);
    out.end(at);
}
inline constexpr std::size_t kRowRecordSize = 20;

// DBCELL of a block whose first ROW record starts at firstRow: the offsets to
// each row's first cell, the first one counted from the second ROW record,
// the others from the previous row's first cell.
void DbCell(Stream& out, std::size_t firstRow, std::span<const std::uint16_t> offsets);
void Window2(Stream& out, bool selected);

inline void Number(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, double v)
{
    const auto at = out.begin(kNumber);
    out.u16(row);
    out.u16(col);
    out.u16(xf);
    out.f64(v);
    out.end(at);
}
inline void LabelSst(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst)
{
    const auto at = out.begin(kLabelSst);
    out.u16(row);
    out.u16(col);
    out.u16(xf);
    out.u32(sst);
    out.end(at);
}
inline void BoolErr(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint8_t value,
                    bool isError)
{
    const auto at = out.begin(kBoolErr);
    out.u16(row);
    out.u16(col);
    out.u16(xf);
    out.u8(value);
    out.u8(isError ? 1 : 0);
    out.end(at);
}
void Blank(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf);

// The BIFF code of an error value: its code when the model holds a known
// one, else the code its text names.
inline std::uint8_t ErrorCode(const xl::Value& v)
{
    const double n = v.number;
    if (n >= 0 && n <= 255 && xl::ErrorCodeOf(xl::ErrorTextOf(std::uint8_t(n))) == std::uint8_t(n))
        return std::uint8_t(n);
    return xl::ErrorCodeOf(v.text);   // unknown texts give #N/A, the one error that means "no value"
}

// The record of one cell of the model: LABELSST (text, its index in the
// shared strings given), NUMBER, BOOLERR; nothing for an empty value.
inline void CellValue(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, const xl::Value& v,
                      bool date1904, std::uint32_t sst)
{
    switch (v.kind) {
    case xl::ValueKind::Text:
        LabelSst(out, row, col, xf, sst);
        break;
    case xl::ValueKind::Number:
    case xl::ValueKind::Date:
        if (std::isfinite(v.number)) {
            // The model counts dates from 1899-12-30; a 1904 workbook from 1904-01-01.
            Number(out, row, col, xf, v.kind == xl::ValueKind::Date && date1904 ? v.number - 1462 : v.number);
            break;
        }
        // Excel has no infinities or NaN; it shows #NUM! for them.
        BoolErr(out, row, col, xf, 0x24, true);
        break;
    case xl::ValueKind::Bool:
        BoolErr(out, row, col, xf, v.number != 0 ? 1 : 0, false);
        break;
    case xl::ValueKind::Error:
        BoolErr(out, row, col, xf, ErrorCode(v), true);
        break;
    case xl::ValueKind::Empty:
        break;
    }
}
void Rk(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t rk);
// MULRK from (xf, rk) pairs, MULBLANK from XFs; at least two cells each.
void MulRk(Stream& out, std::uint16_t row, std::uint16_t firstCol,
           std::span<const std::pair<std::uint16_t, std::uint32_t>> cells);
void MulBlank(Stream& out, std::uint16_t row, std::uint16_t firstCol, std::span<const std::uint16_t> xfs);

}  // namespace encode

}  // namespace xl::xls::biff
