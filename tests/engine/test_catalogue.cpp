// Loading catalogue files: records, failure reports, the data directory.

#include "Catalogue.h"
#include "Scrambled.h"
#include "Session.h"
#include "TestSupport.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

using testsupport::Catalogue;
using testsupport::Lower;
using testsupport::Record;
using testsupport::TempDir;

namespace {

struct Loaded {
    std::vector<TPInterval> intervals;
    std::vector<std::string> reports;
};

Loaded LoadDirectory(const std::string& path)
{
    TSession session;
    TXMLDocument doc;
    Loaded out;
    session.LoadDataDirectory(path, doc, [&](const std::string& text) { out.reports.push_back(text); });
    for (const auto& iv : session.Intervals)
        out.intervals.push_back(*iv);
    return out;
}

Loaded LoadText(const std::string& text)
{
    TempDir dir;
    dir.Write("one.kvd", text);
    return LoadDirectory(dir.Path());
}

std::string Describe(const TPInterval& iv)
{
    return iv.Name + "|" + iv.FedPNum + "|" + iv.City + "|" + std::to_string(iv.LB) + "|" +
           std::to_string(iv.UB);
}

std::vector<std::string> Describe(const std::vector<TPInterval>& intervals)
{
    std::vector<std::string> out;
    for (const auto& iv : intervals)
        out.push_back(Describe(iv));
    return out;
}

} // namespace

TEST(StrToInt, Spellings)
{
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"2100000", true, 2100000},
        {"-7", true, -7},
        {"+5", true, 5},
        {" 12\t", true, 12},
        {"0012", true, 12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"١٢", false, 0},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } else {
            try {
                StrToInt(c.text);
                ADD_FAILURE() << c.text;
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
            }
        }
    }
}

