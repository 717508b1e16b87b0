// The catalogue tool: the encoder's round trip through the program's own
// reader, and the kvd command line.

#include "CatalogueCheck.h"
#include "CatalogueEncoder.h"
#include "Scrambled.h"
#include "TestSupport.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::Catalogue;
using testsupport::ReadFile;
using testsupport::Record;
using testsupport::TempDir;

namespace {

// What the reader gives back for a plain text: CR LF line breaks, trimmed.
std::string Expected(const std::string& plain)
{
    TStringList list;
    std::string crlf;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == '\r' || plain[i] == '\n') {
            if (plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n')
                ++i;
            crlf += "\r\n";
        } else {
            crlf += plain[i];
        }
    }
    std::size_t b = 0, e = crlf.size();
    while (b < e && static_cast<unsigned char>(crlf[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(crlf[e - 1]) <= 32)
        --e;
    return crlf.substr(b, e - b);
}

// Writes the scrambled form and reads it back as the program does.
std::string RoundTrip(const TempDir& dir, const std::string& plain, std::string* scrambled = nullptr)
{
    const std::string out = EncodeCatalogueText(plain, kCatalogueKey);
    if (scrambled)
        *scrambled = out;
    TStringList list;
    EXPECT_EQ(LoadScrambledFile(list, dir.Write("rt.kvd", out), kCatalogueKey), 1);
    std::string text = list.Text();
    // The text form ends every line with CR LF; the last one is the reader's.
    if (text.size() >= 2)
        text.resize(text.size() - 2);
    return text;
}

std::vector<std::string> SourceFiles()
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KALVERO_SOURCE_DIR) +
                                                             "/tools/catalogue-sources"))
        if (e.path().extension() == ".xml")
            files.push_back(e.path().string());
    return files;
}

} // namespace

TEST(Encoder, RoundTripsPlainCatalogues)
{
    TempDir dir;
    std::vector<std::string> texts;
    for (const auto& f : SourceFiles())
        texts.push_back(ReadFile(f));
    ASSERT_GE(texts.size(), 3u);
    texts.push_back(Catalogue(Record("MTS", "913", "Омск", "1", "2")));
    texts.push_back("\r\n  <r a='1'>\r\x0Ax\ry\n\n<!-- a=b -->\xFF\x80 z</r>\n\t \n");
    texts.push_back("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<r>\xCE\xEC\xF1\xEA</r>");
    texts.push_back("<r>100% ^ 7 k %</r>");   // nothing the reader would replace
    texts.push_back("");
    for (const auto& plain : texts) {
        std::string scrambled;
        EXPECT_EQ(RoundTrip(dir, plain, &scrambled), Expected(plain)) << plain;
        EXPECT_EQ(scrambled.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << plain;
        EXPECT_EQ(scrambled.find("E12", 3), std::string::npos) << plain;
    }
}

TEST(Encoder, WritesCharacterReferencesWhereTheReaderWouldChangeTheText)
{
    TempDir dir;
    // "M9:" scrambles into "E12"; "%k" and "^7" are the reader's own codes.
    const std::string plain =
        "<r attr=\"M9: %k ^7\">\n"
        "  <e>M9:</e><e>MM9::</e><e>50%kg</e><e>^7</e><e>%%kk</e><e>^^77</e><e>a=b</e>\n"
        "</r>\n";
    const std::string back = RoundTrip(dir, plain);
    EXPECT_NE(back, Expected(plain));   // it had to write references

    auto texts = [](const std::string& xml) {
        TXMLDocument doc;
        doc.SetText(xml);
        doc.Activate();
        TXMLNode root = doc.DocumentElement();
        std::vector<std::string> out;
        for (int i = 0; i < root.ChildCount(); ++i)
            out.push_back(root.Child(i).Text());
        return out;
    };
    EXPECT_EQ(texts(back), texts(plain));
    EXPECT_EQ(texts(back), (std::vector<std::string>{"M9:", "MM9::", "50%kg", "^7", "%%kk", "^^77", "a=b"}));
    EXPECT_NE(back.find("attr=\"&#77;9: &#37;k &#94;7\""), std::string::npos) << back;
}

TEST(Encoder, RefusesWhereNoReferenceMayStand)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"%k in a comment", "<r><!-- 50%k --></r>"},
        {"^7 in a processing instruction", "<?pi ^7?><r/>"},
        {"E12 in an element name", "<M9:x xmlns:M9='u'/>"},
        {"M9: in CDATA", "<r><![CDATA[M9:]]></r>"},
        {"%k in the prolog", "%k<r/>"},
        {"a byte that scrambles into NUL, in a comment", "<r><!--\x08--></r>"},
        {"a byte that scrambles into LF, in a name", "<r\x12/>"},
        {"a NUL byte", std::string("<r>\0</r>", 8)},
    };
    for (const auto& [what, plain] : cases) {
        try {
            EncodeCatalogueText(plain, kCatalogueKey);
            ADD_FAILURE() << what;
        } catch (const EEncodeError& e) {
            EXPECT_NE(std::string(e.what()), "") << what;
        }
    }
    // The same bytes in character data are written as references.
    EXPECT_NO_THROW(EncodeCatalogueText("<r>\x08\x12\x15</r>", kCatalogueKey));
}

