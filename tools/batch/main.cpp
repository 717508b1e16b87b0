// kalvero-batch: the import, convert and save commands of the main window in
// one run, for large files and for scripts.
//
//   kalvero-batch --city CITY --input BOOK --output BOOK
//                 [--sheet N] [--column N] [--skip N] [--data DIR]
//
// Exit status: 0 done; 1 the catalogue folder is missing, unreadable, fails
// to load or has no records, the city is not in it, the input is not a
// workbook or has no such sheet, or the output cannot be written (nothing is
// written then); 2 a usage error.  Every message is one line on stderr.

#include <cctype>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <new>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "Formats.h"
#include "Session.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"
#include "XmlDocument.h"

namespace {

constexpr const char* kProgram = "kalvero-batch";

const std::string kUsage =
    "usage: kalvero-batch --city CITY --input BOOK --output BOOK\n"
    "                     [--sheet N] [--column N] [--skip N] [--data DIR]\n"
    "\n"
    "Imports one column of a workbook (sheet and column from 1, default 1 and 1;\n"
    "rows to skip, default 0; rows down to 5000 are read), converts every number\n"
    "for CITY with the catalogue in DIR (default ./Data) and saves the numbers\n"
    "with their results into BOOK (\".xls\" is appended when the name has no\n"
    "\".xls\" in it and ends in no other format's extension; an existing\n"
    "workbook is updated in place).\n"
    "\n"
    "Workbook formats (an output is written in the format its extension names;\n"
    "CSV is read only under a name ending in .csv):\n  " +
    xl::FormatList() + ".\n";

// "kalvero-batch knows .xls, .xlsx, .ods and .csv", from the format table.
std::string KnownFormats()
{
    std::vector<std::string_view> extensions;
    for (const auto& format : xl::Formats())
        for (std::string_view ext : format.extensions) extensions.push_back(ext);
    std::string text = "kalvero-batch knows ";
    for (std::size_t i = 0; i < extensions.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == extensions.size() ? " and " : ", ") + std::string(extensions[i]);
    return text;
}

// The extension of a file name's last part, with its dot; empty when none.
std::string ExtensionOf(const std::string& name)
{
    const std::string base = name.substr(name.find_last_of('/') + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
}

// An output name whose extension names no format we write; a name with
// ".xls" anywhere in it keeps the save's own rule (written as .xls).
bool UnknownOutputFormat(const std::string& name)
{
    std::string ext = ExtensionOf(name);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty() || name.find(".xls") != std::string::npos) return false;
    for (const auto& format : xl::Formats())
        for (std::string_view known : format.extensions)
            if (ext == known) return false;
    return true;
}

struct Options {
    std::string city, input, output, data = "./Data";
    int sheet = 1, column = 1, skip = 0;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int ParseInt(const std::string& option, const std::string& text)
{
    // Plain decimal only: a script's typo should not pass as hexadecimal.
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || text.front() == ' ' || v < INT32_MIN || v > INT32_MAX)
        throw UsageError(option + " needs a whole number, not \"" + text + "\"");
    return int(v);
}

Options Parse(int argc, char** argv)
{
    Options o;
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else {
            if (i + 1 >= argc)
                throw UsageError(arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument \"" + arg + "\"");
            value = argv[++i];
        }
        static const std::set<std::string> known = {"--city", "--input", "--output", "--sheet",
                                                    "--column", "--skip", "--data"};
        if (!known.count(arg))
            throw UsageError("unknown option \"" + arg + "\"");
        if (values.count(arg))
            throw UsageError(arg + " given twice");
        values[arg] = value;
    }
    for (const char* required : {"--city", "--input", "--output"})
        if (!values.count(required) || values[required].empty())
            throw UsageError(std::string(required) + " is required");
    o.city = values["--city"];
    o.input = values["--input"];
    o.output = values["--output"];
    if (values.count("--data"))
        o.data = values["--data"];
    if (values.count("--sheet"))
        o.sheet = ParseInt("--sheet", values["--sheet"]);
    if (values.count("--column"))
        o.column = ParseInt("--column", values["--column"]);
    if (values.count("--skip"))
        o.skip = ParseInt("--skip", values["--skip"]);
    if (o.sheet < 1)
        throw UsageError("--sheet counts from 1");
    if (ColumnLetters(o.column).empty())
        throw UsageError("--column must be 1 to 12 (columns A to L)");
    if (o.skip < 0)
        throw UsageError("--skip cannot be negative");
    if (UnknownOutputFormat(o.output))
        throw UsageError("--output \"" + o.output + "\": unknown format \"" + ExtensionOf(o.output) + "\"; " +
                         KnownFormats());
    return o;
}

// Conversion without a window: no wait panel, no messages to process.
class QuietHost : public IConvertHost {
public:
    std::unique_ptr<IWaitPanel> ShowWaitPanel() override { return nullptr; }
    void ProcessMessages() override {}
};

void QuitOwnInstance()
{
    try {
        if (ExcelStarted && ExcelApp)
            ExcelApp->Quit();
    } catch (...) {
    }
}

// A failure that ends the run with status 1; its text is one message.
class BatchFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Messages are one line each, catalogue reports included.
void Say(const std::string& message) { std::cerr << kProgram << ": " << OneLine(message) << "\n"; }