TEST(ReadInterval, FieldsAndFailures)
{
    struct Case {
        const char* what;
        std::string record;
        int result;
        std::string fields;   // Name|FedPNum|City|LB|UB after reading
        std::string report;
    };
    const std::vector<Case> cases = {
        {"whole record, any order, extra children ignored",
         "<P><UB>20</UB><Extra>x</Extra><City>Омск</City><LB>10</LB><FedPNum>913</FedPNum><Name>MTS</Name></P>",
         0, "MTS|913|Омск|10|20", ""},
        {"no City", "<P><Name>MTS</Name><FedPNum>9</FedPNum><UB>2</UB><LB>1</LB></P>", 0, "MTS|9||1|2", ""},
        {"UB missing", "<P><Name>N</Name><FedPNum>9</FedPNum><City>C</City><LB>1</LB></P>", -1,
         "N|9|C|0|0", "'' is not a valid integer value"},
        {"LB not a number", "<P><Name>N</Name><FedPNum>9</FedPNum><City>C</City><UB>5</UB><LB>x1</LB></P>",
         -1, "N|9|C|0|5", "'x1' is not a valid integer value"},
        {"LB empty", "<P><Name>N</Name><City>C</City><UB>5</UB><LB/></P>", -1, "N||C|0|5",
         "'' is not a valid integer value"},
        {"Name holds an element", "<P><Name><b>N</b></Name><City>C</City><UB>5</UB><LB>1</LB></P>", -1,
         "|||0|0", "Element does not contain a single text node"},
        {"City holds text and a comment", "<P><Name>N</Name><City>C<!--x--></City><UB>5</UB><LB>1</LB></P>",
         -1, "N|||0|0", "Element does not contain a single text node"},
    };
    for (const auto& c : cases) {
        TXMLDocument doc;
        doc.SetText("<r>" + c.record + "</r>");
        doc.Activate();
        TPInterval iv;
        std::vector<std::string> reports;
        const int result = ReadInterval(iv, doc.DocumentElement().Child(0),
                                        [&](const std::string& t) { reports.push_back(t); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Describe(iv), c.fields) << c.what;
        if (c.report.empty())
            EXPECT_TRUE(reports.empty()) << c.what;
        else
            EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.what;
    }
}

TEST(LoadCatalogue, BadRecordsAreReportedInOrderAndLeftOut)
{
    const Loaded loaded = LoadText(Catalogue(
        Record("A", "913", "C", "1", "10") +
        Record("B", "913", "C", "x", "10") +
        "<!-- a comment is a record too -->\n" +
        Record("D", "913", "C", "20", "30") +
        "stray text\n" +
        Record("E", "913", "C", "40", "") +
        "<P><Name><i/></Name></P>\n" +
        Record("F", "913", "C", "50", "60")));
    EXPECT_EQ(Describe(loaded.intervals),
              (std::vector<std::string>{"A|913|C|1|10", "D|913|C|20|30", "F|913|C|50|60"}));
    ASSERT_EQ(loaded.reports.size(), 5u);
    EXPECT_EQ(loaded.reports[0], "'x' is not a valid integer value");
    EXPECT_FALSE(loaded.reports[1].empty());   // the comment
    EXPECT_FALSE(loaded.reports[2].empty());   // the text
    EXPECT_EQ(loaded.reports[3], "'' is not a valid integer value");
    EXPECT_EQ(loaded.reports[4], "Element does not contain a single text node");
}

TEST(LoadCatalogue, BrokenRecordDoesNotOverrideAGoodOne)
{
    // Read as far as it goes, the second record would cover 0..3000000 and win.
    TempDir dir;
    dir.Write("a.kvd", Catalogue(Record("MTS", "913", "Омск", "2000000", "2999999") +
                                 Record("Beeline", "960", "Омск", "2x", "3000000")));
    TSession session;
    TXMLDocument doc;
    std::vector<std::string> reports;
    session.LoadDataDirectory(dir.Path(), doc, [&](const std::string& t) { reports.push_back(t); });
    EXPECT_EQ(reports, std::vector<std::string>{"'2x' is not a valid integer value"});
    for (const std::int32_t n : {2000000, 2500000}) {
        TPhone phone(n);
        phone.Checked = true;
        EXPECT_EQ(session.ConvertPhone(phone, "Омск"), 1);
        EXPECT_EQ(phone.Operator, "MTS");
        EXPECT_EQ(phone.Federal, "913" + std::to_string(n));
    }
    TPhone low(5);
    low.Checked = true;
    EXPECT_EQ(session.ConvertPhone(low, "Омск"), 0);
}

TEST(LoadCatalogue, DocumentShapes)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> intervals;
        std::size_t reports;
    };
    const std::vector<Case> cases = {
        {"no Providers", "<Root><Other/></Root>", {}, 0},
        {"empty Providers", "<Root><Providers/></Root>", {}, 0},
        {"first Providers only, any root name, any record name",
         "<Anything><x/><Providers><Q><Name>N</Name><City>C</City><UB>2</UB><LB>1</LB></Q></Providers>"
         "<Providers>" + Record("M", "9", "C", "3", "4") + "</Providers></Anything>",
         {"N||C|1|2"}, 0},
        {"Providers below the top level is not it",
         "<Root><a><Providers>" + Record("M", "9", "C", "3", "4") + "</Providers></a></Root>", {}, 0},
        {"CDATA and blanks around the bounds",
         "<Root><Providers><P><Name><![CDATA[A&B]]></Name><City>C</City><UB> 7 </UB><LB>-3</LB></P>"
         "</Providers></Root>",
         {"A&B||C|-3|7"}, 0},
        {"not well-formed", "<Root><Providers></Root>", {}, 1},
        {"not well-formed after good and bad records: only the parser's report",
         "<Root><Providers>" + Record("M", "9", "C", "3", "4") + Record("M", "9", "C", "x", "4") + "</Providers>",
         {}, 1},
        {"everything outside the first Providers is read past",
         "<Root><Providers/><Providers>" + Record("M", "9", "C", "3", "4") + "</Providers><Big>" +
             std::string(100000, 'x') + "</Big><Providers>" + Record("N", "9", "C", "5", "6") + "</Providers></Root>",
         {}, 0},
        {"empty file", "", {}, 1},
    };
    for (const auto& c : cases) {
        const Loaded loaded = LoadText(c.text);
        EXPECT_EQ(Describe(loaded.intervals), c.intervals) << c.what;
        EXPECT_EQ(loaded.reports.size(), c.reports) << c.what;
    }
}