TEST(Encoder, DemoDataIsTheScrambledSources)
{
    for (const auto& src : SourceFiles()) {
        const std::string name = std::filesystem::path(src).stem().string();
        EXPECT_EQ(ReadFile(std::string(KALVERO_SOURCE_DIR) + "/Data/" + name + ".kvd"),
                  EncodeCatalogueText(ReadFile(src), kCatalogueKey))
            << name << ": rebuild Data/ with the demo-catalogue target";
    }
}

namespace {

struct RunResult {
    int status;
    std::string out, err;
};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

RunResult Kvd(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinFile = "")
{
    std::string cmd = Quote(KVD_PATH);
    for (const auto& a : args)
        cmd += " " + Quote(a);
    if (!stdinFile.empty())
        cmd += " < " + Quote(stdinFile);
    cmd += " > " + Quote(dir.File("stdout")) + " 2> " + Quote(dir.File("stderr"));
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(dir.File("stdout"));
    r.err = ReadFile(dir.File("stderr"));
    return r;
}

} // namespace

TEST(KvdTool, EncodeAndDecode)
{
    TempDir dir;
    const std::string plain = Catalogue(Record("MTS", "913", "Омск", "1", "2"));
    const std::string src = dir.Write("src.xml", plain);

    const RunResult fromFile = Kvd(dir, {"encode", src});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.out, EncodeCatalogueText(plain, kCatalogueKey));
    const RunResult fromStdin = Kvd(dir, {"encode"}, src);
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, fromFile.out);

    const std::string scrambled = dir.Write("x.kvd", fromFile.out);
    const RunResult decoded = Kvd(dir, {"decode", scrambled});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, Expected(plain) + "\r\n");
    EXPECT_EQ(Kvd(dir, {"decode", src}).out, Expected(plain) + "\r\n");   // plain is read as it is

    const RunResult refused = Kvd(dir, {"encode", dir.Write("bad.xml", "<r><!-- %k --></r>")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("line 1"), std::string::npos) << refused.err;

    EXPECT_EQ(Kvd(dir, {"encode", dir.File("missing.xml")}).status, 1);
    const RunResult unreadable = Kvd(dir, {"decode", dir.File("missing.kvd")});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err, "");
}

TEST(KvdTool, ListAndConvert)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    const std::string data = dir.File("data");
    dir.Write("data/a.kvd", EncodeCatalogueText(Catalogue(Record("MTS", "913", "Омск", "2000000", "2999999") +
                                                          Record("Bad", "9", "Омск", "x", "5")),
                                                kCatalogueKey));
    dir.Write("data/b.kvd", Catalogue(Record("", "9600", "Омск", "2500000", "2500000")));
    dir.Write("data/c.kvd", "<Root>\n<broken>\n</Root>\n");

    const RunResult list = Kvd(dir, {"list", data});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "MTS\t913\tОмск\t2999999\t2000000\n\t9600\tОмск\t2500000\t2500000\n");
    ASSERT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 2) << list.err;
    EXPECT_EQ(list.err.substr(0, list.err.find('\n')), "'x' is not a valid integer value");
    EXPECT_NE(list.err.find(" | Line: 3 | </Root>\n"), std::string::npos) << list.err;

    const RunResult conv = Kvd(dir, {"convert", data, "Омск", "2000000", "2500000", "5", "-3"});
    EXPECT_EQ(conv.status, 0);
    EXPECT_EQ(conv.out, "2000000\t9132000000\tMTS\tОмск\n"
                        "2500000\t9600500000\t\tОмск\n"
                        "5\tсоответствие не найдено\t\t\n"
                        "-3\tсоответствие не найдено\t\t\n");

    EXPECT_EQ(Kvd(dir, {"list", dir.File("none")}).status, 1);
    EXPECT_EQ(Kvd(dir, {"convert", dir.File("none"), "Омск", "1"}).status, 1);
    EXPECT_EQ(Kvd(dir, {"list", dir.Path()}).status, 0);   // no catalogue files: nothing, fine
}

