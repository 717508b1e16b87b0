#pragma once
// The BIFF8 record layer shared by the reader, the writer and the patcher:
// walking the records of a stream, reading their fields across CONTINUE
// records.  Everything walked comes from outside: every length is checked
// against the bytes present before it is used, and a failure throws
// xl::Error of kind Damaged.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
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
    std::string string(std::size_t count);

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

}  // namespace xl::xls::biff
