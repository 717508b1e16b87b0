// The workbook snapshot: sheet names and the A1:J10 texts of every sheet.

#include "Books.h"

namespace {

using books::Fixture;

// All texts of one tab as rows of the block: [row][col], both from 0.
std::vector<std::vector<std::string>> Block(const TExcelTab& tab)
{
    std::vector<std::vector<std::string>> rows(10, std::vector<std::string>(10));
    for (std::size_t c = 0; c < tab.SheetColumns.size() && c < 10; ++c)
        for (std::size_t r = 0; r < tab.SheetColumns[c]->Texts.size() && r < 10; ++r)
            rows[r][c] = tab.SheetColumns[c]->Texts[r];
    return rows;
}

std::vector<std::string> Names(const TExcelDoc& doc)
{
    std::vector<std::string> names;
    for (const auto& tab : doc.Sheets)
        names.push_back(tab->SheetName);
    return names;
}

class Snapshot : public books::ExcelTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string Book(const std::string& json)
    {
        const std::string file = dir.File(std::string("book") + GetParam());
        books::Make(file, json);
        return file;
    }
    books::TempDir dir;
};

TEST_P(Snapshot, ReadsTheTenByTenBlockOfEverySheetInOrder)
{
    // Data in A1:C4 of the first sheet, plus cells just outside the block.
    const std::string file = Book(R"([
        {"name": "Первый", "cells": [
            [0,0,123456], [0,1,"  с пробелами"], [0,2,"C1"],
            [1,0,1], [1,1,2], [1,2,3], [2,0,-42], [2,1,"x"], [2,2,7654321],
            [3,0,"A4"], [3,1,"B4"], [3,2,"C4"],
            [0,10,"K1"], [10,0,"A11"]]},
        {"name": "Второй", "cells": [[9,9,"J10"]]},
        {"name": "Третий", "cells": []}])");
    TExcelDoc doc;
    doc.LoadWorkbook(file);

    EXPECT_EQ(doc.WorkbookFile, file);
    ASSERT_EQ(Names(doc), (std::vector<std::string>{"Первый", "Второй", "Третий"}));
    for (const auto& tab : doc.Sheets) {
        ASSERT_EQ(tab->SheetColumns.size(), 10u) << tab->SheetName;
        for (std::size_t c = 0; c < 10; ++c) {
            EXPECT_EQ(tab->SheetColumns[c]->Heading, std::to_string(c + 1));
            EXPECT_EQ(tab->SheetColumns[c]->Texts.size(), 10u);
        }
    }
    auto first = Block(*doc.Sheets[0]);
    EXPECT_EQ(first[0][0], "123456");
    EXPECT_EQ(first[0][1], "  с пробелами");
    EXPECT_EQ(first[2][0], "-42");
    EXPECT_EQ(first[2][2], "7654321");
    EXPECT_EQ(first[3][2], "C4");
    int filled = 0;
    for (const auto& row : first)
        for (const auto& text : row)
            filled += !text.empty();
    EXPECT_EQ(filled, 12);   // K1 and A11 lie outside the block
    EXPECT_EQ(Block(*doc.Sheets[1])[9][9], "J10");

    // Once per sheet and once before each of the hundred cell reads.
    EXPECT_EQ(yields, 3 + 3 * 100);
    EXPECT_TRUE(ExcelConnected);
    EXPECT_TRUE(ExcelStarted);
    EXPECT_EQ(CurrentRange->RangeAddress, "A1:A10");
    EXPECT_EQ(CurrentRange->RangeColumns, 1);
    EXPECT_EQ(CurrentRange->RangeRows, 10);
    // The import reads on from the workbook left open.
    ASSERT_TRUE(ExcelApp);
    EXPECT_EQ(ExcelApp->Workbooks().Count(), 1);
    EXPECT_TRUE(ExcelApp->ActiveWorkbook().ReadOnly());
}

TEST_P(Snapshot, SheetThatFailsDropsItselfAndEveryLaterSheet)
{
    // A cell with no text form (an error value) makes the third sheet fail.
    const std::string file = Book(R"([
        {"name": "S1", "cells": [[0,0,1]]}, {"name": "S2", "cells": [[0,0,2]]},
        {"name": "S3", "cells": [[0,0,3], [4,4,{"error": "#DIV/0!"}]]},
        {"name": "S4", "cells": [[0,0,4]]}, {"name": "S5", "cells": [[0,0,5]]}])");
    TExcelDoc doc;
    doc.LoadWorkbook(file);
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(Block(*doc.Sheets[1])[0][0], "2");
    ASSERT_TRUE(ExcelApp);
    EXPECT_EQ(ExcelApp->Workbooks().Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, Snapshot, ::testing::Values(".xls", ".xlsx", ".ods"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Workbooks written by LibreOffice, xlwt and openpyxl.
class SnapshotOfFixture : public books::ExcelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SnapshotOfFixture, UpdateBookGivesItsThreeSheets)
{
    TExcelDoc doc;
    doc.LoadWorkbook(Fixture(std::string("update_") + GetParam()));
    ASSERT_EQ(Names(doc), (std::vector<std::string>{"Первый", "Второй", "Третий"}));
    auto first = Block(*doc.Sheets[0]);
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(first[r][0], std::to_string(1000 + r));
        EXPECT_EQ(first[r][5], "текст F" + std::to_string(r + 1));
    }
    EXPECT_EQ(Block(*doc.Sheets[2])[0][0], "Итог");
    EXPECT_EQ(Block(*doc.Sheets[2])[3][3], "-7");
}

TEST_P(SnapshotOfFixture, ErrorValueInTheFirstSheetsBlockLeavesNoSheets)
{
    // "Номера" holds #DIV/0! in D10: that sheet, and so every sheet, is left out.
    TExcelDoc doc;
    doc.LoadWorkbook(Fixture(std::string("mixed_") + GetParam()));
    EXPECT_TRUE(doc.Sheets.empty());
    ASSERT_TRUE(ExcelApp);
    EXPECT_EQ(ExcelApp->Workbooks().Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Makers, SnapshotOfFixture,
                         ::testing::Values("xlwt.xls", "lo.xls", "lo.xlsx", "openpyxl.xlsx", "lo.ods"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

class SnapshotFailure : public books::ExcelTest {};

TEST_F(SnapshotFailure, FileThatIsNoWorkbookGivesNoSheetsAndNoMessage)
{
    books::TempDir dir;
    const std::string junk = dir.File("junk.xls");
    std::ofstream(junk) << "not a workbook\n";
    for (const std::string& name : {junk, dir.File("missing.xls"), dir.Path().string()}) {
        TExcelDoc doc;
        EXPECT_NO_THROW(doc.LoadWorkbook(name));
        EXPECT_TRUE(doc.Sheets.empty()) << name;
        EXPECT_EQ(doc.WorkbookFile, name);
        // Connected, and started by us: the import window's clean-up quits it.
        EXPECT_TRUE(ExcelConnected);
        EXPECT_TRUE(ExcelStarted);
        EXPECT_TRUE(NothingOpen());
        ExcelApp->Quit();
    }
}

}  // namespace