TEST(LoadCatalogue, ScrambledAndPlainFilesInBothEncodingsLoadAlike)
{
    const std::string utf8 = Catalogue(Record("MTS", "913", "Омск", "1", "2"));
    std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<R><Providers>" +
                         Record("MTS", "913", "\xCE\xEC\xF1\xEA", "1", "2") + "</Providers></R>";
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n')
            crlf += "%k";
        else if (c == '=')
            crlf += "^7";
        else
            crlf += c;
    }
    for (const std::string& text : {utf8, cp1251, "E12" + Lower(crlf)}) {
        const Loaded loaded = LoadText(text);
        EXPECT_TRUE(loaded.reports.empty()) << text;
        EXPECT_EQ(Describe(loaded.intervals), std::vector<std::string>{"MTS|913|Омск|1|2"}) << text;
    }
}

TEST(LoadCatalogue, ParseFailureIsOneReportWithTheLine)
{
    TempDir dir;
    dir.Write("bad.kvd", "<Root>\n<Providers>\n<P><Name>MTS</Name></Q>\n</Providers>\n</Root>\n");
    const Loaded loaded = LoadDirectory(dir.Path());
    EXPECT_TRUE(loaded.intervals.empty());
    ASSERT_EQ(loaded.reports.size(), 1u);
    const std::string& r = loaded.reports[0];
    EXPECT_EQ(r.substr(r.find("\r\n")), "\r\nLine: 3\r\n<P><Name>MTS</Name></Q>") << r;
}

TEST(LoadDataDirectory, WhichFilesInWhichOrder)
{
    TempDir dir;
    auto one = [](const std::string& name) { return Catalogue(Record(name, "9", "C", "1", "9")); };
    dir.Write("b.kvd", one("b"));
    dir.Write("a.kvd", one("a"));
    dir.Write("c.KVD", one("upper case extension: found, but no lower-case .kvd in the name"));
    dir.Write("d.Kvd", one("mixed case"));
    dir.Write("e.kvd.KVD", one("e"));   // ends in .KVD and contains .kvd
    dir.Write("f.kvdx", one("not matched by the pattern"));
    dir.Write(".hidden.kvd", one("hidden"));
    dir.Write("notes.txt", "not a catalogue");
    std::filesystem::create_directory(dir.File("folder.kvd"));

    const Loaded loaded = LoadDirectory(dir.Path());
    std::vector<std::string> names;
    for (const auto& iv : loaded.intervals)
        names.push_back(iv.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"hidden", "a", "b", "e"}));
    ASSERT_EQ(loaded.reports.size(), 1u);   // the folder, as an unreadable file
    EXPECT_EQ(loaded.reports[0].substr(loaded.reports[0].find("\r\n")), "\r\nLine: 1\r\nError");
}

TEST(LoadDataDirectory, MissingOrEmptyDirectoryIsAnEmptyCatalogue)
{
    TempDir dir;
    for (const std::string& path : {dir.Path() + "none/", dir.Path(), std::string(dir.Path()).erase(dir.Path().size() - 1)}) {
        const Loaded loaded = LoadDirectory(path);
        EXPECT_TRUE(loaded.intervals.empty()) << path;
        EXPECT_TRUE(loaded.reports.empty()) << path;
    }
}

TEST(LoadDataDirectory, LaterFileWinsTheSameRange)
{
    TempDir dir;
    dir.Write("1.kvd", Catalogue(Record("first", "913", "C", "100", "200")));
    dir.Write("2.kvd", Catalogue(Record("second", "923", "C", "100", "200")));
    TSession session;
    TXMLDocument doc;
    session.LoadDataDirectory(dir.Path(), doc, {});
    ASSERT_EQ(session.Intervals.size(), 2u);
    TPhone phone(150);
    phone.Checked = true;
    EXPECT_EQ(session.ConvertPhone(phone, "C"), 1);
    EXPECT_EQ(phone.Operator, "second");

    // Loading more afterwards is seen by the next conversion.
    dir.Write("3.kvd", Catalogue(Record("third", "950", "C", "150", "150")));
    session.LoadCatalogueFile(dir.File("3.kvd"), doc, {});
    session.ConvertPhone(phone, "C");
    EXPECT_EQ(phone.Operator, "third");
}

