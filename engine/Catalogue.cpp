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

namespace {

// ReadInterval's steps; `field` follows the element being read, so that a
// failure can be placed.
void ReadFields(TPInterval& interval, TXMLNode node, const char*& field)
{
    field = "Name";
    interval.Name = node.ChildByName(field).Text();
    field = "FedPNum";
    interval.FedPNum = node.ChildByName(field).Text();
    field = "City";
    interval.City = node.ChildByName(field).Text();
    field = "UB";
    interval.UB = StrToInt(node.ChildByName(field).Text());
    field = "LB";
    interval.LB = StrToInt(node.ChildByName(field).Text());
}

int ReadInterval(TPInterval& interval, TXMLNode node, const TFailureReporter& report, const char*& field)
{
    try {
        ReadFields(interval, node, field);
        return 0;
    } catch (const std::exception& e) {
        if (report)
            report(e.what());
        return -1;
    }
}

} // namespace

int ReadInterval(TPInterval& interval, TXMLNode node, const TFailureReporter& report)
{
    const char* field = "";
    return ReadInterval(interval, node, report, field);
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

TCatalogueFailure ReadCatalogueRecords(const std::string& fileName, TXMLDocument& doc,
                                       const std::function<void(const TCatalogueRecord&)>& onRecord,
                                       const std::function<void(std::string_view text)>& onText)
{
    TCatalogueFailure failure;
    try {
        std::string text;
        failure.Unreadable = ReadScrambledText(fileName, kCatalogueKey, text) < 0;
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
            record.FailedField = "";
            record.Whole = ReadInterval(record.Interval, node,
                                        [&](const std::string& text) { record.Failure = text; },
                                        record.FailedField) == 0;
            if (record.Whole || !node.IsElement())
                record.FailedField = "";
            onRecord(record);
        });
        failure.Unreadable = false;
        return failure;
    } catch (const EXmlError& e) {
        failure.Failed = true;
        failure.Text = e.what();
        failure.Line = e.Line();
    } catch (const std::exception& e) {
        failure.Failed = true;
        failure.Text = e.what();
    }
    return failure;
}

int TSession::LoadCatalogueFile(const std::string& fileName, TXMLDocument& doc,
                                const TFailureReporter& report)
{
    InvalidateIndex();
    // A file that turns out not to be well-formed contributes nothing and is
    // reported alone, so its records are kept back until its end is reached.
    const std::size_t before = Intervals.size();
    std::vector<std::string> recordReports;
    const TCatalogueFailure failure = ReadCatalogueRecords(fileName, doc, [&](const TCatalogueRecord& record) {
        // A half-read record would convert numbers with the bounds it did
        // not get (an LB left at 0 covers everything up to UB), so only
        // whole records join the catalogue.
        if (record.Whole)
            Intervals.push_back(std::make_unique<TPInterval>(record.Interval));
        else
            recordReports.push_back(record.Failure);
    });
    if (failure.Failed) {
        Intervals.resize(before);
        if (report)
            report(failure.Text);
        return -1;
    }
    if (report)
        for (const auto& text : recordReports)
            report(text);
    return 0;
}

bool CatalogueFilesIn(const std::string& path, std::vector<std::string>& files, std::vector<std::string>* skipped)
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

    files.clear();
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec)
        return false;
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
    for (const auto& name : names) {
        if (name.find(".kvd") != std::string::npos)
            files.push_back(dir + name);
        else if (skipped)
            skipped->push_back(dir + name);
    }
    return true;
}

void TSession::LoadDataDirectory(const std::string& path, TXMLDocument& doc,
                                 const TFailureReporter& report)
{
    std::vector<std::string> files;
    if (!CatalogueFilesIn(path, files))
        return;   // no data directory: an empty catalogue, nothing to say
    for (const auto& file : files)
        LoadCatalogueFile(file, doc, report);
}
