// Workbooks older than Excel 97 (BIFF2 to BIFF7), the workbook stream under
// its old names, and the small departures from the format that real files
// make and every other reader forgives.  Fixtures are built here, record by
// record; files of the shared corpus are read where they are.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "xls/Cfb.h"
#include "xls/Xls.h"

namespace {

namespace fs = std::filesystem;
using xl::Value;

std::string Le(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

std::string Rec(std::uint16_t id, const std::string& body) { return Le(id, 2) + Le(body.size(), 2) + body; }

Value At(const xl::Sheet& s, int row, int col)
{
    const xl::Cell* c = s.find(row, col);
    return c ? c->value : Value::Empty();
}

// A version 3 compound file whose parts lie in the order given: the part
// named last ends the file, and `cut` bytes are taken off its end.  Parts:
// 'F' allocation table, 'D' directory, 'S' the stream in regular sectors,
// 'M' the stream in the mini stream (its mini allocation table comes first).
std::string Compound(const std::string& streamName, const std::string& data, const std::string& order, std::size_t cut = 0)
{
    constexpr std::size_t ss = 512;
    const bool mini = order.find('M') != std::string::npos;
    auto sectorsFor = [](std::size_t bytes) { return std::max<std::size_t>(1, (bytes + ss - 1) / ss); };
    std::string miniStream = data;
    miniStream.resize((data.size() + 63) / 64 * 64, '\0');
    std::string miniFat;
    for (std::size_t i = 0; i < miniStream.size() / 64; ++i)
        miniFat += Le(i + 1 < miniStream.size() / 64 ? i + 1 : 0xFFFFFFFE, 4);
    miniFat.resize(ss, '\xFF');

    // Sector numbers of each part.
    std::vector<std::uint32_t> fat;
    std::uint32_t fatAt = 0, dirAt = 0, streamAt = 0, miniFatAt = 0, miniAt = 0;
    auto chain = [&](std::size_t count) {
        const std::uint32_t first = std::uint32_t(fat.size());
        for (std::size_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + std::uint32_t(i) + 1 : 0xFFFFFFFE);
        return first;
    };
    for (char part : order) {
        if (part == 'F') {
            fatAt = std::uint32_t(fat.size());
            fat.push_back(0xFFFFFFFD);
        } else if (part == 'D') {
            dirAt = chain(1);
        } else if (part == 'S') {
            streamAt = chain(sectorsFor(data.size()));
        } else if (part == 'M') {
            miniFatAt = chain(1);
            miniAt = chain(sectorsFor(miniStream.size()));
        }
    }
    std::string fatBytes;
    for (std::uint32_t v : fat)
        fatBytes += Le(v, 4);
    fatBytes.resize(ss, '\xFF');

    std::string dir(ss, '\0');
    auto entry = [&](std::size_t i, const std::u16string& n, int type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        std::string e;
        for (char16_t c : n)
            e += Le(c, 2);
        e.resize(0x40, '\0');
        e += Le(2 * (n.size() + 1), 2) + char(type) + char(1) + Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(child, 4);
        e.resize(0x74, '\0');
        e += Le(start, 4) + Le(size, 4);
        e.resize(128, '\0');
        dir.replace(i * 128, 128, e);
    };
    entry(0, u"Root Entry", 5, 1, mini ? miniAt : 0xFFFFFFFE, mini ? std::uint32_t(miniStream.size()) : 0);
    entry(1, std::u16string(streamName.begin(), streamName.end()), 2, 0xFFFFFFFF, mini ? 0 : streamAt,
          std::uint32_t(data.size()));

    std::string header(ss, '\0');
    std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.replace(0x18, 8, Le(0x3E, 2) + Le(3, 2) + Le(0xFFFE, 2) + Le(9, 2));
    header.replace(0x20, 2, Le(6, 2));
    header.replace(0x2C, 4, Le(1, 4));
    header.replace(0x30, 4, Le(dirAt, 4));
    header.replace(0x38, 4, Le(4096, 4));
    header.replace(0x3C, 8, Le(mini ? miniFatAt : 0xFFFFFFFE, 4) + Le(mini ? 1 : 0, 4));
    header.replace(0x44, 8, Le(0xFFFFFFFE, 4) + Le(0, 4));
    for (std::size_t i = 0; i < 109; ++i)
        header.replace(0x4C + 4 * i, 4, Le(i == 0 ? fatAt : 0xFFFFFFFF, 4));

    std::string file = header;
    auto pad = [&](std::string s, std::size_t sectors) {
        s.resize(sectors * ss, '\0');
        return s;
    };
    for (char part : order) {
        if (part == 'F')
            file += fatBytes;
        else if (part == 'D')
            file += dir;
        else if (part == 'S')
            file += pad(data, sectorsFor(data.size()));
        else if (part == 'M')
            file += miniFat + pad(miniStream, sectorsFor(miniStream.size()));
    }
    file.resize(file.size() - cut);
    return file;
}

// ---- The compound file -----------------------------------------------------

// Writers that don't pad the file end it inside its last sector.  While
// every stream is whole the file reads; a stream cut short is damage.
TEST(OldXlsContainer, LastSectorShorterThanAFullSector)
{
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    std::string small = data.substr(0, 1000);

    struct Case {
        const char* what;
        std::string file;
        std::string stream;   // empty: the read must fail as damaged
    };
    const Case cases[] = {
        {"stream last, cut after its data", Compound("Workbook", data, "FDS", 512 - 5000 % 512), data},
        {"stream last, cut inside its data", Compound("Workbook", data, "FDS", 512 - 5000 % 512 + 1), ""},
        {"mini stream last, cut after the small stream", Compound("Workbook", small, "FDM", 512 - 1000 % 512), small},
        {"mini stream last, cut inside the small stream", Compound("Workbook", small, "FDM", 512 - 1000 % 512 + 1), ""},
        {"allocation table last, cut after its entries", Compound("Workbook", data, "DSF", 512 - 4 * 12), data},
    };
    for (const Case& c : cases) {
        if (c.stream.empty()) {
            try {
                xl::xls::cfb::ReadStream(c.file, {"Workbook"});
                ADD_FAILURE() << c.what << ": read without error";
            } catch (const xl::Error& e) {
                EXPECT_EQ(e.kind(), xl::ErrorKind::Damaged) << c.what << ": " << e.what();
            }
            continue;
        }
        const auto back = xl::xls::cfb::ReadStream(c.file, {"Workbook"});
        ASSERT_TRUE(back) << c.what;
        EXPECT_TRUE(*back == c.stream) << c.what;
    }
}

}  // namespace
