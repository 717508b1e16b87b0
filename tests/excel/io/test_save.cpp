// Saving the ticked phones with their results, read back by xlrd / openpyxl.

#include "Books.h"
#include "Session.h"

namespace {

using books::Fixture;
using Cells = std::map<std::pair<int, int>, std::string>;

class Save : public books::ExcelTest {
protected:
    // Seven phones; positions 2, 5 and 7 (from 1) are ticked: one converted
    // to a number beginning with 9, one never converted, one converted to a
    // number beginning with another digit.
    void SevenPhonesThreeTicked()
    {
        const std::int32_t numbers[] = {1111111, 2222222, 3333333, 4444444, 5555555, 6666666, 7777777};
        for (auto number : numbers) {
            auto phone = std::make_unique<TPhone>(number);
            phone->Federal = "3833" + std::to_string(number).substr(1);
            phone->Operator = "MTS";
            session.Phones.push_back(std::move(phone));
        }
        for (int position : {2, 5, 7})
            session.Phones[position - 1]->Checked = true;
        session.Phones[1]->Federal = "9131222222";
        session.Phones[4]->Federal.clear();
        session.Phones[4]->Operator.clear();
        session.Phones[6]->Federal = "3832777777";
    }
    static Cells Expected()
    {
        return {{{0, 0}, "s:2222222"}, {{0, 1}, "s:89131222222"},
                {{1, 0}, "s:5555555"}, {{1, 1}, std::string("s:") + kNoMatchText},
                {{2, 0}, "s:7777777"}, {{2, 1}, "s:3832777777"}};
    }

    TSession session;
    books::TempDir dir;
};

class SaveNew : public Save, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveNew, TickedPhonesOnlyInListOrderFromRowOne)
{
    SevenPhonesThreeTicked();
    const std::string file = dir.File(std::string("result") + GetParam());
    std::string failure = "stale";
    EXPECT_EQ(SaveToExcel(session, file, &failure), 3);
    EXPECT_EQ(failure, "");
    const auto seen = books::Dump(file);
    ASSERT_EQ(seen.cells.size(), 1u);
    EXPECT_EQ(seen.cells[0], Expected());
    // Once per saved phone, before its two cells.
    EXPECT_EQ(yields, 3);
    EXPECT_TRUE(ExcelConnected);
    ASSERT_TRUE(ExcelApp);
    EXPECT_TRUE(ExcelApp->HasQuit());
}

TEST_P(SaveNew, NothingTickedStillWritesAnEmptyWorkbook)
{
    session.Phones.push_back(std::make_unique<TPhone>(1234567));
    const std::string file = dir.File(std::string("empty") + GetParam());
    EXPECT_EQ(SaveToExcel(session, file), 0);
    const auto seen = books::Dump(file);
    ASSERT_EQ(seen.cells.size(), 1u);
    EXPECT_TRUE(seen.cells[0].empty());
}

