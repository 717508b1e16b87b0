// The differential corpus test: every workbook of the shared corpus is opened
// through the object model the import uses, and the cell texts of A1:J10 of
// every worksheet are compared with what an independent reader (xlrd for
// .xls, openpyxl for .xlsx) read from the same file (reference.jsonl).  Each
// difference must be listed, with its reason, in accepted.tsv; a listed
// difference that no longer occurs must leave the list.

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UExcelUtil.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ reference --

// One JSON string starting at s[i] == '"'; i ends after the closing quote.
std::string JsonString(const std::string& s, std::size_t& i)
{
    std::string out;
    auto utf8 = [&](unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    };
    auto hex4 = [&](std::size_t at) {
        unsigned v = 0;
        std::from_chars(s.data() + at, s.data() + at + 4, v, 16);
        return v;
    };
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            unsigned cp = hex4(i + 1);
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i + 1, 2, "\\u") == 0) {
                unsigned low = hex4(i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            utf8(cp);
            break;
        }
        default: out += e;   // \" \\ \/
        }
    }
    ++i;
    return out;
}

// The reference's own escapes inside a field: \\ \t \n \r \xNN.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        if (e == 't') out += '\t';
        else if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 'x' && i + 2 < s.size()) {
            unsigned v = 0;
            std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
            out += char(v);
            i += 2;
        } else {
            out += e;
        }
    }
    return out;
}

// The same escapes, so that a reading fits on one line of accepted.tsv.
std::string Escape(const std::string& s)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch < 0x20 || ch == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

double Number(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// A1:J10 of one sheet: (row, column) from 1 -> cell text.
using Block = std::map<std::pair<int, int>, std::string>;

struct Reading {
    bool read = false;     // false: the reader refused the file
    std::string failure;
    std::vector<std::pair<std::string, Block>> sheets;   // name, cells
};

// A value as the comparison sees it: the import's cell text, or for an error
// value (which has none) its error text marked as such.
std::string TextOf(const xl::Value& v)
{
    if (v.kind == xl::ValueKind::Error) return v.text + " (error)";
    return xl::CellText(v);
}

struct ReferenceFile {
    std::string file;
    Reading reading;
};

std::vector<ReferenceFile> LoadReference(const fs::path& jsonl)
{
    std::vector<ReferenceFile> out;
    std::ifstream in(jsonl);
    std::string line;
    while (std::getline(in, line)) {
        ReferenceFile ref;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] != '"') {
                ++i;
                continue;
            }
            std::string key = JsonString(line, i);
            while (i < line.size() && (line[i] == ':' || line[i] == ' ')) ++i;
            if (key == "file" || key == "status") {
                std::string value = JsonString(line, i);
                if (key == "file") ref.file = value;
            } else if (key == "lines") {
                while (i < line.size() && line[i] != ']') {
                    if (line[i] == '"') lines.push_back(JsonString(line, i));
                    else ++i;
                }
            }
        }
        Reading& r = ref.reading;
        r.read = true;
        for (const auto& l : lines) {
            auto f = Split(l, '\t');
            if (f[0] == "OPEN_ERR" || f[0] == "READ_ERR" || f[0] == "TIMEOUT") {
                r.read = false;
                r.failure = f.size() > 1 ? f[1] : f[0];
            } else if (f[0] == "SHEET" && f.size() >= 3) {
                r.sheets.push_back({Unescape(f[2]), {}});
            } else if (f[0] == "C" && f.size() >= 6 && !r.sheets.empty()) {
                int row = int(Number(f[1])), col = int(Number(f[2]));
                double n = Number(f[4]);
                std::string text = Unescape(f[5]);
                xl::Value v;
                switch (f[3][0]) {
                case 'N': v = xl::Value::Number(n); break;
                case 'S': v = xl::Value::Text(text); break;
                case 'D': v = xl::Value::Date(n); break;
                case 'B': v = xl::Value::Bool(n != 0); break;
                case 'X': v = xl::Value::ErrorCode(0, text); break;
                default: ADD_FAILURE() << "unknown cell kind in " << ref.file << ": " << l;
                }
                std::string shown = TextOf(v);
                if (!shown.empty()) r.sheets.back().second[{row, col}] = shown;
            }
        }
        if (!ref.file.empty()) out.push_back(std::move(ref));
    }
    return out;
}

// ------------------------------------------------------------------ ours --

const char* KindName(xl::ErrorKind kind)
{
    switch (kind) {
    case xl::ErrorKind::Other: return "Other";
    case xl::ErrorKind::NotAWorkbook: return "NotAWorkbook";
    case xl::ErrorKind::Damaged: return "Damaged";
    case xl::ErrorKind::UnsupportedVersion: return "UnsupportedVersion";
    case xl::ErrorKind::PasswordProtected: return "PasswordProtected";
    case xl::ErrorKind::TooLarge: return "TooLarge";
    case xl::ErrorKind::CannotRead: return "CannotRead";
    case xl::ErrorKind::CannotWrite: return "CannotWrite";
    case xl::ErrorKind::BeyondLimits: return "BeyondLimits";
    case xl::ErrorKind::InUse: return "InUse";
    }
    return "?";
}

