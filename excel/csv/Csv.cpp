// CSV reading, writing and update in place.  One scanner walks the records
// and fields of a file, keeping each field's place in the bytes, so that the
// reader takes the texts and the update replaces fields where they stand.

#include "Csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "AtomicFile.h"
#include "CellText.h"
#include "FormatUtil.h"
#include "XmlDocument.h"

namespace xl::csv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kDetectLines = 20;

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// One field: its bytes [begin, end) in the file, quotes included.
struct Field {
    std::size_t begin, end;
    bool quoted;
};

// Walks the records of bytes from pos: calls field(Field) for each field and
// record(lineEndBegin, lineEndEnd) at the end of each record.  Stops after
// maxRecords records.
template <class OnField, class OnRecord>
void Scan(std::string_view s, std::size_t pos, char sep, std::size_t maxRecords, OnField&& field, OnRecord&& record)
{
    std::size_t records = 0;
    while (pos < s.size() && records < maxRecords) {
        // One record.
        while (true) {
            std::size_t begin = pos;
            bool quoted = pos < s.size() && s[pos] == '"';
            if (quoted) {
                ++pos;
                while (pos < s.size()) {
                    if (s[pos] == '"') {
                        if (pos + 1 < s.size() && s[pos + 1] == '"') {
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    ++pos;
                }
            }
            // Unquoted text, or anything after a closing quote, runs to the
            // next separator or line end.
            while (pos < s.size() && s[pos] != sep && s[pos] != '\n' && s[pos] != '\r') ++pos;
            field(Field{begin, pos, quoted});
            if (pos < s.size() && s[pos] == sep) {
                ++pos;
                continue;
            }
            std::size_t endBegin = pos;
            if (pos < s.size() && s[pos] == '\r') ++pos;
            if (pos < s.size() && s[pos] == '\n' && (pos == endBegin || s[endBegin] == '\r')) ++pos;
            record(endBegin, pos);
            ++records;
            break;
        }
    }
}

// The text of a field: quotes taken off and doubled quotes made single.
std::string FieldText(std::string_view s, const Field& f)
{
    std::string_view raw = s.substr(f.begin, f.end - f.begin);
    if (!f.quoted) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 1;
    for (; i < raw.size(); ++i) {
        if (raw[i] == '"') {
            if (i + 1 < raw.size() && raw[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            ++i;
            break;
        }
        out += raw[i];
    }
    out.append(raw.substr(std::min(i, raw.size())));   // text after the closing quote stays
    return out;
}

char DetectSeparator(std::string_view s, std::size_t start)
{
    const char candidates[] = {';', '\t', ','};
    char best = ';';
    std::size_t bestScore = 0;
    for (char sep : candidates) {
        std::vector<std::size_t> counts;
        std::size_t fields = 0;
        Scan(s, start, sep, kDetectLines, [&](const Field&) { ++fields; }, [&](std::size_t, std::size_t) {
            counts.push_back(fields);
            fields = 0;
        });
        // The most common field count above one, and on how many lines.
        std::map<std::size_t, std::size_t> often;
        for (std::size_t n : counts)
            if (n > 1) ++often[n];
        std::size_t score = 0;
        for (const auto& [n, lines] : often) score = std::max(score, lines);
        if (score > bestScore) {
            bestScore = score;
            best = sep;
        }
    }
    return best;
}

std::string_view Body(std::string_view bytes, const Dialect& d)
{
    return d.encoding == Encoding::Utf8Bom ? bytes.substr(kBom.size()) : bytes;
}

// UTF-8 to windows-1251, the table taken from the one conversion the other
// way; false when a character has no windows-1251 byte.
bool ToCp1251(std::string_view text, std::string& out)
{
    static const std::unordered_map<std::string, char> table = [] {
        std::unordered_map<std::string, char> t;
        for (int b = 0x80; b <= 0xFF; ++b) t[Cp1251ToUtf8(std::string(1, char(b)))] = char(b);
        return t;
    }();
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        auto it = table.find(std::string(text.substr(i, len)));
        if (it == table.end() || it->first == "\xEF\xBF\xBD") return false;
        out += it->second;
        i += len;
    }
    return true;
}

bool NeedsQuotes(std::string_view text, char sep)
{
    return text.find_first_of(std::string{sep, '"', '\n', '\r'}) != std::string_view::npos;
}

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// The text a value is written as: a text itself, anything else as the
// program shows it; an error value as its own text.
std::string TextOf(const Value& v)
{
    if (v.kind == ValueKind::Error) return v.text.empty() ? ErrorTextOf(std::uint8_t(v.number)) : v.text;
    return CellText(v);
}

}  // namespace

Dialect Detect(std::string_view bytes)
{
    Dialect d;
    if (bytes.substr(0, kBom.size()) == kBom) d.encoding = Encoding::Utf8Bom;
    else if (IsValidUtf8(bytes)) d.encoding = Encoding::Utf8;
    else d.encoding = Encoding::Cp1251;
    std::string_view body = Body(bytes, d);
    // Separators and line ends are ASCII in all three encodings.
    d.separator = DetectSeparator(body, 0);
    std::size_t nl = body.find_first_of("\r\n");
    std::string_view lineEnd = "\r\n";
    if (nl != std::string_view::npos)
        lineEnd = body[nl] == '\n' ? "\n" : body.substr(nl, nl + 1 < body.size() && body[nl + 1] == '\n' ? 2 : 1);
    d.lineEnd.assign(lineEnd.data(), lineEnd.size());
    return d;
}

Workbook Read(std::string_view bytes, const std::string& sheetName, Original* original)
{
    Dialect d = Detect(bytes);
    std::string converted;
    std::string_view text = Body(bytes, d);
    if (d.encoding == Encoding::Cp1251) {
        converted = Cp1251ToUtf8(std::string(text));
        text = converted;
    }
    Workbook wb;
    wb.sheets.push_back(Sheet{sheetName, {}});
    auto& cells = wb.sheets[0].cells;
    std::int64_t row = 0, col = 0;
    Scan(text, 0, d.separator, std::size_t(-1),
         [&](const Field& f) {
             if (f.end > f.begin) {
                 if (row >= kMaxRows || col >= kMaxCols)
                     throw Error(ErrorKind::TooLarge, "the CSV file holds more rows or columns than a sheet");
                 if (cells.size() >= std::size_t(4000000))
                     throw Error(ErrorKind::TooLarge, "the CSV file holds more cells than can be loaded");
                 std::string t = FieldText(text, f);
                 if (!t.empty())
                     cells.emplace_hint(cells.end(), std::pair{std::int32_t(row), std::int32_t(col)},
                                        Cell{Value::Text(std::move(t)), {}, {}});
             }
             ++col;
         },
         [&](std::size_t, std::size_t) {
             ++row;
             col = 0;
         });
    if (original) {
        original->bytes.assign(bytes.data(), bytes.size());
        original->dialect = d;
        original->read = wb;
    }
    return wb;
}

void Write(const Workbook& wb, const std::string& path)
{
    std::string out(kBom);
    if (!wb.sheets.empty()) {
        const auto& cells = wb.sheets[0].cells;
        std::int64_t row = 0;
        for (auto it = cells.begin(); it != cells.end();) {
            std::int32_t r = it->first.first;
            for (; row < r; ++row) out += "\r\n";
            std::int32_t col = 0;
            for (; it != cells.end() && it->first.first == r; ++it) {
                for (; col < it->first.second; ++col) out += ';';
                std::string t = TextOf(it->second.value);
                out += NeedsQuotes(t, ';') ? Quoted(t) : t;
            }
            out += "\r\n";
            row = std::int64_t(r) + 1;
        }
    }
    try {
        WriteFileAtomically(path, out);
    } catch (const Error& e) {
        throw Error(ErrorKind::CannotWrite, e.detail(), path);
    }
}

bool WriteOver(const Original& original, const Workbook& wb, const std::string& path)
{
    if (wb.sheets.size() != 1 || original.read.sheets.size() != 1) return false;
    const Dialect& d = original.dialect;
    const auto& now = wb.sheets[0].cells;
    const auto& before = original.read.sheets[0].cells;
    // The fields written since the file was read, as the file's bytes.
    std::map<std::int64_t, std::map<std::int64_t, std::string>> changes;   // row -> column -> text
    for (const auto& [pos, cell] : now) {
        const Cell* old = original.read.sheets[0].find(pos.first, pos.second);
        if (old && old->value == cell.value) continue;
        const ValueKind k = cell.value.kind;
        if (k != ValueKind::Text && k != ValueKind::Number && k != ValueKind::Empty) return false;
        changes[pos.first][pos.second] = CellText(cell.value);
    }
    for (const auto& [pos, cell] : before)
        if (!now.count(pos)) changes[pos.first][pos.second] = std::string();
    for (auto& [row, cols] : changes)
        for (auto& [col, text] : cols)
            if (d.encoding == Encoding::Cp1251) {
                std::string bytes;
                if (!ToCp1251(text, bytes)) return false;
                text = std::move(bytes);
            }

    const std::string_view file = original.bytes;
    const std::size_t start = d.encoding == Encoding::Utf8Bom ? kBom.size() : 0;
    std::string out(file.substr(0, start));
    out.reserve(file.size() + changes.size() * 32);
    auto field = [&](const std::string& text, bool quoteAsBefore) {
        out += quoteAsBefore || NeedsQuotes(text, d.separator) ? Quoted(text) : text;
    };
    std::int64_t row = 0, col = 0;
    std::size_t copied = start;   // bytes of the file up to here are in out
    auto rowIt = changes.begin();
    Scan(file, start, d.separator, std::size_t(-1),
         [&](const Field& f) {
             if (rowIt != changes.end() && rowIt->first == row) {
                 auto c = rowIt->second.find(col);
                 if (c != rowIt->second.end()) {
                     out.append(file.substr(copied, f.begin - copied));
                     field(c->second, f.quoted && !c->second.empty());
                     copied = f.end;
                 }
             }
             ++col;
         },
         [&](std::size_t endBegin, std::size_t) {
             if (rowIt != changes.end() && rowIt->first == row) {
                 // Fields right of the line's last one.
                 auto c = rowIt->second.lower_bound(col);
                 if (c != rowIt->second.end()) {
                     out.append(file.substr(copied, endBegin - copied));
                     copied = endBegin;
                     for (; c != rowIt->second.end(); ++c) {
                         for (; col < c->first; ++col) out += d.separator;
                         out += d.separator;
                         field(c->second, false);
                         ++col;
                     }
                 }
                 ++rowIt;
             }
             ++row;
             col = 0;
         });
    out.append(file.substr(copied));
    // Lines below the file's last one.
    if (rowIt != changes.end()) {
        if (!out.empty() && out.size() > start && out.back() != '\n' && out.back() != '\r') out += d.lineEnd;
        for (; rowIt != changes.end(); ++rowIt) {
            for (; row < rowIt->first; ++row) out += d.lineEnd;
            std::int64_t c = 0;
            for (const auto& [cIndex, text] : rowIt->second) {
                for (; c < cIndex; ++c) out += d.separator;
                field(text, false);
            }
            out += d.lineEnd;
            ++row;
        }
    }
    // What we write must read back as the workbook we were given.
    Workbook back = Read(out, wb.sheets[0].name);
    if (back.sheets[0].cells.size() != now.size()) return false;
    for (const auto& [pos, cell] : now) {
        const Cell* got = back.sheets[0].find(pos.first, pos.second);
        if (!got || CellText(got->value) != CellText(cell.value)) return false;
    }
    try {
        WriteFileAtomically(path, out);
    } catch (const Error& e) {
        throw Error(ErrorKind::CannotWrite, e.detail(), path);
    }
    return true;
}

}  // namespace xl::csv