TEST_P(SaveNew, AttachedInstanceKeepsRunningWithItsOtherWorkbooks)
{
    TExcelUClass().ConnectExcel("Excel.Application");
    auto running = ExcelApp;
    running->Workbooks().Add();
    SevenPhonesThreeTicked();
    EXPECT_EQ(SaveToExcel(session, dir.File(std::string("result") + GetParam())), 3);
    EXPECT_FALSE(ExcelStarted);
    EXPECT_FALSE(running->HasQuit());
    EXPECT_EQ(running->Workbooks().Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveNew, ::testing::Values(".xls", ".xlsx", ".ods", ".csv"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST_F(Save, ListShortenedWhileEventsAreProcessedEndsTheRowsThere)
{
    // The main window stays live during a save: a delete handled between two
    // rows must neither crash the save nor write a removed phone.
    for (std::int32_t number : {1111111, 2222222, 3333333, 4444444, 5555555}) {
        session.Phones.push_back(std::make_unique<TPhone>(number));
        session.Phones.back()->Checked = true;
    }
    ExcelEvents::SetYield([this] {
        if (++yields == 1)
            session.Phones.resize(2);
    });
    const std::string file = dir.File("short.xlsx");
    EXPECT_EQ(SaveToExcel(session, file), 2);
    EXPECT_EQ(books::Dump(file).cells.at(0),
              (Cells{{{0, 0}, "s:1111111"}, {{0, 1}, std::string("s:") + kNoMatchText},
                     {{1, 0}, "s:2222222"}, {{1, 1}, std::string("s:") + kNoMatchText}}));
}

// --- update in place --------------------------------------------------------

class SaveExisting : public Save, public ::testing::WithParamInterface<const char*> {
protected:
    // A cell is kept when it reads back the same.  A formula ("f:=A1*2|cached")
    // may come back as its computed result alone, and one that the file held
    // without a result may gain one: the formula is what the user typed.
    static bool Kept(const std::string& was, const std::string& now)
    {
        if (now == was)
            return true;
        if (was.rfind("f:", 0) != 0)
            return false;
        const std::string cached = was.substr(was.find('|') + 1);
        if (!cached.empty())
            return now == cached;
        return now.rfind(was, 0) == 0;
    }
};

TEST_P(SaveExisting, OverwritesAToBOfTheFirstSheetAndKeepsEverythingElse)
{
    const std::string name = GetParam();
    const std::string file = dir.File("update" + name.substr(name.find('.')));
    std::filesystem::copy_file(Fixture("update_" + name), file);
    const auto before = books::Dump(file);

    SevenPhonesThreeTicked();
    EXPECT_EQ(SaveToExcel(session, file), 3);
    const auto after = books::Dump(file);

    ASSERT_EQ(after.names, before.names);
    auto expected = before.cells;
    for (const auto& [cell, text] : Expected())
        expected[0][cell] = text;
    for (std::size_t s = 0; s < expected.size(); ++s) {
        for (const auto& [cell, was] : expected[s]) {
            const auto it = after.cells[s].find(cell);
            const std::string now = it == after.cells[s].end() ? "(empty)" : it->second;
            EXPECT_TRUE(Kept(was, now)) << before.names[s] << " row " << cell.first << " col " << cell.second
                                        << ": was " << was << ", now " << now;
        }
        for (const auto& [cell, now] : after.cells[s])
            EXPECT_TRUE(expected[s].count(cell))
                << before.names[s] << " row " << cell.first << " col " << cell.second << ": new cell " << now;
    }
}

INSTANTIATE_TEST_SUITE_P(Makers, SaveExisting,
                         ::testing::Values("xlwt.xls", "lo.xls", "lo.xlsx", "openpyxl.xlsx", "lo.ods",
                                           "lo_semicolon_cp1251.csv"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

// --- failures ---------------------------------------------------------------

TEST_F(Save, FileThatCannotBeOpenedWritesNothing)
{
    SevenPhonesThreeTicked();
    const std::string junk = dir.File("junk.xls");
    std::ofstream(junk) << "not a workbook\n";
    const std::string folder = dir.File("folder.xls");
    std::filesystem::create_directory(folder);
    for (const std::string& name : {junk, folder}) {
        std::string failure;
        EXPECT_EQ(SaveToExcel(session, name, &failure), 0) << name;
        EXPECT_NE(failure, "");
        EXPECT_TRUE(NothingOpen());
        EXPECT_TRUE(ExcelApp->HasQuit());
    }
    EXPECT_EQ(books::ReadAll(junk), "not a workbook\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Save, FailedWriteSavesNothingReportsZeroAndCleansUp)
{
    SevenPhonesThreeTicked();
    const std::string file = dir.File("no-such-folder/result.xls");
    std::string failure;
    EXPECT_EQ(SaveToExcel(session, file, &failure), 0) << "no row reached the disk";
    EXPECT_NE(failure, "");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The half-made workbook is not left open, and the instance we started ends.
    EXPECT_TRUE(NothingOpen());
    EXPECT_TRUE(ExcelApp->HasQuit());
}

TEST_F(Save, FailedSaveLeavesTheExistingFileAsItWas)
{
    // One row more than an .xls sheet holds: the write fails after every row is set.
    const std::string file = dir.File("update.xls");
    std::filesystem::copy_file(Fixture("update_xlwt.xls"), file);
    const std::string original = books::ReadAll(file);
    for (std::int32_t i = 0; i < 65537; ++i) {
        session.Phones.push_back(std::make_unique<TPhone>(1000000 + i));
        session.Phones.back()->Checked = true;
    }
    std::string failure;
    EXPECT_EQ(SaveToExcel(session, file, &failure), 0);
    EXPECT_NE(failure, "");
    EXPECT_EQ(books::ReadAll(file), original);
    EXPECT_TRUE(NothingOpen());
    // Nothing else left in the folder (no temporary file).
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