int Fail(const std::string& message)
{
    Say(message);
    return 1;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "kind "file": detail", each part once: a detail that already begins with
// the kind's words or names the file does not get them again.
std::string Describe(const xl::Error& e, const std::string& file)
{
    const std::string path = e.file().empty() ? file : e.file();
    const std::string named = "\"" + path + "\"";
    // Without a kind of its own the detail says it all.
    const std::string kind = e.kind() == xl::ErrorKind::Other ? "" : xl::ErrorKindName(e.kind());
    std::string text;
    if (!kind.empty() && !StartsWith(e.detail(), kind))
        text = kind + (path.empty() ? ": " : " ");
    if (!path.empty() && e.detail().find(named) == std::string::npos)
        text += named + ": ";
    return text + e.detail();
}

// Reads every catalogue file of the folder.  The catalogue decides every
// result written, so a run does not go on with a part of it: a folder that is
// missing or unreadable, any file or record that fails, and a catalogue
// without records end the run before anything is written.
void LoadCatalogue(TSession& session, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status))
        throw BatchFailure("the catalogue folder \"" + folder + "\" does not exist (see --data)");
    if (!fs::is_directory(status))
        throw BatchFailure("the catalogue folder \"" + folder + "\" is not a folder (see --data)");
    fs::directory_iterator probe(folder, ec);
    if (ec)
        throw BatchFailure("cannot read the catalogue folder \"" + folder + "\": " + ec.message());

    int failures = 0;
    TXMLDocument doc;
    session.LoadDataDirectory(folder, doc, [&failures](const std::string& failure) {
        ++failures;
        Say("catalogue: " + failure);
    });
    if (failures > 0)
        throw BatchFailure("the catalogue in \"" + folder + "\" has " + std::to_string(failures) +
                           (failures == 1 ? " failure" : " failures") + " (above); nothing converted");
    if (session.Intervals.empty())
        throw BatchFailure("no catalogue records in \"" + folder + "\" (no readable *.kvd files; see --data)");
}

void CheckCity(const TSession& session, const std::string& city)
{
    std::set<std::string> cities;
    for (const auto& interval : session.Intervals)
        cities.insert(interval->City);
    if (cities.count(city))
        return;
    std::string known;
    for (const auto& name : cities)
        known += (known.empty() ? "" : ", ") + name;
    throw BatchFailure("the catalogue has no city \"" + city + "\"; it has: " + known);
}

// Opens the input the way the import window's snapshot load does, so that a
// file that is no workbook, or a missing sheet, is an error here and not just
// an empty import; then imports the column.
int Import(TSession& session, const Options& o)
{
    CurrentRange = std::make_shared<TExcelUClass>();
    try {
        ExcelConnected = CurrentRange->ConnectExcel("Excel.Application");
        const xl::app::Workbook book = ExcelApp->Workbooks().Open(o.input, 0, true);
        const int sheets = book.WorkSheets().Count();
        if (o.sheet > sheets) {
            book.Close();
            QuitOwnInstance();
            throw BatchFailure("\"" + o.input + "\" has no sheet " + std::to_string(o.sheet) + " (it has " +
                               std::to_string(sheets) + ")");
        }
    } catch (const xl::Error& e) {
        QuitOwnInstance();
        if (e.kind() == xl::ErrorKind::NotAWorkbook)
            throw BatchFailure(Describe(e, o.input) + " (" + KnownFormats() + "; CSV by its name)");
        throw BatchFailure(Describe(e, o.input));
    }

    int loaded = 0;
    int pastLastRow = 0;
    try {
        loaded = LoadFromExcel(session, o.sheet, o.column, o.skip, &pastLastRow);
    } catch (const xl::Error& e) {
        QuitOwnInstance();
        throw BatchFailure(Describe(e, o.input));
    }
    std::cout << "loaded " << loaded << "\n";
    if (pastLastRow > 0)
        Say("warning: " + std::to_string(pastLastRow) + " values below row 5000 were not loaded");
    return loaded;
}

void Convert(TSession& session, const std::string& city)
{
    for (auto& phone : session.Phones)
        phone->Checked = true;
    QuietHost host;
    session.ConvertAll(city, host);
    int converted = 0;
    for (const auto& phone : session.Phones)
        converted += !phone->Federal.empty() && !phone->Operator.empty();
    std::cout << "converted " << converted << "\n";
}

void Save(TSession& session, const std::string& output)
{
    const std::string name = SaveFileName(output);
    std::optional<xl::Error> failure;
    const int saved = SaveToExcel(session, name, &failure);
    if (failure)
        throw BatchFailure(Describe(*failure, name));
    std::cout << "saved " << saved << " " << name << "\n";
}

int Run(const Options& o)
{
    TSession session;
    LoadCatalogue(session, o.data);
    CheckCity(session, o.city);
    Import(session, o);
    Convert(session, o.city);
    Save(session, o.output);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    xl::RemoveTemporaryFileOnSignals();
    // Cell texts follow the user's locale, as in the program.
    std::setlocale(LC_ALL, "");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n" << kUsage;
        return 2;
    }
    try {
        return Run(options);
    } catch (const BatchFailure& e) {
        return Fail(e.what());
    } catch (const xl::Error& e) {
        return Fail(Describe(e, ""));
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("unknown failure");
    }
}
