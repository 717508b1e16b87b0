// Importing one column of the workbook the snapshot load left open.

#include "Books.h"
#include "Session.h"

namespace {

using books::Fixture;

std::vector<std::int32_t> Numbers(const TSession& session, std::size_t from = 0)
{
    std::vector<std::int32_t> numbers;
    for (std::size_t i = from; i < session.Phones.size(); ++i)
        numbers.push_back(session.Phones[i]->Number);
    return numbers;
}

class Import : public books::ExcelTest {
protected:
    // The way the import window does it: the snapshot load opens the
    // workbook, the import reads from it and closes it.
    int Run(const std::string& file, int sheet, int column, int skip)
    {
        CurrentDoc = std::make_shared<TExcelDoc>();
        CurrentDoc->LoadWorkbook(file);
        yields = 0;
        cursor.clear();
        return LoadFromExcel(session, sheet, column, skip);
    }
    TSession session;
    books::TempDir dir;
};

// --- real workbooks: the "Номера" sheet of the mixed fixture -------------

class ImportFixture : public Import, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportFixture, TakesPositiveWholeNumbersOnlyAndAppendsUnticked)
{
    // A number already in the list is added again.
    session.Phones.push_back(std::make_unique<TPhone>(555));
    const int n = Run(Fixture(std::string("mixed_") + GetParam()), 1, 3, 0);
    // Heading "Телефон", 89161234567 (beyond 32 bits), 12.5, -42, 0 and
    // "123-45-67" add nothing; "  2345678" and 2345678 both count.
    EXPECT_EQ(Numbers(session, 1), (std::vector<std::int32_t>{123456, 2345678, 7654321, 555, 12345678, 2345678}));
    EXPECT_EQ(n, 6);
    for (std::size_t i = 1; i < session.Phones.size(); ++i) {
        EXPECT_FALSE(session.Phones[i]->Checked);
        EXPECT_TRUE(session.Phones[i]->Federal.empty());
    }
    EXPECT_EQ(CurrentRange->RangeAddress, "C1:C5000");
    EXPECT_EQ(CurrentRange->RangeColumns, 1);
    EXPECT_EQ(CurrentRange->RangeRows, 5000);
    // The instance was started for the snapshot load, so it has been told to quit.
    ASSERT_TRUE(ExcelApp);
    EXPECT_TRUE(ExcelApp->HasQuit());
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
}

TEST_P(ImportFixture, SkippedRowsAreNeverRead)
{
    const int n = Run(Fixture(std::string("mixed_") + GetParam()), 1, 3, 2);
    EXPECT_EQ(Numbers(session), (std::vector<std::int32_t>{2345678, 7654321, 555, 12345678, 2345678}));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(CurrentRange->RangeAddress, "C3:C5000");
    EXPECT_EQ(CurrentRange->RangeRows, 4998);
}

