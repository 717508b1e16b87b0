// Update in place of .xls files: what the update writes, and that it keeps
// everything else.  Each workbook (fixtures, and corpus files with
// formatting, merges, formulas, comments, charts, VBA) gets the save's
// change, texts in A1:B20 of its first worksheet, and the record dumps of
// original and result must agree but for the written cells and the offsets
// that follow from them; the compound file's other streams must be equal
// byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "xls/BiffRecords.h"
#include "xls/Cfb.h"
#include "xls/Xls.h"

namespace {

namespace fs = std::filesystem;
using namespace xl::xls::biff;

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path Corpus(const std::string& name)
{
    return fs::path(KALVERO_CORPUS) / "files/xls" / name;
}

// ---- A record dump -----------------------------------------------------------

struct Rec {
    std::string name;
    std::string body;
};

// One list of records per substream; CONTINUE records stay in the list.
std::vector<std::vector<Rec>> Dump(std::string_view stream)
{
    std::vector<std::vector<Rec>> subs;
    Records recs(stream, 0, stream.size());
    Record r;
    int depth = 0;
    while (recs.pos() + 4 <= stream.size() && recs.next(r)) {
        if (r.id == kBof && depth++ == 0)
            subs.emplace_back();
        if (depth == 0)
            break;   // padding after the last substream
        subs.back().push_back({RecordName(r.id), std::string(r.body)});
        if (r.id == kEof)
            --depth;
    }
    return subs;
}

std::string Show(const std::vector<Rec>& recs, std::size_t from, std::size_t n)
{
    std::string s;
    for (std::size_t k = from; k < recs.size() && k < from + n; ++k)
        s += recs[k].name + "(" + std::to_string(recs[k].body.size()) + ") ";
    return s;
}

bool IsCellName(const std::string& n)
{
    static const std::set<std::string> names = {"FORMULA", "NUMBER", "RK",    "MULRK",  "LABELSST", "LABEL",
                                                "RSTRING", "BOOLERR", "BLANK", "MULBLANK", "STRING", "SHRFMLA",
                                                "ARRAY",   "TABLE"};
    return names.count(n) > 0;
}

// The cells of a worksheet substream, MULRK and MULBLANK taken apart:
// (row, col) -> record name and body (for runs: the cell's XF and RK).
std::map<std::pair<int, int>, std::string> Cells(const std::vector<Rec>& recs)
{
    std::map<std::pair<int, int>, std::string> cells;
    std::pair<int, int> last{-1, -1};
    for (const Rec& r : recs) {
        if (!IsCellName(r.name))
            continue;
        const auto u16 = [&](std::size_t at) { return int(std::uint8_t(r.body[at]) | std::uint8_t(r.body[at + 1]) << 8); };
        if (r.name == "STRING" || r.name == "SHRFMLA" || r.name == "ARRAY" || r.name == "TABLE") {
            cells[last] += "+" + r.name + "|" + r.body;
            continue;
        }
        const int row = u16(0), col = u16(2);
        if (r.name == "MULRK" || r.name == "MULBLANK") {
            const std::size_t width = r.name == "MULRK" ? 6 : 2;
            for (std::size_t k = 0; 4 + (k + 1) * width <= r.body.size() - 2; ++k)
                cells[{row, col + int(k)}] = std::string(width == 6 ? "RK|" : "BLANK|") + r.body.substr(4 + k * width, width);
            continue;
        }
        last = {row, col};
        std::string b = r.body.substr(4);   // XF and value
        cells[last] = r.name + "|" + b;
    }
    return cells;
}

// Records that the update may rewrite, wherever they are.
bool MayChange(const std::string& n)
{
    return n == "INDEX" || n == "DBCELL" || n == "DIMENSIONS" || n == "ROW" || n == "BOUNDSHEET" || n == "SST" ||
           n == "EXTSST" || IsCellName(n);
}

// The records of the result equal those of the original, in order, but for
// those the update may rewrite; CONTINUE records go with the record before.
void ExpectSameOtherRecords(const std::vector<Rec>& a, const std::vector<Rec>& b, const std::string& where)
{
    auto kept = [](const std::vector<Rec>& recs) {
        std::vector<const Rec*> out;
        bool skipping = false;
        for (const Rec& r : recs) {
            if (r.name == "CONTINUE" && skipping)
                continue;
            skipping = MayChange(r.name);
            if (!skipping)
                out.push_back(&r);
        }
        return out;
    };
    const auto ka = kept(a), kb = kept(b);
    ASSERT_EQ(ka.size(), kb.size()) << where;
    for (std::size_t k = 0; k < ka.size(); ++k) {
        ASSERT_EQ(ka[k]->name, kb[k]->name) << where << " record " << k;
        ASSERT_EQ(ka[k]->body, kb[k]->body) << where << " record " << k << " " << ka[k]->name;
    }
}

// ---- The compound file: every stream but the workbook ------------------------

// All streams of a compound file by path, read through the container's own
// tables: a test-side reader, independent of the writer's code.
std::map<std::string, std::string> Streams(const std::string& file)
{
    auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t sector = std::size_t(1) << u16(0x1E);
    std::vector<std::uint32_t> fatIds;
    for (std::size_t i = 0; i < 109 && fatIds.size() < u32(0x2C); ++i)
        fatIds.push_back(u32(0x4C + 4 * i));
    for (std::uint32_t d = u32(0x44); fatIds.size() < u32(0x2C) && d < 0xFFFFFFFA;) {
        const std::size_t base = (d + 1) * sector;
        for (std::size_t i = 0; i + 1 < sector / 4 && fatIds.size() < u32(0x2C); ++i)
            fatIds.push_back(u32(base + 4 * i));
        d = u32(base + sector - 4);
    }
    std::vector<std::uint32_t> fat;
    for (std::uint32_t f : fatIds)
        for (std::size_t i = 0; i < sector / 4 && (f + 1) * sector + 4 * i + 4 <= file.size(); ++i)
            fat.push_back(u32((f + 1) * sector + 4 * i));
    auto chain = [&](std::uint32_t s, std::size_t size) {
        std::string out;
        for (std::size_t n = 0; s < fat.size() && out.size() < size && n <= fat.size(); ++n, s = fat[s])
            out += file.substr((s + 1) * sector, sector);
        out.resize(std::min(out.size(), size));
        return out;
    };
    const std::string dir = chain(u32(0x30), file.size());
    auto e16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(dir[at]) | std::uint8_t(dir[at + 1]) << 8); };
    auto e32 = [&](std::size_t at) { return e16(at) | e16(at + 2) << 16; };
    const std::string mini = chain(e32(0x74), e32(0x78));   // the root entry holds the mini stream
    std::vector<std::uint32_t> miniFat;
    {
        const std::string mf = chain(u32(0x3C), file.size());
        for (std::size_t i = 0; i + 4 <= mf.size(); i += 4)
            miniFat.push_back(std::uint32_t(std::uint8_t(mf[i]) | std::uint8_t(mf[i + 1]) << 8 |
                                            std::uint8_t(mf[i + 2]) << 16 | std::uint32_t(std::uint8_t(mf[i + 3])) << 24));
    }
    std::map<std::string, std::string> streams;
    std::vector<std::pair<std::uint32_t, std::string>> todo{{e32(0x4C), "/"}};
    std::set<std::uint32_t> seen;
    while (!todo.empty()) {
        auto [id, path] = todo.back();
        todo.pop_back();
        if (id == 0xFFFFFFFF || (id + 1) * 128 > dir.size() || !seen.insert(id).second)
            continue;
        const std::size_t e = id * 128;
        std::string name;
        for (std::size_t i = 0; i + 2 < e16(e + 0x40) && i < 64; i += 2)
            name += char(e16(e + i) < 0x80 ? e16(e + i) : '?');
        todo.push_back({e32(e + 0x44), path});
        todo.push_back({e32(e + 0x48), path});
        if (dir[e + 0x42] == 1) {
            todo.push_back({e32(e + 0x4C), path + name + "/"});
            streams[path + name + "/"] = std::string(dir.substr(e + 0x50, 16));   // storage: its CLSID
        } else if (dir[e + 0x42] == 2) {
            const std::uint32_t size = e32(e + 0x78);
            if (size >= 4096) {
                streams[path + name] = chain(e32(e + 0x74), size);
            } else {
                std::string out;
                for (std::uint32_t s = e32(e + 0x74), n = 0; s < miniFat.size() && out.size() < size && n <= miniFat.size();
                     ++n, s = miniFat[s])
                    out += mini.substr(std::size_t(s) * 64, 64);
                out.resize(std::min<std::size_t>(out.size(), size));
                streams[path + name] = out;
            }
        }
    }
    return streams;
}

