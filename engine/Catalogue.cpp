#include "Catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

std::int32_t StrToInt(const std::string& text)
{
    auto fail = [&]() -> std::int32_t {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0, end = text.size();
    while (i < end && blank(text[i]))
        ++i;
    while (end > i && blank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == end)
        return fail();
    std::int64_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fail();
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return fail();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min())
        return fail();
    return static_cast<std::int32_t>(value);
}

int ReadInterval(TPInterval& interval, TXMLNode node, const TFailureReporter& report)
{
    try {
        interval.Name = node.ChildByName("Name").Text();
        interval.FedPNum = node.ChildByName("FedPNum").Text();
        interval.City = node.ChildByName("City").Text();
        interval.UB = StrToInt(node.ChildByName("UB").Text());
        interval.LB = StrToInt(node.ChildByName("LB").Text());
        return 0;
    } catch (const std::exception& e) {
        if (report)
            report(e.what());
        return -1;
    }
}

int TSession::LoadProviders(TXMLNode providers, const TFailureReporter& report)
{
    InvalidateIndex();
    try {
        const int count = providers.ChildCount();
        for (int i = 0; i < count; ++i) {
            auto interval = std::make_unique<TPInterval>();
            // A half-read record would convert numbers with the bounds it did
            // not get (an LB left at 0 covers everything up to UB), so only
            // whole records join the catalogue.
            if (ReadInterval(*interval, providers.Child(i), report) == 0)
                Intervals.push_back(std::move(interval));
        }
        return 0;
    } catch (const std::exception& e) {
        if (report)
            report(e.what());
        return -1;
    }
}

std::string ReadCatalogueRecords(const std::string& fileName, TXMLDocument& doc,
                                 const std::function<void(const TCatalogueRecord&)>& onRecord,
                                 const std::function<void(std::string_view text)>& onText)
{
    try {
        std::string text;
        ReadScrambledText(fileName, kCatalogueKey, text);
        if (onText)
            onText(text);
        doc.SetText(std::move(text));
        // Records are read while the document is parsed, so that the tree of
        // a large file never exists whole.
        TCatalogueRecord record;
        doc.StreamSection("Providers", [&](TXMLNode node, int line) {
            record.Line = line;
            record.Interval = TPInterval{};
            record.Failure.clear();
            record.Whole = ReadInterval(record.Interval, node,
                                        [&](const std::string& text) { record.Failure = text; }) == 0;
            onRecord(record);
        });
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

int TSession::LoadCatalogueFile(const std::string& fileName, TXMLDocument& doc,
                                const TFailureReporter& report)
{
    InvalidateIndex();
    // A file that turns out not to be well-formed contributes nothing and is
    // reported alone, so its records are kept back until its end is reached.
    const std::size_t before = Intervals.size();
    std::vector<std::string> recordReports;
    const std::string failure = ReadCatalogueRecords(fileName, doc, [&](const TCatalogueRecord& record) {
        // A half-read record would convert numbers with the bounds it did
        // not get (an LB left at 0 covers everything up to UB), so only
        // whole records join the catalogue.
        if (record.Whole)
            Intervals.push_back(std::make_unique<TPInterval>(record.Interval));
        else
            recordReports.push_back(record.Failure);
    });
    if (!failure.empty()) {
        Intervals.resize(before);
        if (report)
            report(failure);
        return -1;
    }
    if (report)
        for (const auto& text : recordReports)
            report(text);
    return 0;
}

void TSession::LoadDataDirectory(const std::string& path, TXMLDocument& doc,
                                 const TFailureReporter& report)
{
    namespace fs = std::filesystem;
    std::string dir = path;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';

    auto endsWithKvdAnyCase = [](const std::string& name) {
        if (name.size() < 4)
            return false;
        std::string tail = name.substr(name.size() - 4);
        for (auto& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return tail == ".kvd";
    };

    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec)
        return;   // no data directory: an empty catalogue, nothing to say
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (endsWithKvdAnyCase(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    // The pattern is matched in any letter case, but only names with a lower
    // case ".kvd" are catalogue files.
    std::vector<std::string> files;
    for (const auto& name : names)
        if (name.find(".kvd") != std::string::npos)
            files.push_back(dir + name);
    for (const auto& file : files)
        LoadCatalogueFile(file, doc, report);
}
