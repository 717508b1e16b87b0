// kalvero-batch, run as a program against workbooks made by xlwt/openpyxl and
// the demo catalogue.

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "Books.h"
#include "Session.h"
#include "Workbook.h"
#include "xlsx/Xlsx.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Batch : public ::testing::Test {
protected:
    // prefix: shell commands run before the program (limits, traps).
    Outcome RunBatch(const std::string& args, const std::string& prefix = {})
    {
        Outcome o;
        const std::string errFile = dir.File("stderr.txt");
        int raw = 0;
        o.out = books::Run("cd " + books::Quote(dir.Path().string()) + " && " + prefix + books::Quote(KALVERO_BATCH) + " " +
                               args + " 2>" + books::Quote(errFile),
                           &raw);
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.err = books::ReadAll(errFile);
        return o;
    }

    // Sheet "Заголовок" first, the numbers on the second sheet in column B
    // under a heading: two in Omsk's ranges, one in none.
    std::string Input(const std::string& name)
    {
        const std::string file = dir.File(name);
        books::Make(file, R"([{"name": "Заголовок", "cells": [[0,0,"Список"]]},
            {"name": "Номера", "cells": [[0,1,"Телефон"], [1,1,5100001], [2,1,"5150002"], [3,1,5300000]]}])");
        return file;
    }

    std::string Data() const { return books::Quote(std::string(KALVERO_SOURCE_DIR) + "/Data"); }

    books::TempDir dir;
};

TEST_F(Batch, ImportsConvertsAndSavesUnderTheSaveNameRule)
{
    for (const char* input : {"in.xls", "in.xlsx"}) {
        Input(input);
        const auto o = RunBatch(std::string("--city Омск --input ") + input +
                                " --output result --sheet 2 --column 2 --skip 1 --data " + Data());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "loaded 3\nconverted 2\nsaved 3 result.xls\n");
        EXPECT_EQ(o.err, "");
        const auto seen = books::Dump(dir.File("result.xls"));
        ASSERT_EQ(seen.cells.size(), 1u);
        EXPECT_EQ(seen.cells[0], (std::map<std::pair<int, int>, std::string>{
                                     {{0, 0}, "s:5100001"}, {{0, 1}, "s:89135100001"},
                                     {{1, 0}, "s:5150002"}, {{1, 1}, "s:89605150002"},
                                     {{2, 0}, "s:5300000"}, {{2, 1}, std::string("s:") + kNoMatchText}}));
        std::filesystem::remove(dir.File("result.xls"));
    }
}

TEST_F(Batch, ReadsAndWritesOdsAndCsvByTheNamesExtension)
{
    std::ofstream(dir.File("in.csv"), std::ios::binary) << "x;Телефон\r\n;5100001\r\n;5150002\r\n;5300000\r\n";
    auto o = RunBatch("--city Омск --input in.csv --output result.ods --column 2 --skip 1 --data " + Data());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "loaded 3\nconverted 2\nsaved 3 result.ods\n");
    o = RunBatch("--city Омск --input result.ods --output result.csv --data " + Data());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "loaded 3\nconverted 2\nsaved 3 result.csv\n");
    EXPECT_EQ(books::ReadAll(dir.File("result.csv")), std::string("\xEF\xBB\xBF") +
                                                          "5100001;89135100001\r\n5150002;89605150002\r\n"
                                                          "5300000;" + kNoMatchText + "\r\n");
}

TEST_F(Batch, UnknownFormatsAreNamedWithTheOnesItKnows)
{
    std::ofstream(dir.File("in.txt")) << "1;2\n";
    Input("in.xls");
    auto o = RunBatch("--city Омск --input in.xls --output out.txt --data " + Data());
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("unknown format \".txt\"; kalvero-batch knows .xls, .xlsx, .ods and .csv"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
    o = RunBatch("--city Омск --input in.txt --output out.csv --data " + Data());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(".csv"), std::string::npos) << o.err;
}

