// The catalogue checker: one small broken catalogue per mistake, each with
// the exact findings expected, and the summary of the cities.

#include "CatalogueCheck.h"
#include "Scrambled.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::Catalogue;
using testsupport::Record;
using testsupport::TempDir;

namespace {

// "LINE: severity: field: text", the file left out.
std::vector<std::string> Findings(const TCheckReport& report)
{
    std::vector<std::string> out;
    for (const auto& f : report.Findings)
        out.push_back(std::to_string(f.Line) + ": " + (f.Severity == TSeverity::Error ? "error" : "warning") + ": " +
                      f.Field + ": " + f.Text);
    return out;
}

TCheckReport CheckText(const TempDir& dir, const std::string& text)
{
    return CheckCatalogue({dir.Write("c.kvd", text)});
}

const std::string kGood = Record("MTS", "913", "Омск", "2000000", "2999999");   // line 4 when first

} // namespace

TEST(CheckCatalogue, EachMistakeInACatalogueOfItsOwn)
{
    struct Case {
        const char* defect;
        std::string text;
        std::vector<std::string> findings;
    };
    const std::string cp1251Decl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    const std::vector<Case> cases = {
        {"Clean", Catalogue(kGood + Record("Beeline", "960", "Омск", "3000000", "3999999")), {}},
        {"LbGreaterThanUb", Catalogue(Record("MTS", "913", "Омск", "2999999", "2000000")),
         {"4: error: LB: LB 2999999 is greater than UB 2000000: the record never matches"}},
        {"NegativeBound", Catalogue(Record("MTS", "913", "Омск", "-1", "2999999")),
         {"4: error: LB: LB -1 is negative"}},
        {"FedPNumNotDigits", Catalogue(Record("MTS", "abc", "Омск", "2000000", "2999999")),
         {"4: error: FedPNum: FedPNum 'abc' holds something other than digits"}},
        {"FedPNumEmpty", Catalogue(Record("MTS", "", "Омск", "2000000", "2999999")),
         {"4: error: FedPNum: FedPNum is empty: numbers convert to themselves"}},
        {"FedPNumThirteenDigits", Catalogue(Record("MTS", "9131234567890", "Омск", "2000000", "2999999")),
         {"4: error: FedPNum: FedPNum '9131234567890' has 13 digits: every number converts to this same text, "
          "never to a 10-digit federal number"}},
        {"RangeTooShortForPrefix", Catalogue(Record("MTS", "913", "Омск", "100000", "999999")),
         {"4: error: UB: with FedPNum '913' a number needs 7 digits to convert to a 10-digit federal number, and "
          "even UB 999999 has only 6"}},
        {"UbNotAnInteger", Catalogue(kGood + Record("MTS", "913", "Омск", "3000000", "12x4")),
         {"5: error: UB: '12x4' is not a valid integer value (the program reports this and leaves the record out)"}},
        {"ElementWithTwoTexts",
         Catalogue("<P><Name>MTS<!--x-->!</Name><FedPNum>913</FedPNum><City>Омск</City><UB>1</UB><LB>1</LB></P>\n"),
         {"4: error: Name: Element does not contain a single text node (the program reports this and leaves the "
          "record out)"}},
        {"CommentAmongRecords", Catalogue(kGood + "<!-- not a record -->\n"),
         {"5: error: : Cannot look up \"Name\": the node '#comment' is not an element (the program reports this "
          "and leaves the record out)"}},
        {"NotWellFormed", "<Root>\n<Providers>\n" + kGood + "<P></Q>\n</Providers>\n</Root>\n",
         {"4: error: : Opening and ending tag mismatch: P line 4 and Q | Line: 4 | <P></Q> (the program reports "
          "this and loads nothing of the file)"}},
        {"OverlapWithDifferentResult",
         Catalogue(kGood + Record("Beeline", "960", "Омск", "2500000", "3500000")),
         {"5: warning: : city 'Омск': range 2500000..3500000 (Beeline, 960) overlaps range 2000000..2999999 "
          "(MTS, 913) at FILE:4 with a different result; on 2500000..2999999 the record at FILE:5 wins, being "
          "loaded later"}},
        {"OverlapLaterRecordLowerInRange",
         Catalogue(Record("Beeline", "960", "Омск", "2500000", "3500000") + kGood),
         {"4: warning: : city 'Омск': range 2500000..3500000 (Beeline, 960) overlaps range 2000000..2999999 "
          "(MTS, 913) at FILE:5 with a different result; on 2500000..2999999 the record at FILE:5 wins, being "
          "loaded later"}},
        {"OverlapWithTheSameResultIsFine",
         Catalogue(kGood + Record("MTS", "913", "Омск", "2500000", "3500000")), {}},
        {"ExactDuplicate", Catalogue(kGood + kGood), {"5: warning: : exact duplicate of the record at FILE:4"}},
        {"CityDiffersInCaseOrBlanks",
         Catalogue(kGood + Record("MTS", "913", " оМСК ", "5000000", "5999999")),
         {"5: warning: City: city ' оМСК ' differs from 'Омск' at FILE:4 only in letter case or blanks: the city "
          "list shows them as one, but a conversion matches only the exact spelling"}},
        {"EmptyCityAndOperator", Catalogue(Record("", "913", "", "2000000", "2999999")),
         {"4: warning: City: City is empty: no city chosen in the program matches it",
          "4: warning: Name: Name (the operator) is empty"}},
        {"DeclaredCp1251ButUtf8",
         cp1251Decl + "<Root>\n<Providers>\n" + kGood + "</Providers>\n</Root>\n",
         {"1: warning: : declared windows-1251 but the text is UTF-8: its Cyrillic letters load as pairs of other "
          "letters, so city names match nothing"}},
        {"DeclaredUtf8ButCp1251",
         Catalogue(Record("MTS", "913", "\xCE\xEC\xF1\xEA", "2000000", "2999999")),
         {"1: warning: : declared utf-8 but the text is not UTF-8; if it is windows-1251, declare <?xml "
          "version=\"1.0\" encoding=\"windows-1251\"?>",
          "4: error: : Input is not proper UTF-8, indicate encoding ! | Bytes: 0xCE 0xEC 0xF1 0xEA | Line: 4 | "
          "<P><Name>MTS</Name><FedPNum>913</FedPNum (the program reports this and loads nothing of the file)"}},
        {"Cp1251DeclaredAndWritten",
         cp1251Decl + "<Root><Providers>" + Record("MTS", "913", "\xCE\xEC\xF1\xEA", "2000000", "2999999") +
             "</Providers></Root>",
         {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir.Write("c.kvd", c.text);
        std::vector<std::string> expected;
        for (std::string f : c.findings) {
            for (std::size_t at; (at = f.find("FILE")) != std::string::npos;)
                f.replace(at, 4, file);
            expected.push_back(f);
        }
        const TCheckReport report = CheckCatalogue({file});
        EXPECT_EQ(Findings(report), expected) << c.defect;
        for (const auto& f : report.Findings)
            EXPECT_EQ(f.File, file) << c.defect;
        EXPECT_EQ(report.ExitStatus(), report.Errors ? 2 : report.Warnings ? 1 : 0) << c.defect;
    }
}

TEST(CheckCatalogue, LinesAreThoseOfTheDecodedTextOfAScrambledFile)
{
    TempDir dir;
    // Scrambled by hand: "%k" for each line break, "^7" for "=", bytes lowered.
    std::string plain = Catalogue("\n\n" + kGood + Record("MTS", "913", "Омск", "3000000", "3x"));
    std::string body;
    for (const char c : plain)
        body += c == '\n' ? std::string("%k") : c == '=' ? std::string("^7") : std::string(1, c);
    const int shift = ShiftFromKey(kCatalogueKey);
    const TCheckReport report = CheckCatalogue({dir.Write("s.kvd", "E12" + testsupport::Lower(body, shift))});
    ASSERT_EQ(report.Findings.size(), 1u);
    EXPECT_EQ(report.Findings[0].Line, 7);
    TStringList decoded;
    ASSERT_EQ(LoadScrambledFile(decoded, dir.File("s.kvd"), kCatalogueKey), 1);
    EXPECT_NE(decoded.Lines.at(6).find("<UB>3x</UB>"), std::string::npos);
}

TEST(CheckCatalogue, FilesAndFoldersInLoadOrder)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    std::filesystem::create_directory(dir.File("empty"));
    const std::string a = dir.Write("data/a.kvd", Catalogue(kGood));
    const std::string b = dir.Write("data/b.kvd", Catalogue(Record("Beeline", "960", "Омск", "2500000", "2500000")));
    const std::string upper = dir.Write("data/c.KVD", Catalogue(kGood));
    ASSERT_EQ(::mkfifo(dir.File("data/d.kvd").c_str(), 0600), 0);
    const TCheckReport report = CheckCatalogue({dir.File("data"), dir.File("empty"), dir.File("none.kvd")});
    struct Expected {
        std::string file;
        int line;
        TSeverity severity;
        std::string keyword;
    };
    const std::vector<Expected> expected = {
        {upper, 0, TSeverity::Warning, "not loaded"},
        {b, 4, TSeverity::Warning, "the record at " + b + ":4 wins"},
        {dir.File("data/d.kvd"), 0, TSeverity::Error, "cannot be read"},
        {dir.File("empty"), 0, TSeverity::Warning, "no catalogue file"},
        {dir.File("none.kvd"), 0, TSeverity::Error, "no such file"},
    };
    ASSERT_EQ(report.Findings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TCheckFinding& f = report.Findings[i];
        EXPECT_EQ(f.File, expected[i].file) << i;
        EXPECT_EQ(f.Line, expected[i].line) << i;
        EXPECT_EQ(f.Severity, expected[i].severity) << i;
        EXPECT_NE(f.Text.find(expected[i].keyword), std::string::npos) << f.Text;
    }
    EXPECT_NE(report.Findings[1].Text.find(a + ":4"), std::string::npos) << report.Findings[1].Text;
    EXPECT_EQ(report.ExitStatus(), 2);
}

TEST(CheckCatalogue, SummaryPerCity)
{
    TempDir dir;
    const TCheckReport report = CheckText(
        dir, Catalogue(kGood + Record("Beeline", "960", "Омск", "2500000", "3499999") +
                       Record("MTS", "913", "Омск", "9", "1") + Record("BWC", "38", "Тара", "10000000", "10000000")));
    ASSERT_EQ(report.Cities.size(), 2u);
    EXPECT_EQ(report.Cities[0].City, "Омск");
    EXPECT_EQ(report.Cities[0].Ranges, 3u);
    EXPECT_EQ(report.Cities[0].Numbers, 1500000u);
    EXPECT_EQ(report.Cities[0].Operators, (std::vector<std::string>{"Beeline", "MTS"}));
    EXPECT_EQ(report.Cities[1].City, "Тара");
    EXPECT_EQ(report.Cities[1].Numbers, 1u);
}
