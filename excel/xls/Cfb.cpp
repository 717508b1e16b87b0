#include "Cfb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Workbook.h"

namespace xl::xls::cfb {

namespace {

constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kDirEntrySize = 128;

std::uint16_t U16(const char* p)
{
    return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
}

std::uint32_t U32(const char* p)
{
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
           std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

[[noreturn]] void Fail(const std::string& what)
{
    throw xl::Error(xl::ErrorKind::Damaged, "compound file: " + what);
}

bool SameNameIgnoringCase(std::u16string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != char16_t(std::uint8_t(y)))
            return false;
    }
    return true;
}

struct DirEntry {
    std::u16string name;
    std::uint8_t type = 0;   // 0 unused, 1 storage, 2 stream, 5 root
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// A parsed container.  Every chain walk is capped by the number of sectors
// the file can hold, so a cyclic chain ends in an error instead of a hang.
class Container {
public:
    explicit Container(std::string_view file) : file_(file)
    {
        if (!HasSignature(file))
            throw xl::Error(xl::ErrorKind::NotAWorkbook, "no compound file signature");
        if (file.size() < 512)
            Fail("file ends inside its header");
        const char* h = file.data();
        const std::uint16_t major = U16(h + 0x1A);
        const std::uint16_t shift = U16(h + 0x1E);
        if (U16(h + 0x1C) != 0xFFFE)
            Fail("bad byte order mark");
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            Fail("unsupported version or sector size");
        sectorSize_ = std::size_t(1) << shift;
        if (U16(h + 0x20) != 6)
            Fail("unsupported mini sector size");
        miniCutoff_ = U32(h + 0x38);
        if (file.size() <= sectorSize_)
            Fail("file ends inside its header");
        sectorCount_ = (file.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;

        loadFat(U32(h + 0x2C), U32(h + 0x44), U32(h + 0x48));
        loadDirectory(U32(h + 0x30));
        miniFatStart_ = U32(h + 0x3C);
    }

    // Index of a stream in the root storage, or -1.
    long find(std::string_view name) const
    {
        if (dir_.empty() || dir_[0].type != 5)
            Fail("no root entry");
        // Walk the root's red-black tree of children; the visit count is
        // bounded by the directory size, which catches cycles.
        std::vector<std::uint32_t> stack;
        std::vector<bool> seen(dir_.size(), false);
        if (dir_[0].child != kNoStream)
            stack.push_back(dir_[0].child);
        while (!stack.empty()) {
            const std::uint32_t id = stack.back();
            stack.pop_back();
            if (id >= dir_.size())
                Fail("directory entry id out of range");
            if (seen[id])
                Fail("directory tree has a cycle");
            seen[id] = true;
            const DirEntry& e = dir_[id];
            if (e.type == 2 && SameNameIgnoringCase(e.name, name))
                return long(id);
            if (e.left != kNoStream)
                stack.push_back(e.left);
            if (e.right != kNoStream)
                stack.push_back(e.right);
        }
        return -1;
    }

    std::string read(long id) const
    {
        const DirEntry& e = dir_[std::size_t(id)];
        if (e.size > file_.size())
            Fail("stream claims to be larger than the file");
        if (e.size < miniCutoff_)
            return readMini(e);
        return readChain(e.start, e.size, fat_, sectorSize_,
                         [this](std::uint32_t s) { return sectorData(s); });
    }

private:
    std::string_view sectorData(std::uint32_t sector) const
    {
        if (sector >= sectorCount_)
            Fail("sector id beyond the end of the file");
        const std::size_t off = (std::size_t(sector) + 1) * sectorSize_;
        // The last sector may be cut short by writers that don't pad the file.
        return file_.substr(off, std::min(sectorSize_, file_.size() - off));
    }

    // Follows a chain through `table` and collects `size` bytes of data.
    // With `shortEndOk`, a chain that reaches the end of the file inside its
    // last sector ends there.
    template <typename SectorFn>
    std::string readChain(std::uint32_t start, std::uint64_t size, const std::vector<std::uint32_t>& table,
                          std::size_t unit, SectorFn sector, bool shortEndOk = false) const
    {
        std::string out;
        out.reserve(std::size_t(size));
        std::uint32_t s = start;
        std::size_t steps = 0;
        while (out.size() < size) {
            if (s > kMaxRegSect || s >= table.size())
                Fail("stream chain ends before the stream's size is reached");
            if (++steps > table.size())
                Fail("cyclic sector chain");
            std::string_view data = sector(s);
            const std::size_t want = std::min<std::uint64_t>(unit, size - out.size());
            if (data.size() < want) {
                if (shortEndOk && data.data() + data.size() == file_.data() + file_.size()) {
                    out.append(data.data(), data.size());
                    break;
                }
                Fail("stream runs past the end of the file");
            }
            out.append(data.data(), want);
            s = table[s];
        }
        return out;
    }

    std::string readMini(const DirEntry& e) const
    {
        if (e.size == 0)
            return {};
        if (miniFat_.empty())
            loadMini();
        return readChain(e.start, e.size, miniFat_, 64, [this](std::uint32_t s) -> std::string_view {
            const std::size_t off = std::size_t(s) * 64;
            if (off >= miniStream_.size())
                Fail("mini sector beyond the mini stream");
            return std::string_view(miniStream_).substr(off, 64);
        });
    }

    void loadMini() const
    {
        const DirEntry& root = dir_[0];
        if (root.size > file_.size())
            Fail("mini stream claims to be larger than the file");
        // The mini stream's size counts whole mini sectors; a file cut right
        // after the last small stream's data still holds all of that stream,
        // and readMini checks that each small stream is complete.
        miniStream_ = readChain(root.start, root.size, fat_, sectorSize_,
                                [this](std::uint32_t s) { return sectorData(s); }, true);
        // The mini FAT's length is not stored reliably; read its whole chain.
        std::uint32_t s = miniFatStart_;
        std::size_t steps = 0;
        while (s <= kMaxRegSect) {
            if (s >= fat_.size() || ++steps > sectorCount_)
                Fail("bad mini allocation table chain");
            std::string_view data = sectorData(s);
            for (std::size_t i = 0; i + 4 <= data.size(); i += 4)
                miniFat_.push_back(U32(data.data() + i));
            s = fat_[s];
        }
        if (miniFat_.empty())
            Fail("small stream but no mini allocation table");
    }

    void loadFat(std::uint32_t fatSectors, std::uint32_t difatStart, std::uint32_t difatCount)
    {
        // Each FAT sector describes sectorSize/4 sectors; more FAT sectors
        // than the file could need means a bogus header.
        const std::size_t perSector = sectorSize_ / 4;
        if (fatSectors == 0 || fatSectors > sectorCount_)
            Fail("bad number of allocation table sectors");
        std::vector<std::uint32_t> fatIds;
        fatIds.reserve(fatSectors);
        for (std::size_t i = 0; i < kHeaderFatSlots && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(U32(file_.data() + 0x4C + 4 * i));
        std::uint32_t d = difatStart;
        std::size_t steps = 0;
        while (fatIds.size() < fatSectors) {
            if (d > kMaxRegSect || ++steps > sectorCount_ || (difatCount && steps > difatCount))
                Fail("allocation table list ends early");
            std::string_view data = sectorData(d);
            if (data.size() < sectorSize_)
                Fail("truncated allocation table list");
            for (std::size_t i = 0; i + 1 < perSector && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(U32(data.data() + 4 * i));
            d = U32(data.data() + sectorSize_ - 4);
        }
        fat_.reserve(std::min<std::size_t>(fatSectors * perSector, sectorCount_ + perSector));
        for (std::uint32_t id : fatIds) {
            // The file's last sector may be an allocation table cut short:
            // the entries cut off could only describe sectors past the end.
            std::string_view data = sectorData(id);
            for (std::size_t i = 0; i < perSector; ++i)
                fat_.push_back(4 * i + 4 <= data.size() ? U32(data.data() + 4 * i) : kFreeSect);
        }
        // Entries past the file's last sector can only lead out of the file.
        if (fat_.size() > sectorCount_)
            fat_.resize(sectorCount_);
    }

    void loadDirectory(std::uint32_t start)
    {
        std::uint32_t s = start;
        std::size_t steps = 0;
        while (s <= kMaxRegSect) {
            if (s >= fat_.size() || ++steps > sectorCount_)
                Fail("bad directory chain");
            std::string_view data = sectorData(s);
            for (std::size_t off = 0; off + kDirEntrySize <= data.size(); off += kDirEntrySize) {
                const char* p = data.data() + off;
                DirEntry e;
                const std::uint16_t nameBytes = std::min<std::uint16_t>(U16(p + 0x40), 64);
                for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
                    const char16_t c = char16_t(U16(p + i));
                    if (c == 0)
                        break;
                    e.name.push_back(c);
                }
                e.type = std::uint8_t(p[0x42]);
                e.left = U32(p + 0x44);
                e.right = U32(p + 0x48);
                e.child = U32(p + 0x4C);
                e.start = U32(p + 0x74);
                e.size = U32(p + 0x78);
                // Version 3 files may leave garbage in the size's high half.
                if (sectorSize_ == 4096)
                    e.size |= std::uint64_t(U32(p + 0x7C)) << 32;
                dir_.push_back(std::move(e));
            }
            s = fat_[s];
        }
        if (dir_.empty())
            Fail("empty directory");
    }

    std::string_view file_;
    std::size_t sectorSize_ = 512;
    std::size_t sectorCount_ = 0;
    std::uint32_t miniCutoff_ = 4096;
    std::uint32_t miniFatStart_ = kEndOfChain;
    std::vector<std::uint32_t> fat_;
    std::vector<DirEntry> dir_;
    mutable std::vector<std::uint32_t> miniFat_;
    mutable std::string miniStream_;
};

void Put16(std::string& out, std::size_t at, std::uint16_t v)
{
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void Put32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool HasSignature(std::string_view file)
{
    return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<std::string> ReadStream(std::string_view file, std::initializer_list<std::string_view> names)
{
    Container c(file);
    for (std::string_view name : names) {
        const long id = c.find(name);
        if (id >= 0)
            return c.read(id);
    }
    return std::nullopt;
}

std::string FindStream(std::string_view file, std::initializer_list<std::string_view> names)
{
    try {
        Container c(file);
        for (std::string_view name : names)
            if (c.find(name) >= 0)
                return std::string(name);
    } catch (const xl::Error&) {
    }
    return {};
}

std::string WriteSingleStream(std::string_view name, std::string_view data)
{
    constexpr std::size_t kSector = 512;
    constexpr std::size_t kPerFat = kSector / 4;
    constexpr std::size_t kPerDifat = kPerFat - 1;
    if (data.size() < 4096)
        throw xl::Error(xl::ErrorKind::Other, "Internal error: compound file stream must be at least 4096 bytes");
    if (name.empty() || name.size() > 31)
        throw xl::Error(xl::ErrorKind::Other, "Internal error: bad compound file stream name");
    if (data.size() > 0x7FFFFFFF)
        throw xl::Error(xl::ErrorKind::BeyondLimits, "Workbook is too large for the .xls format");

    const std::size_t streamSectors = (data.size() + kSector - 1) / kSector;
    const std::size_t dirSectors = 1;   // root entry + stream + two unused entries
    std::size_t fatSectors = 1, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > kHeaderFatSlots ? (fatSectors - kHeaderFatSlots + kPerDifat - 1) / kPerDifat : 0;
        const std::size_t total = streamSectors + dirSectors + fatSectors + difatSectors;
        if (fatSectors * kPerFat >= total)
            break;
        ++fatSectors;
    }

    // Layout: FAT sectors, DIFAT sectors, the stream, the directory.
    const std::uint32_t fatFirst = 0;
    const std::uint32_t difatFirst = std::uint32_t(fatSectors);
    const std::uint32_t streamFirst = std::uint32_t(difatFirst + difatSectors);
    const std::uint32_t dirFirst = std::uint32_t(streamFirst + streamSectors);
    const std::size_t totalSectors = dirFirst + dirSectors;

    std::string out((totalSectors + 1) * kSector, '\0');
    auto sectorAt = [](std::size_t id) { return (id + 1) * kSector; };

    // Header.
    std::memcpy(out.data(), kSignature, 8);
    Put16(out, 0x18, 0x003E);
    Put16(out, 0x1A, 0x0003);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, 9);
    Put16(out, 0x20, 6);
    Put32(out, 0x2C, std::uint32_t(fatSectors));
    Put32(out, 0x30, dirFirst);
    Put32(out, 0x38, 4096);
    Put32(out, 0x3C, kEndOfChain);
    Put32(out, 0x40, 0);
    Put32(out, 0x44, difatSectors ? difatFirst : kEndOfChain);
    Put32(out, 0x48, std::uint32_t(difatSectors));
    for (std::size_t i = 0; i < kHeaderFatSlots; ++i)
        Put32(out, 0x4C + 4 * i, i < fatSectors ? std::uint32_t(fatFirst + i) : kFreeSect);

    // DIFAT sectors: the FAT sector ids the header had no room for.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        const std::size_t base = sectorAt(difatFirst + d);
        for (std::size_t i = 0; i < kPerDifat; ++i) {
            const std::size_t fatIndex = kHeaderFatSlots + d * kPerDifat + i;
            Put32(out, base + 4 * i, fatIndex < fatSectors ? std::uint32_t(fatFirst + fatIndex) : kFreeSect);
        }
        Put32(out, base + kSector - 4, d + 1 < difatSectors ? std::uint32_t(difatFirst + d + 1) : kEndOfChain);
    }

    // FAT.
    std::vector<std::uint32_t> fat(fatSectors * kPerFat, kFreeSect);
    for (std::size_t i = 0; i < fatSectors; ++i)
        fat[fatFirst + i] = kFatSect;
    for (std::size_t i = 0; i < difatSectors; ++i)
        fat[difatFirst + i] = kDifSect;
    for (std::size_t i = 0; i < streamSectors; ++i)
        fat[streamFirst + i] = i + 1 < streamSectors ? std::uint32_t(streamFirst + i + 1) : kEndOfChain;
    fat[dirFirst] = kEndOfChain;
    for (std::size_t i = 0; i < fat.size(); ++i)
        Put32(out, sectorAt(fatFirst) + 4 * i, fat[i]);   // FAT sectors are contiguous

    // The stream (zero-filled up to its last sector).
    std::memcpy(out.data() + sectorAt(streamFirst), data.data(), data.size());

    // Directory: root entry, the stream, two unused entries.
    const std::size_t dir = sectorAt(dirFirst);
    auto entry = [&](std::size_t index, std::u16string_view entryName, std::uint8_t type, std::uint32_t child,
                     std::uint32_t start, std::uint32_t size) {
        const std::size_t e = dir + index * kDirEntrySize;
        for (std::size_t i = 0; i < entryName.size(); ++i)
            Put16(out, e + 2 * i, entryName[i]);
        Put16(out, e + 0x40, std::uint16_t(entryName.empty() ? 0 : 2 * (entryName.size() + 1)));
        out[e + 0x42] = char(type);
        out[e + 0x43] = char(type ? 1 : 0);   // black
        Put32(out, e + 0x44, kNoStream);
        Put32(out, e + 0x48, kNoStream);
        Put32(out, e + 0x4C, child);
        Put32(out, e + 0x74, start);
        Put32(out, e + 0x78, size);
    };
    std::u16string wide(name.begin(), name.end());
    entry(0, u"Root Entry", 5, 1, kEndOfChain, 0);
    entry(1, wide, 2, kNoStream, streamFirst, std::uint32_t(data.size()));
    entry(2, {}, 0, kNoStream, 0, 0);
    entry(3, {}, 0, kNoStream, 0, 0);
    return out;
}

// ---- Replacing one stream of an existing file ------------------------------
//
// Everything but the replaced stream stays where it is: the new stream takes
// the old one's sectors first and further sectors appended at the end of the
// file; the allocation table (and its list, when it outgrows the header) is
// extended in new sectors at the end too.  Only the stream's directory entry,
// the table entries of its sectors and the header's table counts change.

namespace {

class Editor {
public:
    Editor(std::string_view file, std::string_view name) : out_(file)
    {
        const long id = Container(file).find(name);   // checks the container as the reader does
        if (id < 0)
            Fail("no stream to replace");
        const char* h = file.data();
        sector_ = std::size_t(1) << U16(h + 0x1E);
        miniCutoff_ = U32(h + 0x38);
        // Whole sectors from here on, so that appended sectors line up.
        out_.resize(sector_ + (file.size() - sector_ + sector_ - 1) / sector_ * sector_, '\0');
        sectors_ = (out_.size() - sector_) / sector_;

        const std::size_t perSector = sector_ / 4;
        const std::uint32_t fatCount = U32(h + 0x2C);
        for (std::size_t i = 0; i < kHeaderFatSlots && fatIds_.size() < fatCount; ++i)
            fatIds_.push_back(U32(h + 0x4C + 4 * i));
        std::uint32_t d = U32(h + 0x44);
        while (fatIds_.size() < fatCount) {
            check(d);
            difatIds_.push_back(d);
            const char* p = at(d);
            for (std::size_t i = 0; i + 1 < perSector && fatIds_.size() < fatCount; ++i)
                fatIds_.push_back(U32(p + 4 * i));
            d = U32(p + sector_ - 4);
        }
        for (std::uint32_t f : fatIds_) {
            check(f);
            for (std::size_t i = 0; i < perSector; ++i)
                fat_.push_back(U32(at(f) + 4 * i));
        }

        // The directory entry: entry `id` lies in the directory chain's sector id / entriesPerSector.
        const std::size_t perDirSector = sector_ / kDirEntrySize;
        std::uint32_t s = U32(h + 0x30);
        for (std::size_t k = 0; k < std::size_t(id) / perDirSector; ++k)
            s = next(s);
        check(s);
        entry_ = (std::size_t(s) + 1) * sector_ + (std::size_t(id) % perDirSector) * kDirEntrySize;
    }