// ---- The save's change: texts in A1:B20 of the first worksheet ----------------

constexpr int kRowsWritten = 20;

std::size_t FirstWorksheet(const xl::Workbook& wb)
{
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].kind == xl::SheetKind::Worksheet)
            return i;
    return wb.sheets.size();
}

xl::Workbook SaveChange(xl::Workbook wb)
{
    auto& cells = wb.sheets[FirstWorksheet(wb)].cells;
    for (int r = 0; r < kRowsWritten; ++r) {
        cells[{r, 0}].value = xl::Value::Text("8916" + std::to_string(1000000 + r));
        cells[{r, 1}].value = xl::Value::Text(r % 3 ? "Мегафон, Москва" : "не найден");
    }
    return wb;
}

class Keeps : public ::testing::TestWithParam<std::string> {};

TEST_P(Keeps, EveryRecordAndStreamButTheWrittenCells)
{
    const bool fixture = GetParam().rfind("fixture:", 0) == 0;
    // A build configured without the corpus (the Debian package's) runs the
    // fixture cases only; a corpus that is configured but missing still fails.
    if (!fixture && std::string_view(KALVERO_CORPUS).empty())
        GTEST_SKIP() << "built without the shared corpus";
    const fs::path path = fixture ? fs::path(KALVERO_FIXTURES) / GetParam().substr(8) : Corpus(GetParam());
    const std::string original = Slurp(path);
    ASSERT_FALSE(original.empty()) << path;
    const xl::Workbook before = xl::xls::Read(original);
    const std::size_t first = FirstWorksheet(before);
    ASSERT_LT(first, before.sheets.size());
    const xl::Workbook after = SaveChange(before);
    const std::optional<std::string> result = xl::xls::Update(original, after);
    ASSERT_TRUE(result);

    // What the result holds: the written texts, and every other cell as it was.
    const xl::Workbook back = xl::xls::Read(*result);
    ASSERT_EQ(back.sheets.size(), after.sheets.size());
    for (std::size_t i = 0; i < back.sheets.size(); ++i) {
        EXPECT_EQ(back.sheets[i].name, after.sheets[i].name);
        EXPECT_EQ(back.sheets[i].kind, after.sheets[i].kind);
        std::map<std::pair<std::int32_t, std::int32_t>, xl::Value> a, b;
        for (const auto& [pos, c] : after.sheets[i].cells)
            if (c.value.kind != xl::ValueKind::Empty && c.value == c.value)
                a[pos] = c.value;
        for (const auto& [pos, c] : back.sheets[i].cells)
            if (c.value.kind != xl::ValueKind::Empty && c.value == c.value)
                b[pos] = c.value;
        EXPECT_EQ(a, b) << "sheet " << after.sheets[i].name;
    }

    // Other streams and storages of the compound file, byte for byte.
    auto sa = Streams(original), sb = Streams(*result);
    ASSERT_TRUE(sa.count("/Workbook")) << "test reader found no workbook stream";
    sa.erase("/Workbook");
    sb.erase("/Workbook");
    EXPECT_EQ(sa, sb);

    // Records: equal but for what the update may rewrite.
    const std::string sBefore = *xl::xls::cfb::ReadStream(original, {"Workbook"});
    const std::string sAfter = *xl::xls::cfb::ReadStream(*result, {"Workbook"});
    const auto da = Dump(sBefore), db = Dump(sAfter);
    ASSERT_EQ(da.size(), db.size());
    for (std::size_t k = 0; k < da.size(); ++k)
        ExpectSameOtherRecords(da[k], db[k], "substream " + std::to_string(k));

    // The written sheet: the written cells keep their XF; the others are untouched.
    std::size_t substream = 0;
    {
        // Substreams in stream order; the first worksheet's is the one its BOUNDSHEET names.
        std::vector<std::uint32_t> starts;
        std::uint32_t mine = 0;
        std::size_t sheet = 0;
        for (const Rec& r : da[0]) {
            if (r.name != "BOUNDSHEET")
                continue;
            const std::uint32_t at = std::uint8_t(r.body[0]) | std::uint8_t(r.body[1]) << 8 |
                                     std::uint8_t(r.body[2]) << 16 | std::uint32_t(std::uint8_t(r.body[3])) << 24;
            if (std::uint8_t(r.body[5]) == 6)
                continue;
            if (sheet++ == first)
                mine = at;
            starts.push_back(at);
        }
        std::sort(starts.begin(), starts.end());
        substream = 1 + std::size_t(std::find(starts.begin(), starts.end(), mine) - starts.begin());
    }
    ASSERT_LT(substream, da.size());
    const auto ca = Cells(da[substream]), cb = Cells(db[substream]);
    for (const auto& [pos, rec] : ca) {
        const bool written = pos.first < kRowsWritten && pos.second < 2;
        auto it = cb.find(pos);
        ASSERT_NE(it, cb.end()) << "cell " << pos.first << "," << pos.second << " lost";
        if (!written) {
            EXPECT_EQ(rec, it->second) << "cell " << pos.first << "," << pos.second;
            continue;
        }
        // Same XF: the first two bytes after the record name.
        const auto xfOf = [](const std::string& s) {
            return s.substr(s.find('|') + 1, 2);
        };
        EXPECT_EQ(xfOf(rec), xfOf(it->second)) << "cell " << pos.first << "," << pos.second << " lost its format";
    }
    for (const auto& [pos, rec] : cb)
        if (!ca.count(pos))
            EXPECT_TRUE(pos.first < kRowsWritten && pos.second < 2) << "new cell " << pos.first << "," << pos.second;

#ifdef KALVERO_LIBREOFFICE
    // LibreOffice reads the same document but for the written values.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const fs::path dir = fs::temp_directory_path() / ("kalvero-xls-patch-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "before");
    fs::create_directories(dir / "after");
    std::ofstream(dir / "before/book.xls", std::ios::binary) << original;
    std::ofstream(dir / "after/book.xls", std::ios::binary) << *result;
    for (const char* which : {"before", "after"}) {
        const std::string cmd = "cd " + (dir / which).string() + " && soffice -env:UserInstallation=file://" +
                                dir.string() + "/profile --headless --convert-to fods book.xls >soffice.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / which / "soffice.log");
    }
    const std::string compare = std::string("/usr/bin/python3 ") + FODS_COMPARE + " " + (dir / "before/book.fods").string() +
                                " " + (dir / "after/book.fods").string() + " '" + before.sheets[first].name + "' " +
                                std::to_string(kRowsWritten) + " >" + (dir / "compare.log").string() + " 2>&1";
    EXPECT_EQ(std::system(compare.c_str()), 0) << Slurp(dir / "compare.log");
    fs::remove_all(dir);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Xls, Keeps,
    ::testing::Values("fixture:mixed_lo.xls", "fixture:mixed_xlwt.xls", "fixture:update_lo.xls",
                      "fixture:update_xlwt.xls", "fixture:column5000_lo.xls",
                      "apache+poi/test-data/spreadsheet/Formatting.xls",
                      "apache+poi/test-data/spreadsheet/SimpleWithComments.xls",
                      "apache+poi/test-data/spreadsheet/DrawingAndComments.xls",
                      "apache+poi/test-data/spreadsheet/WithChart.xls",
                      "apache+poi/test-data/spreadsheet/44010-TwoCharts.xls",
                      "apache+poi/test-data/spreadsheet/SimpleMacro.xls",
                      "apache+poi/test-data/spreadsheet/SquareMacro.xls",
                      "apache+poi/test-data/spreadsheet/WithConditionalFormatting.xls",
                      "apache+poi/test-data/spreadsheet/WithTwoHyperLinks.xls"),
    [](const auto& info) {
        std::string n = info.param.substr(info.param.find_last_of(":/") + 1);
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

}  // namespace
