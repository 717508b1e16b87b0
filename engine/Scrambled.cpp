#include "Scrambled.h"

#include <cstdio>
#include <memory>

void TStringList::SetText(std::string_view text)
{
    Lines.clear();
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        Lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        Lines.emplace_back(text.substr(start));
}

std::string TStringList::Text() const
{
    std::size_t size = 0;
    for (const auto& line : Lines)
        size += line.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& line : Lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

int ShiftFromKey(std::string_view key)
{
    // The first token of a comma/blank delimited text, as a quoted-string
    // aware splitter would return it.
    std::size_t i = 0;
    while (i < key.size() && static_cast<unsigned char>(key[i]) >= 1 &&
           static_cast<unsigned char>(key[i]) <= 32)
        ++i;
    unsigned sum = 0;
    if (i < key.size() && key[i] == '"') {
        for (++i; i < key.size(); ++i) {
            if (key[i] == '"') {
                if (i + 1 < key.size() && key[i + 1] == '"') {
                    sum += static_cast<unsigned char>('"');
                    ++i;
                    continue;
                }
                break;
            }
            sum += static_cast<unsigned char>(key[i]);
        }
    } else {
        for (; i < key.size(); ++i) {
            const auto c = static_cast<unsigned char>(key[i]);
            if (c <= 32 || c == ',')
                break;
            sum += c;
        }
    }
    return static_cast<int>(sum % 34);
}

namespace {

// One left-to-right pass replacing every non-overlapping `from` by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

} // namespace

std::string DecodeText(std::string_view key, std::string_view text)
{
    try {
        const auto shift = static_cast<unsigned char>(ShiftFromKey(key));
        // Drop every "E12" and shift what stays in the same pass.
        std::string shifted;
        shifted.reserve(text.size());
        std::size_t pos = 0;
        for (;;) {
            const std::size_t hit = text.find("E12", pos);
            const std::size_t end = hit == std::string_view::npos ? text.size() : hit;
            for (std::size_t i = pos; i < end; ++i)
                shifted += static_cast<char>(static_cast<unsigned char>(text[i]) + shift);
            if (hit == std::string_view::npos)
                break;
            pos = hit + 3;
        }
        std::string out = ReplaceAll(ReplaceAll(shifted, "%k", "\r\n"), "^7", "=");
        std::size_t b = 0, e = out.size();
        while (b < e && static_cast<unsigned char>(out[b]) <= 32)
            ++b;
        while (e > b && static_cast<unsigned char>(out[e - 1]) <= 32)
            --e;
        return out.substr(b, e - b);
    } catch (...) {
        return "Error";
    }
}

int LoadScrambledFile(TStringList& list, const std::string& fileName, std::string_view key)
{
    std::string bytes;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
        bool ok = f != nullptr;
        if (ok) {
            char buf[1 << 16];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0)
                bytes.append(buf, got);
            ok = !std::ferror(f.get());
        }
        if (!ok) {
            list.Lines.assign(1, "Error");
            return -1;
        }
    }
    list.SetText(bytes);
    if (list.Lines.empty())
        return 0;
    const std::string& first = list.Lines.front();
    // The text form puts CR LF after a line, so a first line shorter than the
    // marker cannot begin with it.
    if (first.size() >= 3 && first.compare(0, 3, "E12") == 0) {
        list.SetText(DecodeText(key, list.Text()));
        return 1;
    }
    return 0;
}
