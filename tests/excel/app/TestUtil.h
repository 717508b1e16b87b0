#pragma once
// Helpers shared by the spreadsheet layer's tests: temporary folders, the
// fixture files and the independent reader's dump of a workbook.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <stdlib.h>

namespace testutil {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& name) { return std::string(KALVERO_FIXTURES) + "/" + name; }

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "kalvero-app-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    // Names in the folder, to check that no temporary file was left behind.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs a command and returns its standard output; the exit status goes to *status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = st;
    return out;
}

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What the independent reader saw in one cell.
struct Seen {
    char kind = 0;           // n s b d e -
    std::string value;       // as printed; numbers compare through Number()
    std::string formula;
    double Number() const
    {
        double d = 0;
        std::from_chars(value.data(), value.data() + value.size(), d);
        return d;
    }
    bool operator==(const Seen& o) const
    {
        if (kind != o.kind || formula != o.formula) return false;
        if (kind == 'n' || kind == 'd') return Number() == o.Number();
        return value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << s.kind << ":" << s.value << (s.formula.empty() ? "" : " =" + s.formula);
}

struct Dump {
    std::vector<std::string> sheets;
    std::map<std::tuple<int, int, int>, Seen> cells;   // (sheet, row, col), all from 0
};

inline std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The workbook as openpyxl (.xlsx) or xlrd (.xls) reads it.
inline Dump IndependentDump(const std::string& path)
{
    int status = 0;
    std::string text = Run("/usr/bin/python3 " + Quote(READBACK_PY) + " " + Quote(path) + " 2>&1", &status);
    Dump d;
    if (status != 0) {
        ADD_FAILURE() << "the independent reader failed on " << path << ":\n" << text;
        return d;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        while (true) {
            auto tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f[0] == "S" && f.size() >= 3) {
            d.sheets.push_back(Unescape(f[2]));
        } else if (f[0] == "C" && f.size() >= 7) {
            d.cells[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] =
                Seen{f[4][0], Unescape(f[5]), Unescape(f[6])};
        }
    }
    return d;
}

inline bool HaveSoffice()
{
    int status = 0;
    Run("command -v soffice >/dev/null 2>&1", &status);
    return status == 0;
}

}  // namespace testutil
