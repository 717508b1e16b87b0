#include "CatalogueCheck.h"

#include "Catalogue.h"
#include "Session.h"
#include "XmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

const char kConversionRule[] =
    "A number N of a record's range converts to FedPNum followed by the last\n"
    "(10 - length of FedPNum) digits of N: all of N when it has fewer digits, none\n"
    "when FedPNum has 10 characters or more.  So the result is a 10-digit federal\n"
    "number only when FedPNum is 1 to 10 digits and N has at least\n"
    "(10 - length of FedPNum) digits.  A record whose FedPNum is longer than 10\n"
    "digits, or whose largest number UB has fewer digits than that, can never give\n"
    "one.  Among records of one city that hold the same number, the one loaded\n"
    "last (later file, or later in the same file) gives the result.\n";

namespace {

// ---- what the checks work on ----

// One loaded record, its texts kept once per distinct value: a large
// catalogue repeats a few operators, prefixes and cities a million times.
struct TRecord {
    std::int32_t LB = 0, UB = 0;
    std::uint32_t Name = 0, FedPNum = 0, City = 0;   // indexes into TCatalogue::Texts
    std::uint32_t File = 0;                          // index into TCatalogue::Files
    std::int32_t Line = 0;
};

struct TCatalogue {
    std::vector<std::string> Files;
    std::vector<std::string> Texts;
    std::unordered_map<std::string, std::uint32_t> TextIds;
    std::vector<TRecord> Records;   // load order: the later one wins

    // `last` is the field's previous text: neighbouring records mostly share it.
    std::uint32_t Intern(const std::string& text, std::uint32_t& last)
    {
        if (last < Texts.size() && Texts[last] == text)
            return last;
        return last = Intern(text);
    }
    std::uint32_t Intern(const std::string& text)
    {
        const auto [it, added] = TextIds.try_emplace(text, static_cast<std::uint32_t>(Texts.size()));
        if (added)
            Texts.push_back(text);
        return it->second;
    }
    const std::string& Text(std::uint32_t id) const { return Texts[id]; }
    std::string Where(const TRecord& r) const { return Files[r.File] + ":" + std::to_string(r.Line); }
};

class TFindings {
public:
    explicit TFindings(TCheckReport& report) : report_(report) {}