    std::string replace(std::string_view data)
    {
        if (data.size() < miniCutoff_ || data.size() > 0x7FFFFFFF)
            throw xl::Error("Internal error: a replaced stream must be stored in whole sectors");
        const std::uint32_t oldStart = U32(out_.data() + entry_ + 0x74);
        const std::uint64_t oldSize = U32(out_.data() + entry_ + 0x78);
        std::vector<std::uint32_t> chain;
        if (oldSize >= miniCutoff_) {
            for (std::uint32_t s = oldStart; chain.size() < (oldSize + sector_ - 1) / sector_; s = next(s)) {
                check(s);
                chain.push_back(s);
            }
        } else {
            freeMiniChain(oldStart, oldSize);
        }

        const std::size_t need = (data.size() + sector_ - 1) / sector_;
        for (std::size_t k = need; k < chain.size(); ++k)
            fat_[chain[k]] = kFreeSect;
        chain.resize(std::min(chain.size(), need));
        while (chain.size() < need)
            chain.push_back(append(kEndOfChain));
        for (std::size_t k = 0; k < chain.size(); ++k) {
            fat_[chain[k]] = k + 1 < chain.size() ? chain[k + 1] : kEndOfChain;
            const std::size_t take = std::min(sector_, data.size() - k * sector_);
            char* p = out_.data() + (std::size_t(chain[k]) + 1) * sector_;
            std::memcpy(p, data.data() + k * sector_, take);
            std::memset(p + take, 0, sector_ - take);
        }
        growTables();
        writeTables();

        Put32(out_, entry_ + 0x74, chain.empty() ? kEndOfChain : chain.front());
        Put32(out_, entry_ + 0x78, std::uint32_t(data.size()));
        Put32(out_, entry_ + 0x7C, 0);
        return std::move(out_);
    }

private:
    void check(std::uint32_t s) const
    {
        if (s >= sectors_)
            Fail("sector id beyond the end of the file");
    }
    char* at(std::uint32_t s) { return out_.data() + (std::size_t(s) + 1) * sector_; }
    std::uint32_t next(std::uint32_t s) const
    {
        if (s >= fat_.size())
            Fail("sector chain leaves the allocation table");
        return fat_[s];
    }