// What the import window would show of the file: every worksheet's name and
// cell texts of A1:J10, read as the snapshot reads them.
Reading ReadOurs(const fs::path& file)
{
    Reading r;
    CurrentRange->ConnectExcel("Excel.Application");
    try {
        auto book = ExcelApp->Workbooks().Open(file.string(), 0, true);
        r.read = true;
        const int n = book.WorkSheets().Count();
        for (int i = 1; i <= n; ++i) {
            auto sheet = book.WorkSheets(i);
            auto range = sheet.Range("A1:A10");
            Block block;
            for (int row = 1; row <= 10; ++row)
                for (int col = 1; col <= 10; ++col) {
                    std::string shown = TextOf(range.Cells(row, col).Value());
                    if (!shown.empty()) block[{row, col}] = shown;
                }
            r.sheets.push_back({sheet.Name(), std::move(block)});
        }
        book.Close();
    } catch (const xl::Error& e) {
        r.read = false;
        r.failure = std::string(KindName(e.kind())) + ": " + e.detail();
    } catch (const std::exception& e) {
        r.read = false;
        r.failure = std::string("exception: ") + e.what();
    }
    return r;
}

// ------------------------------------------------------------- compare ---

// One difference, keyed as accepted.tsv lists it.
struct Difference {
    std::string file, sheet, cell, ours;
    std::string theirs;   // for the report only
    auto Key() const { return std::tie(file, sheet, cell, ours); }
    bool operator<(const Difference& o) const { return Key() < o.Key(); }
};

std::string CellName(int row, int col)
{
    return std::string(1, char('A' + col - 1)) + std::to_string(row);
}

void Compare(const std::string& file, const Reading& theirs, const Reading& ours, std::vector<Difference>& out)
{
    if (!theirs.read) return;   // files the reference could not read need not open
    if (!ours.read) {
        // The kind and wording of a refusal are not part of the key: they
        // change as the readers learn, the fact that a file is refused does not.
        out.push_back({file, "-", "-", "cannot open", "opened; we said " + ours.failure});
        return;
    }
    std::size_t n = std::max(theirs.sheets.size(), ours.sheets.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto* t = i < theirs.sheets.size() ? &theirs.sheets[i] : nullptr;
        const auto* o = i < ours.sheets.size() ? &ours.sheets[i] : nullptr;
        std::string sheet = t ? t->first : o->first;
        std::string position = "worksheet " + std::to_string(i + 1) + ": ";
        // Another sheet in this place: its cells are no comparison.
        if (!t || !o || t->first != o->first) {
            out.push_back({file, sheet, "-", position + (o ? o->first : "none"), position + (t ? t->first : "none")});
            continue;
        }
        for (int row = 1; row <= 10; ++row)
            for (int col = 1; col <= 10; ++col) {
                auto ti = t->second.find({row, col});
                auto oi = o->second.find({row, col});
                std::string ts = ti == t->second.end() ? "" : ti->second;
                std::string os = oi == o->second.end() ? "" : oi->second;
                if (ts != os) out.push_back({file, sheet, CellName(row, col), os, ts});
            }
    }
}

struct Accepted {
    Difference difference;
    std::string reason;
    int line = 0;
};

std::vector<Accepted> LoadAccepted(const fs::path& path)
{
    std::vector<Accepted> out;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        auto f = Split(line, '\t');
        if (f.size() != 5 || f[4].empty()) {
            ADD_FAILURE() << path.string() << ":" << number
                          << ": needs five TAB-separated fields (file, sheet, cell, our reading, reason)";
            continue;
        }
        out.push_back({{f[0], Unescape(f[1]), f[2], Unescape(f[3]), {}}, f[4], number});
    }
    return out;
}

std::string Line(const Difference& d)
{
    return d.file + "\t" + Escape(d.sheet) + "\t" + d.cell + "\t" + Escape(d.ours) + "\t(reference: " +
           Escape(d.theirs) + ")";
}

TEST(Corpus, EveryDifferenceFromTheReferenceIsAccepted)
{
    const fs::path corpus = KALVERO_CORPUS_DIR;
    // CI has the corpus beside the repository; a missing corpus is a broken
    // setup, not a pass.
    ASSERT_TRUE(fs::is_regular_file(corpus / "reference.jsonl"))
        << "the workbook corpus is missing: no " << (corpus / "reference.jsonl").string()
        << " (set KALVERO_CORPUS_DIR when configuring)";
    std::setlocale(LC_ALL, "C");   // the texts of accepted.tsv do not depend on the machine

    auto reference = LoadReference(corpus / "reference.jsonl");
    ASSERT_GT(reference.size(), 1000u) << "reference.jsonl holds too few workbooks";

    std::vector<Difference> found;
    for (const auto& ref : reference) {
        fs::path file = corpus / ref.file;
        ASSERT_TRUE(fs::is_regular_file(file)) << "the corpus lacks " << ref.file;
        Compare(ref.file, ref.reading, ReadOurs(file), found);
    }

    auto accepted = LoadAccepted(KALVERO_ACCEPTED);
    std::set<Difference> listed;
    for (const auto& a : accepted) {
        if (!listed.insert(a.difference).second)
            ADD_FAILURE() << "accepted.tsv:" << a.line << " repeats an earlier line";
    }
    std::set<Difference> seen;
    std::string unexplained;
    int count = 0;
    for (const auto& d : found) {
        seen.insert(d);
        if (!listed.count(d)) {
            unexplained += Line(d) + "\n";
            ++count;
        }
    }
    EXPECT_EQ(count, 0) << "differences from the reference that accepted.tsv does not explain "
                           "(file, sheet, cell, our reading, what the reference read):\n"
                        << unexplained;

    std::string stale;
    for (const auto& a : accepted)
        if (!seen.count(a.difference))
            stale += "accepted.tsv:" + std::to_string(a.line) + ": " + a.difference.file + "\t" + a.difference.sheet +
                     "\t" + a.difference.cell + "\t" + Escape(a.difference.ours) + "\n";
    EXPECT_TRUE(stale.empty()) << "accepted differences that no longer occur; remove them from the list:\n" << stale;
}

}  // namespace
