// kvd: writes, reads and checks catalogue files with the program's own reader.

#include "Catalogue.h"
#include "CatalogueCheck.h"
#include "CatalogueEncoder.h"
#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char kMainUsage[] =
    "Usage: kvd COMMAND [ARGS]\n"
    "Writes, reads and checks Kalvero catalogue files.\n"
    "\n"
    "Commands:\n"
    "  encode [FILE]              scramble a plain catalogue (FILE or standard input) to standard output\n"
    "  decode FILE                print the text the program reads from FILE\n"
    "  list DIR                   load DIR as the program loads its data directory and print every interval\n"
    "  convert DIR CITY NUMBER... convert each NUMBER for CITY with the catalogue in DIR\n"
    "  check [--json] PATH...     find mistakes in catalogue files that the program accepts\n"
    "\n"
    "Run 'kvd COMMAND --help' for the details of a command.\n";

const char kEncodeUsage[] =
    "Usage: kvd encode [FILE]\n"
    "Reads plain catalogue text from FILE (standard input when absent) and writes its\n"
    "scrambled form to standard output.  Characters that would not read back the same\n"
    "are written as XML character references; where none may stand, nothing is written\n"
    "and the exit status is 1.\n";

const char kDecodeUsage[] =
    "Usage: kvd decode FILE\n"
    "Writes the text the program reads from FILE (descrambled when it begins with\n"
    "\"E12\", every line followed by CR LF) to standard output.  Exit status 1 when FILE\n"
    "cannot be read.\n";

const char kListUsage[] =
    "Usage: kvd list DIR\n"
    "Loads every catalogue file of DIR the way the program loads its data directory and\n"
    "prints one line per interval, in load order: Name, FedPNum, City, UB, LB, separated\n"
    "by tabs.  Each loading failure goes to standard error as one line.  Exit status 1\n"
    "only when DIR cannot be listed.\n";

const char kConvertUsage[] =
    "Usage: kvd convert DIR CITY NUMBER...\n"
    "Loads the catalogue in DIR and converts each NUMBER as a ticked phone for CITY.\n"
    "Prints one line per number: the number, the federal number (or the no-match text),\n"
    "the operator and the city, separated by tabs.\n";

const std::string kCheckUsage = std::string(
    "Usage: kvd check [--json] PATH...\n"
    "Loads each PATH exactly as the program loads its catalogue, all of them as one\n"
    "catalogue in the order given: a file as it is, a folder as the program reads\n"
    "its Data folder (the files whose names end in .kvd in any letter case and\n"
    "contain \".kvd\" in lower case, in name order).  Prints one finding per line\n"
    "to standard output, by file in that order and by line:\n"
    "\n"
    "  FILE:LINE: error|warning: TEXT\n"
    "\n"
    "LINE is the line the record starts on in the decoded text, numbered as\n"
    "'kvd decode FILE' shows it (for text that is not well-formed, the line the\n"
    "parser stopped at; for the encoding declaration, 1); LINE 0 concerns the file\n"
    "or folder as a whole.  Nothing is changed: the program itself keeps loading\n"
    "these files as before.\n"
    "\n"
    "Errors (the program reports them, or the record is of no use):\n"
    "  - what the program reports at start-up, in its own words: a file it cannot\n"
    "    read (anything but a regular file, or one over 512 MiB) and text that is\n"
    "    not well-formed XML, after which nothing of the file is loaded; a comment\n"
    "    or text among the records, an element of a record that holds more than\n"
    "    one text, and a UB or LB that is not a whole number from -2147483648 to\n"
    "    2147483647 (optionally signed decimal digits, blanks around them\n"
    "    allowed), after which that record is left out;\n"
    "  - LB greater than UB: the record never matches;\n"
    "  - a negative LB or UB;\n"
    "  - a FedPNum that is empty or holds anything but digits;\n"
    "  - a record that can only give results that are not 10-digit federal\n"
    "    numbers, by the conversion rule below.\n"
    "Warnings (the program accepts them, but they are probably mistakes):\n"
    "  - two records of one city whose ranges overlap with different results\n"
    "    (operator or FedPNum), naming both and the one that wins; the ranges of\n"
    "    each city are sorted by LB and each is compared with the range before it\n"
    "    that reaches furthest;\n"
    "  - exact duplicate records;\n"
    "  - city names that differ only in letter case or in blanks around them,\n"
    "    which the city list shows as one;\n"
    "  - an empty City or Name (operator);\n"
    "  - an encoding declaration the bytes contradict: windows-1251 declared but\n"
    "    the text is UTF-8 Cyrillic, or UTF-8 (or nothing) declared but the text\n"
    "    is not UTF-8;\n"
    "  - a folder without catalogue files, and a file in it that the program\n"
    "    passes over (\".KVD\" in another letter case).\n"
    "\n"
    "Conversion rule:\n") + kConversionRule + std::string(
    "\n"
    "After the findings comes one line per city, sorted by name:\n"
    "  CITY: N ranges covering M numbers; operators: A, B\n"
    "counting the records the program keeps; M counts each number once however many\n"
    "ranges hold it.  An empty city shows as \"(empty city)\", an empty operator as\n"
    "\"(none)\".\n"
    "\n"
    "--json prints the same as one JSON object instead:\n"
    "  {\"findings\": [{\"file\", \"line\", \"severity\" (\"error\" or \"warning\"),\n"
    "                 \"field\" (\"Name\", \"FedPNum\", \"City\", \"UB\", \"LB\" or \"\"),\n"
    "                 \"text\"}, ...],\n"
    "   \"cities\": [{\"city\", \"ranges\", \"numbers\", \"operators\": [...]}, ...],\n"
    "   \"errors\": N, \"warnings\": N}\n"
    "\n"
    "Exit status: 0 without findings, 1 with warnings only, 2 with errors; a usage\n"
    "mistake also gives 2, with this text on standard error and nothing on standard\n"
    "output.\n");

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

