// kalvero-batch: the import, convert and save commands of the main window in
// one run, for large files and for scripts.
//
//   kalvero-batch --city CITY --input BOOK --output BOOK
//                 [--sheet N] [--column N] [--skip N] [--data DIR]
//
// Exit status: 0 done; 1 the input is not a workbook, has no such sheet, or
// the output cannot be written; 2 a usage error.

#include <clocale>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "AtomicFile.h"
#include "Session.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"
#include "XmlDocument.h"

namespace {

constexpr const char* kProgram = "kalvero-batch";

const char* const kUsage =
    "usage: kalvero-batch --city CITY --input BOOK --output BOOK\n"
    "                     [--sheet N] [--column N] [--skip N] [--data DIR]\n"
    "\n"
    "Imports one column of a workbook (sheet and column from 1, default 1 and 1;\n"
    "rows to skip, default 0; rows down to 5000 are read), converts every number\n"
    "for CITY with the catalogue in DIR (default ./Data) and saves the numbers\n"
    "with their results into BOOK (\".xls\" is appended when the name has no\n"
    "\".xls\" in it; an existing workbook is updated in place).\n";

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

int Fail(const std::string& message)
{
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

int Run(const Options& o)
{
    TSession session;
    TXMLDocument doc;
    session.LoadDataDirectory(o.data, doc, [](const std::string& failure) {
        std::cerr << kProgram << ": " << failure << "\n";
    });

    // Open the input the way the import window's snapshot load does, so that
    // a file that is no workbook, or a missing sheet, is an error here and
    // not just an empty import.
    CurrentRange = std::make_shared<TExcelUClass>();
    try {
        ExcelConnected = CurrentRange->ConnectExcel("Excel.Application");
        const xl::app::Workbook book = ExcelApp->Workbooks().Open(o.input, 0, true);
        const int sheets = book.WorkSheets().Count();
        if (o.sheet > sheets) {
            book.Close();
            QuitOwnInstance();
            return Fail("\"" + o.input + "\" has no sheet " + std::to_string(o.sheet) + " (it has " +
                        std::to_string(sheets) + ")");
        }
    } catch (const std::exception& e) {
        QuitOwnInstance();
        return Fail(std::string("the input is not a workbook we can open: ") + e.what());
    }

    int loaded = 0;
    try {
        loaded = LoadFromExcel(session, o.sheet, o.column, o.skip);
    } catch (const std::exception& e) {
        QuitOwnInstance();
        return Fail("cannot read \"" + o.input + "\": " + e.what());
    }
    std::cout << "loaded " << loaded << "\n";

    std::set<std::string> cities;
    for (const auto& interval : session.Intervals)
        cities.insert(interval->City);
    if (!cities.count(o.city)) {
        std::string known;
        for (const auto& city : cities)
            known += (known.empty() ? "" : ", ") + city;
        std::cerr << kProgram << ": warning: the catalogue has no city \"" << o.city << "\"; "
                  << (known.empty() ? "it has no cities at all (no catalogue files in \"" + o.data + "\"?)"
                                    : "it has: " + known)
                  << "\n";
    }

    for (auto& phone : session.Phones)
        phone->Checked = true;
    QuietHost host;
    session.ConvertAll(o.city, host);
    int converted = 0;
    for (const auto& phone : session.Phones)
        converted += !phone->Federal.empty() && !phone->Operator.empty();
    std::cout << "converted " << converted << "\n";

    const std::string name = SaveFileName(o.output);
    std::string failure;
    const int saved = SaveToExcel(session, name, &failure);
    if (!failure.empty())
        return Fail("cannot write \"" + name + "\": " + failure);
    std::cout << "saved " << saved << " " << name << "\n";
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
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
