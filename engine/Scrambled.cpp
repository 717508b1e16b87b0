#include "Scrambled.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// DecodeText's steps on a text of our own; every step only ever moves bytes
// to the left, so it works in place.
void DecodeInPlace(std::string& out, unsigned char shift)
{
    // Drop every "E12" and shift what stays, in one pass.  Past the marker
    // a catalogue body rarely holds another "E12"; a pass the compiler can
    // vectorise finds out, and the shift then runs over the text in one go.
    char* const d = out.data();
    const std::size_t n = out.size();
    std::size_t w = 0, pos = 0;
    if (n >= 3 && d[0] == 'E' && d[1] == '1' && d[2] == '2')
        pos = 3;
    bool more = false;
    for (std::size_t block = pos; block + 2 < n && !more; block += 1 << 16) {
        const std::size_t end = std::min(n - 2, block + (std::size_t{1} << 16));
        unsigned char hit = 0;
        for (std::size_t i = block; i < end; ++i)
            hit |= static_cast<unsigned char>((d[i] == 'E') & (d[i + 1] == '1') & (d[i + 2] == '2'));
        more = hit != 0;
    }
    if (!more) {
        for (std::size_t i = pos; i < n; ++i)
            d[w++] = static_cast<char>(static_cast<unsigned char>(d[i]) + shift);
    } else {
        for (;;) {
            std::size_t hit = pos;
            for (;;) {
                const void* e = hit < n ? std::memchr(d + hit, 'E', n - hit) : nullptr;
                hit = e ? static_cast<std::size_t>(static_cast<const char*>(e) - d) : n;
                if (hit == n || (hit + 2 < n && d[hit + 1] == '1' && d[hit + 2] == '2'))
                    break;
                ++hit;
            }
            for (std::size_t i = pos; i < hit; ++i)
                d[w++] = static_cast<char>(static_cast<unsigned char>(d[i]) + shift);
            if (hit == n)
                break;
            pos = hit + 3;
        }
    }
    out.resize(w);

    // "%k" becomes CR LF (same length), then "^7" becomes "=" over the
    // result; both are single left-to-right passes.
    // Every line of a catalogue ends in "%k", so this is a plain walk
    // rather than a search.  A replaced pair cannot start another ("\n" is
    // no "%"), so looking at the bytes as they were gives the same result.
    {
        char* const t = out.data();
        const std::size_t m = out.size();
        for (std::size_t i = 0; i + 1 < m; ++i)
            if (t[i] == '%' && t[i + 1] == 'k') {
                t[i] = '\r';
                t[i + 1] = '\n';
            }
    }
    std::size_t r = out.find("^7");
    if (r != std::string::npos) {
        std::size_t wr = r;
        while (r != std::string::npos) {
            out[wr++] = '=';
            const std::size_t next = out.find("^7", r + 2);
            const std::size_t stop = next == std::string::npos ? out.size() : next;
            std::memmove(out.data() + wr, out.data() + r + 2, stop - (r + 2));
            wr += stop - (r + 2);
            r = next;
        }
        out.resize(wr);
    }

    std::size_t b = 0, e = out.size();
    while (b < e && static_cast<unsigned char>(out[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(out[e - 1]) <= 32)
        --e;
    out.resize(e);
    out.erase(0, b);
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// NormalizeLineBreaks on a text of our own: copies only when some line
// break is not already CR LF.
void NormalizeInPlace(std::string& text)
{
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    // Every line break is CR LF exactly when each CR is followed by an LF and
    // each LF follows a CR: one pass the compiler can vectorise, in blocks so
    // that a text with other line breaks stops early.
    const std::size_t n = text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool other = n && (p[0] == '\n' || p[n - 1] == '\r');
    for (std::size_t block = 0; block + 1 < n && !other; block += 1 << 16) {
        const std::size_t end = std::min(n - 1, block + (std::size_t{1} << 16));
        unsigned char bad = 0;
        for (std::size_t i = block; i < end; ++i)
            bad |= static_cast<unsigned char>((p[i] == '\r') ^ (p[i + 1] == '\n'));
        other = bad != 0;
    }
    if (other) {
        text = NormalizeLineBreaks(text);   // a lone CR or LF: rebuild
        return;
    }
    if (!text.empty() && text.back() != '\n')
        text += "\r\n";
}

bool ReadWholeFile(const std::string& fileName, std::string& bytes)
{
    // Only a regular file of sane size is read.  A FIFO would block the
    // start-up until someone writes into it, and a device such as /dev/zero
    // never ends; neither is opened for reading at all when the name says
    // so, and the open itself never waits.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxCatalogueFileBytes)
        return false;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The name may have been swapped for something else since it was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxCatalogueFileBytes)
        return false;
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // Read on to the end, which a file still being written may move, but
    // never past the cap.
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxCatalogueFileBytes)
            return false;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
}

} // namespace

std::string DecodeText(std::string_view key, std::string_view text)
{
    try {
        std::string out(text);
        DecodeInPlace(out, static_cast<unsigned char>(ShiftFromKey(key)));
        return out;
    } catch (...) {
        return "Error";
    }
}

std::string NormalizeLineBreaks(std::string_view text)
{
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    std::string out;
    out.reserve(text.size() + 2);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* q = p;
        while (q < end && !IsLineBreak(*q))
            ++q;
        out.append(p, static_cast<std::size_t>(q - p));
        if (q == end)
            break;
        out += "\r\n";
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

int LoadScrambledFile(TStringList& list, const std::string& fileName, std::string_view key)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        list.Lines.assign(1, "Error");
        return -1;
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

int ReadScrambledText(const std::string& fileName, std::string_view key, std::string& text)
{
    if (!ReadWholeFile(fileName, text)) {
        text = "Error\r\n";
        return -1;
    }
    NormalizeInPlace(text);
    if (text.compare(0, 3, "E12") != 0)
        return 0;
    try {
        DecodeInPlace(text, static_cast<unsigned char>(ShiftFromKey(key)));
    } catch (...) {
        text = "Error";
    }
    NormalizeInPlace(text);
    return 1;
}