TEST(LoadDataDirectory, DemoCatalogueLoadsCleanly)
{
    const Loaded loaded = LoadDirectory(std::string(KALVERO_SOURCE_DIR) + "/Data/");
    EXPECT_TRUE(loaded.reports.empty());
    std::set<std::string> cities, operators;
    for (const auto& iv : loaded.intervals) {
        cities.insert(iv.City);
        operators.insert(iv.Name);
    }
    EXPECT_GE(cities.size(), 6u);
    EXPECT_EQ(operators, (std::set<std::string>{"BWC", "Beeline", "MTS", "Megafon"}));
}

TEST(LoadDataDirectory, WhatIsNoRegularFileOrTooLargeIsUnreadableAndNeverWaitedOn)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO nobody writes into", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a symlink to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a regular file past the cap",
         [](const std::string& path) {
             // Sparse: takes no disk space.
             std::ofstream(path, std::ios::binary) << Catalogue(Record("M", "913", "C", "1", "2"));
             std::filesystem::resize_file(path, kMaxCatalogueFileBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("good.kvd", Catalogue(Record("M", "913", "C", "1", "2")));
        c.make(dir.File("odd.kvd"));
        const Loaded loaded = LoadDirectory(dir.Path());
        EXPECT_EQ(Describe(loaded.intervals), std::vector<std::string>{"M|913|C|1|2"}) << c.what;
        ASSERT_EQ(loaded.reports.size(), 1u) << c.what;
        EXPECT_EQ(loaded.reports[0].substr(loaded.reports[0].find("\r\n")), "\r\nLine: 1\r\nError") << c.what;

        TStringList list;
        EXPECT_EQ(LoadScrambledFile(list, dir.File("odd.kvd"), kCatalogueKey), -1) << c.what;
        EXPECT_EQ(list.Lines, std::vector<std::string>{"Error"}) << c.what;
    }
}

TEST(LoadCatalogue, ReadingWhileParsingGivesWhatTheWholeTreeGives)
{
    // The loader reads records as the parser goes; reading them from the
    // whole tree must give the same records and the same reports.
    const std::string rec = Record("M", "9", "C", "3", "4");
    const std::vector<std::string> documents = {
        Catalogue(rec + "<!-- c -->" + rec + "text" + rec + "<![CDATA[x]]>" + rec + "<?pi x?>\n" + rec),
        "<!DOCTYPE R [<!ENTITY e 'v'>]><R><Providers>" + rec + "&e;" + rec + "  \n\t " + rec + "</Providers></R>",
        "<R><Providers>  <P a='1'><Name>  </Name><City>C</City><UB>2</UB><LB>1</LB></P>  x  <P/>\n</Providers></R>",
        "<R><Providers><P><Name>N</Name><UB>2</UB><LB>1</LB><Name>second</Name></P></Providers>"
        "<Providers>" + rec + "</Providers></R>",
        "<R><Other><Providers>" + rec + "</Providers></Other><Providers>" + rec + rec + "</Providers></R>",
        "<n:R xmlns:n='u'><n:Providers>" + rec + "</n:Providers><Providers>" + rec + "</Providers></n:R>",
        "<R><Providers><P><Name>a<b/>c</Name></P>" + rec + "</Providers></R>",
    };
    for (const auto& text : documents) {
        TempDir dir;
        const std::string file = dir.Write("a.kvd", text);
        TXMLDocument doc;

        TSession streamed;
        std::vector<std::string> streamedReports;
        streamed.LoadCatalogueFile(file, doc, [&](const std::string& t) { streamedReports.push_back(t); });

        TSession whole;
        std::vector<std::string> wholeReports;
        doc.SetText(text);
        doc.Activate();
        whole.LoadProviders(doc.DocumentElement().ChildByName("Providers"),
                            [&](const std::string& t) { wholeReports.push_back(t); });

        std::vector<TPInterval> a, b;
        for (const auto& iv : streamed.Intervals)
            a.push_back(*iv);
        for (const auto& iv : whole.Intervals)
            b.push_back(*iv);
        EXPECT_EQ(Describe(a), Describe(b)) << text;
        EXPECT_EQ(streamedReports, wholeReports) << text;
    }
}