// Every message is one line of our own: no raw line breaks, no library lines.
void ExpectOwnLines(const std::string& err, const std::string& context)
{
    EXPECT_EQ(err.find('\r'), std::string::npos) << context;
    EXPECT_EQ(err.find("[ERROR]"), std::string::npos) << context << "\n" << err;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("kalvero-batch: ", 0), 0u) << context << "\n" << err;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST_F(Batch, FailuresEndWithStatusOneAndWriteNothing)
{
    Input("in.xls");
    std::ofstream(dir.File("junk.xls")) << "not a workbook";
    std::filesystem::create_directory(dir.File("empty-data"));
    std::filesystem::create_directory(dir.File("broken-data"));
    std::ofstream(dir.File("broken-data/bad.kvd")) << "<Root>\r\n<Providers>\r\n<unclosed>\r\n";
    std::filesystem::create_directory(dir.File("half-data"));
    std::filesystem::copy_file(std::string(KALVERO_SOURCE_DIR) + "/Data/omsk.kvd", dir.File("half-data/omsk.kvd"));
    std::ofstream(dir.File("half-data/tomsk.kvd")) << "<Root><Providers><P><UB>x</UB></P></Providers></Root>";
    std::ofstream(dir.File("a-file")) << "";
    // A good result from an earlier run must survive every failed run.
    std::ofstream(dir.File("out.xls")) << "earlier result";
    const std::string data = " --data " + Data();
    const std::string run = "--city Омск --input in.xls --output out --sheet 2 --column 2";
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"--city Омск --input junk.xls --output out" + data, "not a workbook"},
        {"--city Омск --input missing.xls --output out" + data, "missing.xls"},
        {"--city Омск --input in.xls --output out --sheet 3" + data, "no sheet 3"},
        {"--city Атлантида --input in.xls --output out" + data, "no city \"Атлантида\"; it has: Бердск, Новосибирск, Омск, Северск, Тара, Томск"},
        {run + " --data no-such-folder", "\"no-such-folder\" does not exist"},
        {run + " --data a-file", "is not a folder"},
        {run + " --data empty-data", "no catalogue records in \"empty-data\""},
        {run + " --data broken-data", "1 failure"},
        {run + " --data half-data", "1 failure"},
    };
    for (const auto& c : cases) {
        const auto o = RunBatch(c.args);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << "\n" << o.err;
        EXPECT_EQ(o.out.find("saved"), std::string::npos) << c.args;
        ExpectOwnLines(o.err, c.args);
        EXPECT_EQ(books::ReadAll(dir.File("out.xls")), "earlier result") << c.args;
    }
    if (geteuid() != 0) {
        // The superuser reads any folder.
        std::filesystem::create_directory(dir.File("locked-data"));
        std::filesystem::permissions(dir.File("locked-data"), std::filesystem::perms::none);
        const auto o = RunBatch(run + " --data locked-data");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("cannot read the catalogue folder \"locked-data\": Permission denied"), std::string::npos)
            << o.err;
        EXPECT_EQ(books::ReadAll(dir.File("out.xls")), "earlier result");
        std::filesystem::permissions(dir.File("locked-data"), std::filesystem::perms::owner_all);
    }
    // The parser's report keeps its parts on one line.
    const auto broken = RunBatch(run + " --data broken-data");
    EXPECT_NE(broken.err.find(" | Line: "), std::string::npos) << broken.err;
}

TEST_F(Batch, AnOutputThatCannotBeWrittenIsOneMessageWithTheSystemsReason)
{
    Input("in.xls");
    const std::string run = "--city Омск --input in.xls --sheet 2 --column 2 --data " + Data();
    const struct {
        std::string output;
        std::string prefix;   // shell commands run before the program
        const char* reason;
    } cases[] = {
        {"no-such-folder/out", "", "No such file or directory"},
        {"big.xlsx", "trap '' XFSZ; ulimit -f 2; ", "File too large"},
        {"big.xls", "trap '' XFSZ; ulimit -f 2; ", "File too large"},
    };
    for (const auto& c : cases) {
        const auto o = RunBatch(run + " --output " + c.output, c.prefix);
        EXPECT_EQ(o.status, 1) << c.output;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.output << "\n" << o.err;
        EXPECT_EQ(Count(o.err, "cannot write"), 1u) << o.err;
        EXPECT_EQ(Count(o.err, "\n"), 1u) << o.err;
        ExpectOwnLines(o.err, c.output);
        EXPECT_EQ(o.out.find("saved"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("big.xlsx")));
}

TEST_F(Batch, ValuesBelowTheLastRowReadAreAWarning)
{
    xl::Workbook book;
    book.sheets.push_back(xl::Sheet{"Номера", {}});
    for (std::int32_t row = 0; row < 5012; ++row)
        book.sheets[0].cells[{row, 0}].value = xl::Value::Number(5100000 + row);
    xl::xlsx::Write(book, dir.File("long.xlsx"));
    const auto o = RunBatch("--city Омск --input long.xlsx --output out.xlsx --data " + Data());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "loaded 5000\nconverted 5000\nsaved 5000 out.xlsx\n");
    EXPECT_EQ(o.err, "kalvero-batch: warning: 12 values below row 5000 were not loaded\n");
}

TEST_F(Batch, UsageErrors)
{
    Input("in.xls");
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--input in.xls --output out", "--city"},
        {"--city Омск --input in.xls", "--output"},
        {"--city Омск --input in.xls --output out --sheet x", "--sheet"},
        {"--city Омск --input in.xls --output out --sheet 0", "--sheet"},
        {"--city Омск --input in.xls --output out --column 13", "--column"},
        {"--city Омск --input in.xls --output out --skip -1", "--skip"},
        {"--city Омск --input in.xls --output out --colour red", "--colour"},
        {"--city Омск --input in.xls --output out --skip", "--skip"},
    };
    for (const auto& c : cases) {
        const auto o = RunBatch(c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << "\n" << o.err;
        EXPECT_EQ(o.out.find("saved"), std::string::npos) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.xls")));
}

// --sheet counts worksheets only, as Excel's Worksheets does: a chart sheet
// in front of the numbers is not sheet 1.
TEST_F(Batch, SheetCountsWorksheetsOnly)
{
    books::Run("/usr/bin/python3 -c \"import openpyxl, sys; wb = openpyxl.Workbook(); ws = wb.active; "
               "ws.title = 'Numbers'; ws['A1'] = 5100001; wb.create_chartsheet('Chart1', 0); wb.save(sys.argv[1])\" " +
               books::Quote(dir.File("chart.xlsx")));
    auto o = RunBatch("--city Омск --input chart.xlsx --output out.xlsx --sheet 1 --data " + Data());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "loaded 1\nconverted 1\nsaved 1 out.xlsx\n");
    o = RunBatch("--city Омск --input chart.xlsx --output other.xlsx --sheet 2 --data " + Data());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no sheet 2"), std::string::npos) << o.err;
}

}  // namespace