int Usage(const char* usage)
{
    std::cerr << usage;
    return kUsage;
}

bool ReadAll(std::istream& in, std::string& out)
{
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Encode(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kEncodeUsage;
        return kOk;
    }
    if (args.size() > 1)
        return Usage(kEncodeUsage);
    std::string plain;
    if (args.empty() || args[0] == "-") {
        if (!ReadAll(std::cin, plain)) {
            std::cerr << "kvd encode: cannot read standard input\n";
            return kFailed;
        }
    } else {
        std::error_code ec;
        std::ifstream in(args[0], std::ios::binary);
        if (!in || std::filesystem::is_directory(args[0], ec) || !ReadAll(in, plain)) {
            std::cerr << "kvd encode: cannot read " << args[0] << "\n";
            return kFailed;
        }
    }
    try {
        const std::string out = EncodeCatalogueText(plain, kCatalogueKey);
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        std::cout.flush();
    } catch (const EEncodeError& e) {
        std::cerr << "kvd encode: " << e.what() << "\n";
        return kFailed;
    }
    return std::cout ? kOk : kFailed;
}

int Decode(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kDecodeUsage;
        return kOk;
    }
    if (args.size() != 1)
        return Usage(kDecodeUsage);
    TStringList list;
    if (LoadScrambledFile(list, args[0], kCatalogueKey) < 0) {
        std::cerr << "kvd decode: cannot read " << args[0] << "\n";
        return kFailed;
    }
    const std::string text = list.Text();
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    return std::cout ? kOk : kFailed;
}

// Loads DIR as the start-up does; false when it cannot be listed.
bool LoadDirectory(const char* command, const std::string& dir, TSession& session)
{
    std::error_code ec;
    std::filesystem::directory_iterator probe(dir, ec);
    if (ec) {
        std::cerr << "kvd " << command << ": cannot list " << dir << ": " << ec.message() << "\n";
        return false;
    }
    TXMLDocument doc;
    session.LoadDataDirectory(dir.empty() || dir.back() == '/' ? dir : dir + "/", doc,
                              [](const std::string& text) { std::cerr << OneLine(text) << "\n"; });
    return true;
}

int List(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kListUsage;
        return kOk;
    }
    if (args.size() != 1)
        return Usage(kListUsage);
    TSession session;
    if (!LoadDirectory("list", args[0], session))
        return kFailed;
    for (const auto& iv : session.Intervals)
        std::cout << iv->Name << '\t' << iv->FedPNum << '\t' << iv->City << '\t' << iv->UB << '\t'
                  << iv->LB << '\n';
    std::cout.flush();
    return std::cout ? kOk : kFailed;
}