INSTANTIATE_TEST_SUITE_P(Makers, ImportFixture,
                         ::testing::Values("xlwt.xls", "lo.xls", "lo.xlsx", "openpyxl.xlsx"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

// --- the 5000-row column, read by an instance we only attached to -----------

struct SkipCase {
    int skip;
    std::size_t phones;
    std::int32_t first;   // first number imported when any
};

class ImportSkip : public Import, public ::testing::WithParamInterface<std::tuple<const char*, SkipCase>> {};

TEST_P(ImportSkip, ReadsAtMostDownToRow5000AndAlwaysClosesTheWorkbook)
{
    const auto& [file, c] = GetParam();
    // Another instance is running already: ours attaches and must leave it running.
    TExcelUClass().ConnectExcel("Excel.Application");
    auto running = ExcelApp;
    const int n = Run(Fixture(file), 1, 1, c.skip);
    EXPECT_FALSE(ExcelStarted);
    EXPECT_EQ(std::size_t(n), c.phones);
    ASSERT_EQ(session.Phones.size(), c.phones);
    if (c.phones > 0) {
        EXPECT_EQ(session.Phones.front()->Number, c.first);
        EXPECT_EQ(session.Phones.back()->Number, 1000000 + 7 * 4999);
    }
    EXPECT_FALSE(running->HasQuit());
    EXPECT_EQ(running->Workbooks().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Skips, ImportSkip,
    ::testing::Combine(::testing::Values("column5000_xlwt.xls", "column5000_openpyxl.xlsx"),
                       ::testing::Values(SkipCase{0, 5000, 1000000}, SkipCase{4999, 1, 1000000 + 7 * 4999},
                                         SkipCase{5000, 0, 0}, SkipCase{6000, 0, 0},
                                         // A negative skip gives an address like "A0:A5000".
                                         SkipCase{-1, 0, 0}, SkipCase{-2147483647 - 1, 0, 0})),
    [](const auto& info) {
        const std::string file = std::get<0>(info.param);
        const SkipCase c = std::get<1>(info.param);
        std::string name = file.find(".xlsx") != std::string::npos ? "xlsx_" : "xls_";
        return name + (c.skip < 0 ? "minus" + std::to_string(-(std::int64_t)c.skip) : std::to_string(c.skip));
    });

// --- small workbooks made by xlwt and openpyxl ---------------------------------

class ImportColumn : public Import, public ::testing::WithParamInterface<const char*> {
protected:
    std::string Book(const std::vector<std::string>& column)
    {
        const std::string file = dir.File(std::string("column") + GetParam());
        books::Make(file, books::ColumnJson("Лист1", 0, column));
        return file;
    }
};

TEST_P(ImportColumn, TenthEmptyCellEndsTheReading)
{
    // 100 numbers; the tenth blank below them is row 110, so A111 is never reached.
    std::vector<std::string> column;
    for (int i = 0; i < 100; ++i)
        column.push_back(std::to_string(3000000 + i));
    column.resize(110, "null");
    column.push_back("4000000");
    EXPECT_EQ(Run(Book(column), 1, 1, 0), 100);
    EXPECT_EQ(session.Phones.back()->Number, 3000099);
    // Once before the reading and once before the second read of each number.
    EXPECT_EQ(yields, 1 + 100);
}

TEST_P(ImportColumn, EmptyCellsAreCountedOverTheWholePass)
{
    // Numbers on odd rows, blanks on even ones: the tenth blank is row 20,
    // although numbers go on below it.
    std::vector<std::string> column;
    for (int row = 1; row <= 40; ++row)
        column.push_back(row % 2 ? std::to_string(5000000 + row) : "null");
    EXPECT_EQ(Run(Book(column), 1, 1, 0), 10);
    EXPECT_EQ(session.Phones.back()->Number, 5000019);
}

TEST_P(ImportColumn, AnyDigitCountIsTaken)
{
    EXPECT_EQ(Run(Book({"7", "123", "12345678", "2147483647", "2147483648", "\"0x1F\"", "\"12 \""}), 1, 1, 0), 5);
    EXPECT_EQ(Numbers(session), (std::vector<std::int32_t>{7, 123, 12345678, 2147483647, 31}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportColumn, ::testing::Values(".xls", ".xlsx", ".ods", ".csv"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST_F(Import, ColumnsNineAndTenAreIAndJ)
{
    const std::string file = dir.File("wide.xlsx");
    const std::string json = R"([{"name": "Лист1", "cells": [[0,7,8], [0,8,9], [0,9,10], [0,10,11], [0,11,12], [0,12,13]]}])";
    books::Make(file, json);
    const std::pair<int, std::int32_t> cases[] = {{8, 8}, {9, 9}, {10, 10}, {12, 12}};
    for (const auto& [column, number] : cases) {
        session.Phones.clear();
        EXPECT_EQ(Run(file, 1, column, 0), 1) << column;
        ASSERT_EQ(session.Phones.size(), 1u);
        EXPECT_EQ(session.Phones[0]->Number, number);
    }
    // Past L there is no letter and so no valid range: nothing is read.
    session.Phones.clear();
    EXPECT_EQ(Run(file, 1, 13, 0), 0);
    EXPECT_TRUE(NothingOpen());
}

TEST_F(Import, SheetBeyondTheWorkbookReadsNothingAndStillCloses)
{
    const int n = Run(Fixture("mixed_lo.xlsx"), 4, 1, 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(session.Phones.empty());
    EXPECT_TRUE(NothingOpen());
    // The failure came before the hourglass: it was never shown, so nothing to restore.
    EXPECT_TRUE(cursor.empty());
}

TEST_F(Import, NoOpenWorkbookIsAFailureOfTheCloseAndTheCursorComesBack)
{
    // The snapshot load could not open the file: the import window never
    // imports then, but a caller that does gets the failure, not a crash.
    books::TempDir tmp;
    EXPECT_THROW(Run(tmp.File("missing.xls"), 1, 1, 0), xl::Error);
    EXPECT_TRUE(cursor.empty() || cursor.back() == false);
    ExcelApp.reset();
    EXPECT_THROW(LoadFromExcel(session, 1, 1, 0), xl::Error);
}

}  // namespace