    // A new sector at the end of the file, its table entry set to `entry`.
    std::uint32_t append(std::uint32_t entry)
    {
        const auto id = std::uint32_t(sectors_++);
        if (id > kMaxRegSect)
            throw xl::Error(xl::ErrorKind::TooLarge, "the workbook is too large for its container");
        out_.resize(out_.size() + sector_, '\0');
        if (fat_.size() <= id)
            fat_.resize(id + 1, kFreeSect);
        fat_[id] = entry;
        return id;
    }

    void freeMiniChain(std::uint32_t start, std::uint64_t size)
    {
        // The mini table lives in ordinary sectors; its entries for the old
        // stream become free where they stand.
        std::vector<std::uint32_t> miniSectors;
        for (std::uint32_t s = U32(out_.data() + 0x3C); s <= kMaxRegSect && miniSectors.size() < sectors_; s = next(s)) {
            check(s);
            miniSectors.push_back(s);
        }
        const std::size_t perSector = sector_ / 4;
        std::uint32_t m = start;
        for (std::uint64_t done = 0; done < size && m <= kMaxRegSect; done += 64) {
            if (m / perSector >= miniSectors.size())
                Fail("mini sector chain leaves the mini allocation table");
            const std::size_t where = (std::size_t(miniSectors[m / perSector]) + 1) * sector_ + (m % perSector) * 4;
            m = U32(out_.data() + where);
            Put32(out_, where, kFreeSect);
        }
    }

