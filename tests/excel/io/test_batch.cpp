// kalvero-batch, run as a program against workbooks made by xlwt/openpyxl and
// the demo catalogue.

#include <sys/wait.h>

#include "Books.h"
#include "Session.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Batch : public ::testing::Test {
protected:
    Outcome RunBatch(const std::string& args)
    {
        Outcome o;
        const std::string errFile = dir.File("stderr.txt");
        int raw = 0;
        o.out = books::Run("cd " + books::Quote(dir.Path().string()) + " && " + books::Quote(KALVERO_BATCH) + " " +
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

TEST_F(Batch, UnknownCityIsAWarningNamingTheCatalogueCities)
{
    Input("in.xlsx");
    const auto o = RunBatch("--city Атлантида --input in.xlsx --output out.xlsx --sheet 2 --column 2 --data " + Data());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "loaded 3\nconverted 0\nsaved 3 out.xlsx\n");
    EXPECT_NE(o.err.find("Атлантида"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Омск"), std::string::npos) << o.err;
    const auto seen = books::Dump(dir.File("out.xlsx"));
    ASSERT_EQ(seen.cells.size(), 1u);
    EXPECT_EQ(seen.cells[0].at({2, 1}), std::string("s:") + kNoMatchText);
}

TEST_F(Batch, FailuresAndUsageErrors)
{
    Input("in.xls");
    std::ofstream(dir.File("junk.xls")) << "not a workbook";
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--city Омск --input junk.xls --output out", 1, "not a workbook"},
        {"--city Омск --input missing.xls --output out", 1, "missing.xls"},
        {"--city Омск --input in.xls --output out --sheet 3", 1, "no sheet 3"},
        {"--city Омск --input in.xls --output no-such-folder/out", 1, "no-such-folder/out.xls"},
        {"--input in.xls --output out", 2, "--city"},
        {"--city Омск --input in.xls", 2, "--output"},
        {"--city Омск --input in.xls --output out --sheet x", 2, "--sheet"},
        {"--city Омск --input in.xls --output out --sheet 0", 2, "--sheet"},
        {"--city Омск --input in.xls --output out --column 13", 2, "--column"},
        {"--city Омск --input in.xls --output out --skip -1", 2, "--skip"},
        {"--city Омск --input in.xls --output out --colour red", 2, "--colour"},
        {"--city Омск --input in.xls --output out --skip", 2, "--skip"},
    };
    for (const auto& c : cases) {
        const auto o = RunBatch(c.args);
        EXPECT_EQ(o.status, c.status) << c.args;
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
