// kvd: writes, reads and checks catalogue files with the program's own reader.

#include "Catalogue.h"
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

// A report may span lines; on the terminal it is one.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += " | ";
        } else {
            out += text[i];
        }
    }
    return out;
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
    std::cerr << "kvd: unknown command '" << command << "'\n";
    return Usage(kMainUsage);
}
