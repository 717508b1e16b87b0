#include "BiffRecords.h"

namespace xl::xls::biff {

void Damaged(const std::string& what)
{
    throw xl::Error(xl::ErrorKind::Damaged, what);
}

namespace {

std::string Utf16ToUtf8(const std::u16string& u)
{
    std::string out;
    out.reserve(u.size() * 2);
    for (std::size_t k = 0; k < u.size(); ++k) {
        char32_t c = u[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < u.size() && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

void Continued::skip(std::uint64_t n)
{
    if (n > left_)
        Damaged("string data runs past its record");
    while (n > 0) {
        settle();
        const std::size_t take = std::min<std::uint64_t>(n, segs_[i_].size() - p_);
        p_ += take;
        left_ -= take;
        n -= take;
    }
}

std::string Continued::string(std::size_t count)
{
    const std::uint8_t flags = u8();
    const std::uint16_t runs = (flags & 0x08) ? u16() : 0;
    const std::uint32_t ext = (flags & 0x04) ? u32() : 0;
    bool wide = flags & 0x01;
    std::u16string units;
    units.reserve(std::min(count, left_));
    while (units.size() < count) {
        if (p_ == segs_[i_].size()) {
            // A split inside the characters: the next record repeats the options byte.
            if (i_ + 1 >= segs_.size())
                Damaged("string runs past its record");
            ++i_;
            p_ = 0;
            if (segs_[i_].empty())
                continue;
            wide = u8() & 0x01;
            continue;
        }
        const std::string_view seg = segs_[i_];
        const std::size_t width = wide ? 2 : 1;
        const std::size_t avail = (seg.size() - p_) / width;
        if (avail == 0)
            Damaged("character split between records");
        const std::size_t take = std::min(avail, count - units.size());
        const char* q = seg.data() + p_;
        if (wide) {
            for (std::size_t k = 0; k < take; ++k)
                units.push_back(char16_t(std::uint8_t(q[2 * k]) | std::uint8_t(q[2 * k + 1]) << 8));
        } else {
            for (std::size_t k = 0; k < take; ++k)
                units.push_back(char16_t(std::uint8_t(q[k])));
        }
        p_ += take * width;
        left_ -= take * width;
    }
    skip(std::uint64_t(runs) * 4);
    skip(ext);
    return Utf16ToUtf8(units);
}

}  // namespace xl::xls::biff