TEST(KvdTool, UsageAndHelp)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> usageErrors = {
        {},
        {"frobnicate"},
        {"encode", "a", "b"},
        {"decode"},
        {"list"},
        {"list", "a", "b"},
        {"convert", "dir", "city"},
        {"convert", dir.Path(), "city", "12x"},
        {"check"},
        {"check", "--json"},
        {"check", "--frobnicate", dir.Path()},
    };
    for (const auto& args : usageErrors) {
        const RunResult r = Kvd(dir, args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err, "") << testing::PrintToString(args);
    }
    for (const std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"encode", "--help"}, {"decode", "--help"}, {"list", "--help"},
          {"convert", "--help"}, {"check", "--help"}}) {
        const RunResult r = Kvd(dir, args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.out.rfind("Usage: kvd", 0), 0u) << testing::PrintToString(args);
    }
}

TEST(KvdTool, CheckPrintsFindingsThenCitiesWithTheExitStatusOfTheWorst)
{
    TempDir dir;
    const std::string clean = dir.Write("clean.kvd", EncodeCatalogueText(Catalogue(Record("MTS", "913", "Омск", "2000000", "2999999")),
                                                                        kCatalogueKey));
    const std::string warned = dir.Write("warned.kvd", Catalogue(Record("", "960", "Тара", "3000000", "3000009")));
    const std::string broken = dir.Write("broken.kvd", EncodeCatalogueText(Catalogue(Record("MTS", "913", "Омск", "2000000", "2999999") +
                                                                                     Record("MTS", "913", "Омск", "5", "1")),
                                                                           kCatalogueKey));

    const RunResult ok = Kvd(dir, {"check", clean});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "Омск: 1 range covering 1000000 numbers; operators: MTS\n");

    const RunResult warnings = Kvd(dir, {"check", clean, warned});
    EXPECT_EQ(warnings.status, 1);
    EXPECT_EQ(warnings.out, warned + ":4: warning: Name (the operator) is empty\n"
                            "Омск: 1 range covering 1000000 numbers; operators: MTS\n"
                            "Тара: 1 range covering 10 numbers; operators: (none)\n");

    const RunResult errors = Kvd(dir, {"check", broken});
    EXPECT_EQ(errors.status, 2);
    EXPECT_EQ(errors.out.substr(0, errors.out.find('\n')),
              broken + ":5: error: LB 5 is greater than UB 1: the record never matches");
    // The line is the one `kvd decode` shows the record on.
    const RunResult decoded = Kvd(dir, {"decode", broken});
    std::vector<std::string> lines;
    for (std::size_t at = 0, br; (br = decoded.out.find("\r\n", at)) != std::string::npos; at = br + 2)
        lines.push_back(decoded.out.substr(at, br - at));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[4].find("<LB>5</LB>"), std::string::npos) << lines[4];

    const RunResult json = Kvd(dir, {"check", "--json", warned});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"findings\": [\n  {\"file\": \"" + warned +
                            "\", \"line\": 4, \"severity\": \"warning\", \"field\": \"Name\", \"text\": \"Name (the "
                            "operator) is empty\"}],\n"
                            "\"cities\": [\n  {\"city\": \"Тара\", \"ranges\": 1, \"numbers\": 10, \"operators\": [\"\"]}],\n"
                            "\"errors\": 0, \"warnings\": 1}\n");

    const RunResult help = Kvd(dir, {"check", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Conversion rule:\n" + std::string(kConversionRule)), std::string::npos);
}