    void Add(TCheckFinding finding)
    {
        (finding.Severity == TSeverity::Error ? report_.Errors : report_.Warnings)++;
        report_.Findings.push_back(std::move(finding));
    }
    void Add(const std::string& file, int line, TSeverity severity, std::string field, std::string text)
    {
        Add({file, line, severity, std::move(field), std::move(text)});
    }
    void Add(const TCatalogue& cat, const TRecord& r, TSeverity severity, std::string field, std::string text)
    {
        Add(cat.Files[r.File], r.Line, severity, std::move(field), std::move(text));
    }

private:
    TCheckReport& report_;
};

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int DigitCount(std::int64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

std::string Range(const TRecord& r)
{
    return std::to_string(r.LB) + ".." + std::to_string(r.UB);
}

// ---- checks of one record ----

using TRecordCheck = void (*)(const TCatalogue&, const TRecord&, TFindings&);

void CheckBoundsOrder(const TCatalogue& cat, const TRecord& r, TFindings& out)
{
    if (r.LB > r.UB)
        out.Add(cat, r, TSeverity::Error, "LB",
                "LB " + std::to_string(r.LB) + " is greater than UB " + std::to_string(r.UB) +
                    ": the record never matches");
}

void CheckNegativeBounds(const TCatalogue& cat, const TRecord& r, TFindings& out)
{
    if (r.UB < 0)
        out.Add(cat, r, TSeverity::Error, "UB", "UB " + std::to_string(r.UB) + " is negative");
    if (r.LB < 0)
        out.Add(cat, r, TSeverity::Error, "LB", "LB " + std::to_string(r.LB) + " is negative");
}

void CheckFedPNumDigits(const TCatalogue& cat, const TRecord& r, TFindings& out)
{
    const std::string& prefix = cat.Text(r.FedPNum);
    if (prefix.empty())
        out.Add(cat, r, TSeverity::Error, "FedPNum", "FedPNum is empty: numbers convert to themselves");
    else if (!AllDigits(prefix))
        out.Add(cat, r, TSeverity::Error, "FedPNum", "FedPNum " + Quoted(prefix) + " holds something other than digits");
}

// The conversion rule (kConversionRule), for a prefix of digits only: the
// others are found above.
void CheckTenDigitResult(const TCatalogue& cat, const TRecord& r, TFindings& out)
{
    const std::string& prefix = cat.Text(r.FedPNum);
    if (!AllDigits(prefix))
        return;
    if (prefix.size() > 10) {
        out.Add(cat, r, TSeverity::Error, "FedPNum",
                "FedPNum " + Quoted(prefix) + " has " + std::to_string(prefix.size()) +
                    " digits: every number converts to this same text, never to a 10-digit federal number");
        return;
    }
    if (r.LB > r.UB || r.UB < 0)
        return;   // holds no number, or only negative ones: said above
    const int needed = 10 - static_cast<int>(prefix.size());
    if (DigitCount(r.UB) < needed)
        out.Add(cat, r, TSeverity::Error, "UB",
                "with FedPNum " + Quoted(prefix) + " a number needs " + std::to_string(needed) +
                    " digits to convert to a 10-digit federal number, and even UB " + std::to_string(r.UB) +
                    " has only " + std::to_string(DigitCount(r.UB)));
}

void CheckEmptyNames(const TCatalogue& cat, const TRecord& r, TFindings& out)
{
    if (cat.Text(r.City).empty())
        out.Add(cat, r, TSeverity::Warning, "City", "City is empty: no city chosen in the program matches it");
    if (cat.Text(r.Name).empty())
        out.Add(cat, r, TSeverity::Warning, "Name", "Name (the operator) is empty");
}

const TRecordCheck kRecordChecks[] = {
    CheckBoundsOrder, CheckNegativeBounds, CheckFedPNumDigits, CheckTenDigitResult, CheckEmptyNames,
};

// ---- checks of the whole catalogue ----

// The records sorted by city, then by range: the order the catalogue-wide
// checks walk.  Sorting the keys themselves keeps a million records quick.
struct TSortKey {
    std::uint32_t City;
    std::int32_t LB, UB;
    std::uint32_t FedPNum, Name;
    std::uint32_t Index;   // load order

    auto Tie() const { return std::tie(City, LB, UB, FedPNum, Name, Index); }
    bool operator<(const TSortKey& other) const { return Tie() < other.Tie(); }
};

std::vector<TSortKey> SortedByCity(const TCatalogue& cat)
{
    std::vector<TSortKey> keys;
    keys.reserve(cat.Records.size());
    for (std::uint32_t i = 0; i < cat.Records.size(); ++i) {
        const TRecord& r = cat.Records[i];
        keys.push_back({r.City, r.LB, r.UB, r.FedPNum, r.Name, i});
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

using TCatalogueCheck = void (*)(const TCatalogue&, const std::vector<TSortKey>&, TFindings&, TCheckReport&);

// One sweep per city in order of LB: a record is compared with the record
// before it that reaches furthest, so every overlap is seen without comparing
// all pairs.
void CheckOverlapsAndDuplicates(const TCatalogue& cat, const std::vector<TSortKey>& sorted, TFindings& out,
                                TCheckReport&)
{
    const TRecord* reach = nullptr;   // of this city, the record with the highest UB so far
    const TRecord* previous = nullptr;
    std::uint32_t reachIndex = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k == 0 || sorted[k].City != sorted[k - 1].City)
            reach = previous = nullptr;
        {
            const std::uint32_t i = sorted[k].Index;
            const TRecord& r = cat.Records[i];
            if (r.LB > r.UB)
                continue;   // holds no number
            if (previous && previous->LB == r.LB && previous->UB == r.UB && previous->FedPNum == r.FedPNum &&
                previous->Name == r.Name) {
                out.Add(cat, r, TSeverity::Warning, "",
                        "exact duplicate of the record at " + cat.Where(*previous));
            } else if (reach && r.LB <= reach->UB && (reach->FedPNum != r.FedPNum || reach->Name != r.Name)) {
                const bool laterWins = i > reachIndex;
                const TRecord& winner = laterWins ? r : *reach;
                out.Add(cat, r, TSeverity::Warning, "",
                        "city " + Quoted(cat.Text(r.City)) + ": range " + Range(r) + " (" + cat.Text(r.Name) + ", " +
                            cat.Text(r.FedPNum) + ") overlaps range " + Range(*reach) + " (" +
                            cat.Text(reach->Name) + ", " + cat.Text(reach->FedPNum) + ") at " + cat.Where(*reach) +
                            " with a different result; on " + std::to_string(r.LB) + ".." +
                            std::to_string(std::min(r.UB, reach->UB)) + " the record at " + cat.Where(winner) +
                            " wins, being loaded later");
            }
            previous = &r;
            if (!reach || r.UB > reach->UB) {
                reach = &r;
                reachIndex = i;
            }
        }
    }
}

// Lower case (ASCII and Cyrillic, in UTF-8) without blanks around: the
// name the city list shows one entry for.
std::string CityKey(const std::string& city)
{
    std::size_t b = 0, e = city.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(city[b]))
        ++b;
    while (e > b && blank(city[e - 1]))
        --e;
    std::string key = city.substr(b, e - b);
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < key.size()) {
            const auto d = static_cast<unsigned char>(key[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {          // А..П -> а..п
                key[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {   // Р..Я -> р..я
                key[i] = static_cast<char>(0xD1);
                key[i + 1] = static_cast<char>(d - 0x20);
            } else if (d >= 0x80 && d <= 0x8F) {   // Ѐ..Џ (Ё among them) -> ѐ..џ
                key[i] = static_cast<char>(0xD1);
                key[i + 1] = static_cast<char>(d + 0x10);
            }
            ++i;
        }
    }
    return key;
}

void CheckCitySpellings(const TCatalogue& cat, const std::vector<TSortKey>&, TFindings& out, TCheckReport&)
{
    // The first record of every spelling, in load order.
    std::vector<const TRecord*> first(cat.Texts.size(), nullptr);
    std::vector<std::uint32_t> spellings;
    for (const auto& r : cat.Records)
        if (!first[r.City]) {
            first[r.City] = &r;
            spellings.push_back(r.City);
        }
    std::unordered_map<std::string, std::uint32_t> firstSpelling;
    for (const std::uint32_t city : spellings) {
        const auto [it, added] = firstSpelling.try_emplace(CityKey(cat.Text(city)), city);
        if (added)
            continue;
        out.Add(cat, *first[city], TSeverity::Warning, "City",
                "city " + Quoted(cat.Text(city)) + " differs from " + Quoted(cat.Text(it->second)) + " at " +
                    cat.Where(*first[it->second]) +
                    " only in letter case or blanks: the city list shows them as one, but a conversion "
                    "matches only the exact spelling");
    }
}

void Summarise(const TCatalogue& cat, const std::vector<TSortKey>& sorted, TFindings&, TCheckReport& report)
{
    for (std::size_t k = 0; k < sorted.size();) {
        std::size_t end = k;
        while (end < sorted.size() && sorted[end].City == sorted[k].City)
            ++end;
        TCitySummary s;
        s.City = cat.Text(sorted[k].City);
        s.Ranges = end - k;
        std::int64_t coveredTo = std::numeric_limits<std::int64_t>::min();
        std::vector<std::uint32_t> operators;
        for (; k < end; ++k) {
            const TSortKey& r = sorted[k];
            if (operators.empty() || std::find(operators.begin(), operators.end(), r.Name) == operators.end())
                operators.push_back(r.Name);
            if (r.LB > r.UB)
                continue;
            const std::int64_t from = std::max<std::int64_t>(r.LB, coveredTo + 1);
            if (r.UB >= from)
                s.Numbers += static_cast<std::uint64_t>(r.UB - from + 1);
            coveredTo = std::max<std::int64_t>(coveredTo, r.UB);
        }
        for (const std::uint32_t name : operators)
            s.Operators.push_back(cat.Text(name));
        std::sort(s.Operators.begin(), s.Operators.end());
        report.Cities.push_back(std::move(s));
    }
    std::sort(report.Cities.begin(), report.Cities.end(),
              [](const TCitySummary& a, const TCitySummary& b) { return a.City < b.City; });
}

const TCatalogueCheck kCatalogueChecks[] = {CheckOverlapsAndDuplicates, CheckCitySpellings, Summarise};

// ---- checks of one file's text ----

// The encoding named in the XML declaration, lower case; "" when none.
std::string DeclaredEncoding(std::string_view text)
{
    if (text.substr(0, 5) != "<?xml")
        return {};
    std::string decl(text.substr(0, std::min(text.find("?>"), std::size_t{200})));
    for (auto& c : decl)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = decl.find("encoding");
    if (at == std::string::npos)
        return {};
    at = decl.find_first_of("\"'", at);
    if (at == std::string::npos)
        return {};
    const std::size_t end = decl.find(decl[at], at + 1);
    return end == std::string::npos ? std::string() : decl.substr(at + 1, end - at - 1);
}

struct TBytes {
    bool ValidUtf8 = true;
    bool Utf8Cyrillic = false;   // a two-byte sequence of the Cyrillic block
    bool HighBytes = false;      // any byte above 127
};

TBytes LookAtBytes(std::string_view text)
{
    TBytes b;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Plain ASCII runs, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        b.HighBytes = true;
        std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || static_cast<std::size_t>(end - p) < len) {
            b.ValidUtf8 = false;
            return b;
        }
        for (std::size_t k = 1; k < len; ++k)
            if ((p[k] & 0xC0) != 0x80) {
                b.ValidUtf8 = false;
                return b;
            }
        if (c == 0xD0 || c == 0xD1)
            b.Utf8Cyrillic = true;
        p += len;
    }
    return b;
}

void CheckEncoding(const std::string& file, std::string_view text, TFindings& out)
{
    const std::string declared = DeclaredEncoding(text);
    const bool cp1251 = declared == "windows-1251" || declared == "cp1251" || declared == "1251";
    const bool utf8 = declared.empty() || declared == "utf-8" || declared == "utf8";
    if (!cp1251 && !utf8)
        return;
    const TBytes bytes = LookAtBytes(text);
    if (cp1251 && bytes.ValidUtf8 && bytes.Utf8Cyrillic)
        out.Add(file, 1, TSeverity::Warning, "",
                "declared " + declared +
                    " but the text is UTF-8: its Cyrillic letters load as pairs of other letters, so city "
                    "names match nothing");
    else if (utf8 && !bytes.ValidUtf8 && bytes.HighBytes)
        out.Add(file, 1, TSeverity::Warning, "",
                std::string(declared.empty() ? "no encoding declared (so UTF-8)" : "declared " + declared) +
                    " but the text is not UTF-8; if it is windows-1251, declare "
                    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
}

// ---- reading ----

void ReadFile(const std::string& file, TCatalogue& cat, TXMLDocument& doc, TFindings& out)
{
    const auto fileIndex = static_cast<std::uint32_t>(cat.Files.size());
    cat.Files.push_back(file);
    const std::size_t before = cat.Records.size();
    std::vector<TCheckFinding> recordFindings;
    std::uint32_t lastName = UINT32_MAX, lastPrefix = UINT32_MAX, lastCity = UINT32_MAX;
    TCheckReport local;
    TFindings text(local);
    const TCatalogueFailure failure = ReadCatalogueRecords(
        file, doc,
        [&](const TCatalogueRecord& record) {
            if (!record.Whole) {
                recordFindings.push_back({file, record.Line, TSeverity::Error, record.FailedField,
                                          OneLine(record.Failure) +
                                              " (the program reports this and leaves the record out)"});
                return;
            }
            const TPInterval& iv = record.Interval;
            cat.Records.push_back({iv.LB, iv.UB, cat.Intern(iv.Name, lastName), cat.Intern(iv.FedPNum, lastPrefix),
                                   cat.Intern(iv.City, lastCity), fileIndex, record.Line});
        },
        [&](std::string_view decoded) { CheckEncoding(file, decoded, text); });
    for (auto& f : local.Findings)
        out.Add(std::move(f));
    if (!failure.Failed) {
        for (auto& f : recordFindings)
            out.Add(std::move(f));
        return;
    }
    // The program loads nothing of this file and says only this.
    cat.Records.resize(before);
    if (failure.Unreadable)
        out.Add(file, 0, TSeverity::Error, "",
                "cannot be read (not a regular file, larger than 512 MiB, or not readable); the program reports: " +
                    OneLine(failure.Text));
    else
        out.Add(file, failure.Line, TSeverity::Error, "",
                OneLine(failure.Text) + " (the program reports this and loads nothing of the file)");
}

} // namespace

TCheckReport CheckCatalogue(const std::vector<std::string>& paths)
{
    TCheckReport report;
    TFindings out(report);
    TCatalogue cat;
    TXMLDocument doc;
    // Findings come by file in the order the files are read.
    std::unordered_map<std::string, std::size_t> fileOrder;
    auto seen = [&](const std::string& file) { fileOrder.try_emplace(file, fileOrder.size()); };
    for (const auto& path : paths) {
        seen(path);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::string> files, skipped;
            if (!CatalogueFilesIn(path, files, &skipped)) {
                out.Add(path, 0, TSeverity::Error, "", "the folder cannot be listed");
                continue;
            }
            for (const auto& name : skipped) {
                seen(name);
                out.Add(name, 0, TSeverity::Warning, "",
                        "not loaded: only names that contain \".kvd\" in lower case are catalogue files");
            }
            if (files.empty())
                out.Add(path, 0, TSeverity::Warning, "", "no catalogue file (*.kvd) in this folder");
            for (const auto& file : files) {
                seen(file);
                ReadFile(file, cat, doc, out);
            }
        } else if (!std::filesystem::exists(path, ec)) {
            out.Add(path, 0, TSeverity::Error, "", "no such file or folder");
        } else {
            ReadFile(path, cat, doc, out);
        }
    }
    for (const auto& r : cat.Records)
        for (const TRecordCheck check : kRecordChecks)
            check(cat, r, out);
    const std::vector<TSortKey> sorted = SortedByCity(cat);
    for (const TCatalogueCheck check : kCatalogueChecks)
        check(cat, sorted, out, report);

    // By file, then by line; findings of one line keep their order.
    std::stable_sort(report.Findings.begin(), report.Findings.end(),
                     [&](const TCheckFinding& a, const TCheckFinding& b) {
                         return std::make_pair(fileOrder.at(a.File), a.Line) <
                                std::make_pair(fileOrder.at(b.File), b.Line);
                     });
    return report;
}