    // More table sectors until the table covers every sector, including its
    // own and those of its list.
    void growTables()
    {
        const std::size_t perSector = sector_ / 4;
        const std::size_t perDifat = perSector - 1;
        for (;;) {
            const std::size_t capacity = fatIds_.size() * perSector;
            if (capacity >= sectors_)
                break;
            const std::size_t listRoom = kHeaderFatSlots + difatIds_.size() * perDifat;
            if (fatIds_.size() >= listRoom)
                difatIds_.push_back(append(kDifSect));
            else
                fatIds_.push_back(append(kFatSect));
        }
        fat_.resize(fatIds_.size() * perSector, kFreeSect);
    }

    void writeTables()
    {
        const std::size_t perSector = sector_ / 4;
        for (std::size_t k = 0; k < fatIds_.size(); ++k)
            for (std::size_t i = 0; i < perSector; ++i)
                Put32(out_, (std::size_t(fatIds_[k]) + 1) * sector_ + 4 * i, fat_[k * perSector + i]);
        Put32(out_, 0x2C, std::uint32_t(fatIds_.size()));
        for (std::size_t i = 0; i < kHeaderFatSlots; ++i)
            Put32(out_, 0x4C + 4 * i, i < fatIds_.size() ? fatIds_[i] : kFreeSect);
        const std::size_t perDifat = perSector - 1;
        for (std::size_t d = 0; d < difatIds_.size(); ++d) {
            const std::size_t base = (std::size_t(difatIds_[d]) + 1) * sector_;
            for (std::size_t i = 0; i < perDifat; ++i) {
                const std::size_t k = kHeaderFatSlots + d * perDifat + i;
                Put32(out_, base + 4 * i, k < fatIds_.size() ? fatIds_[k] : kFreeSect);
            }
            Put32(out_, base + sector_ - 4, d + 1 < difatIds_.size() ? difatIds_[d + 1] : kEndOfChain);
        }
        Put32(out_, 0x44, difatIds_.empty() ? kEndOfChain : difatIds_.front());
        Put32(out_, 0x48, std::uint32_t(difatIds_.size()));
    }

    std::string out_;
    std::size_t sector_ = 512;
    std::size_t sectors_ = 0;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fatIds_, difatIds_, fat_;
    std::size_t entry_ = 0;
};

}  // namespace

std::string ReplaceStream(std::string_view file, std::string_view name, std::string_view data)
{
    return Editor(file, name).replace(data);
}

}  // namespace xl::xls::cfb