int Convert(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kConvertUsage;
        return kOk;
    }
    if (args.size() < 3)
        return Usage(kConvertUsage);
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 2; i < args.size(); ++i) {
        try {
            numbers.push_back(StrToInt(args[i]));
        } catch (const EConvertError& e) {
            std::cerr << "kvd convert: " << e.what() << "\n";
            return kUsage;
        }
    }
    TSession session;
    if (!LoadDirectory("convert", args[0], session))
        return kFailed;
    for (const std::int32_t n : numbers) {
        TPhone phone(n);
        phone.Checked = true;
        session.ConvertPhone(phone, args[1]);
        std::cout << phone.Number << '\t' << phone.Federal << '\t' << phone.Operator << '\t'
                  << phone.City << '\n';
    }
    std::cout.flush();
    return std::cout ? kOk : kFailed;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

const char* SeverityName(TSeverity s)
{
    return s == TSeverity::Error ? "error" : "warning";
}

void PrintJson(const TCheckReport& report)
{
    std::string out = "{\"findings\": [";
    for (std::size_t i = 0; i < report.Findings.size(); ++i) {
        const TCheckFinding& f = report.Findings[i];
        out += (i ? ",\n  " : "\n  ");
        out += "{\"file\": " + JsonString(f.File) + ", \"line\": " + std::to_string(f.Line) +
               ", \"severity\": \"" + SeverityName(f.Severity) + "\", \"field\": " + JsonString(f.Field) +
               ", \"text\": " + JsonString(f.Text) + "}";
    }
    out += "],\n\"cities\": [";
    for (std::size_t i = 0; i < report.Cities.size(); ++i) {
        const TCitySummary& c = report.Cities[i];
        out += (i ? ",\n  " : "\n  ");
        out += "{\"city\": " + JsonString(c.City) + ", \"ranges\": " + std::to_string(c.Ranges) +
               ", \"numbers\": " + std::to_string(c.Numbers) + ", \"operators\": [";
        for (std::size_t k = 0; k < c.Operators.size(); ++k)
            out += (k ? ", " : "") + JsonString(c.Operators[k]);
        out += "]}";
    }
    out += "],\n\"errors\": " + std::to_string(report.Errors) + ", \"warnings\": " +
           std::to_string(report.Warnings) + "}\n";
    std::cout << out;
}

void PrintText(const TCheckReport& report)
{
    std::string out;
    for (const TCheckFinding& f : report.Findings)
        out += f.File + ":" + std::to_string(f.Line) + ": " + SeverityName(f.Severity) + ": " + f.Text + "\n";
    for (const TCitySummary& c : report.Cities) {
        out += (c.City.empty() ? std::string("(empty city)") : c.City) + ": " + std::to_string(c.Ranges) + (c.Ranges == 1 ? " range" : " ranges") + " covering " +
               std::to_string(c.Numbers) + (c.Numbers == 1 ? " number" : " numbers") + "; operators: ";
        for (std::size_t k = 0; k < c.Operators.size(); ++k)
            out += (k ? ", " : "") + (c.Operators[k].empty() ? std::string("(none)") : c.Operators[k]);
        out += "\n";
    }
    std::cout << out;
}

int Check(const std::vector<std::string>& args)
{
    bool json = false, options = true;
    std::vector<std::string> paths;
    for (const auto& a : args) {
        if (options && (a == "--help" || a == "-h")) {
            std::cout << kCheckUsage;
            return kOk;
        }
        if (options && a == "--json")
            json = true;
        else if (options && a == "--")
            options = false;
        else if (options && a.size() > 1 && a[0] == '-')
            return Usage(kCheckUsage.c_str());
        else
            paths.push_back(a);
    }
    if (paths.empty())
        return Usage(kCheckUsage.c_str());
    const TCheckReport report = CheckCatalogue(paths);
    if (json)
        PrintJson(report);
    else
        PrintText(report);
    std::cout.flush();
    return report.ExitStatus();
}

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    if (argc < 2)
        return Usage(kMainUsage);
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kMainUsage;
        return kOk;
    }
    if (command == "encode")
        return Encode(args);
    if (command == "decode")
        return Decode(args);
    if (command == "list")
        return List(args);
    if (command == "convert")
        return Convert(args);
    if (command == "check")
        return Check(args);
    std::cerr << "kvd: unknown command '" << command << "'\n";
    return Usage(kMainUsage);
}
