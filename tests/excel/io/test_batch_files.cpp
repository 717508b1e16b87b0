// kalvero-batch against what a user's output file may be: open in LibreOffice
// or Excel, written by another run at the same time, a link, someone else's
// file, or too small a format for the rows.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "Books.h"
#include "Session.h"
#include "Workbook.h"
#include "xlsx/Xlsx.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class BatchFiles : public ::testing::Test {
protected:
    Outcome RunBatch(const std::string& args, const std::string& tag = "")
    {
        Outcome o;
        const std::string errFile = dir.File("stderr" + tag + ".txt");
        int raw = 0;
        o.out = books::Run("cd " + books::Quote(dir.Path().string()) + " && " + books::Quote(KALVERO_BATCH) + " " +
                               args + " --data " + books::Quote(std::string(KALVERO_SOURCE_DIR) + "/Data") + " 2>" +
                               books::Quote(errFile),
                           &raw);
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.err = books::ReadAll(errFile);
        fs::remove(errFile);
        return o;
    }

    // A one-sheet .xlsx of `count` Omsk numbers in column A, written by our own writer (fast for many rows).
    void Numbers(const std::string& name, int count)
    {
        xl::Workbook wb;
        wb.sheets.push_back(xl::Sheet{"Номера", {}});
        for (int r = 0; r < count; ++r) wb.sheets[0].cells[{r, 0}].value = xl::Value::Number(5100000 + r % 50000);
        xl::xlsx::Write(wb, dir.File(name));
    }

    // An existing output workbook: an xlwt-made .xls with a text in A1.
    std::string Output(const std::string& name)
    {
        const std::string file = dir.File(name);
        books::Make(file, R"([{"name": "Итог", "cells": [[0,0,"прежнее"]]}])");
        return file;
    }

    books::TempDir dir;
};

TEST_F(BatchFiles, RefusesAnOutputOpenInAnotherProgram)
{
    Numbers("in.xlsx", 3);
    const struct {
        const char* lockName;
        std::string lockText;
        std::vector<std::string> says;
    } cases[] = {
        {".~lock.out.xls#", "Иван Петров,ivan,pc7,12.12.2026 10:15,file:///home/ivan/.config/libreoffice/4;",
         {"LibreOffice", "Иван Петров", ".~lock.out.xls#"}},
        {"~$out.xls", std::string("\x04ivan") + std::string(49, ' ') + std::string("\x04\0i\0v\0a\0n\0", 10),
         {"Excel", "ivan", "~$out.xls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockName);
        const std::string out = Output("out.xls");
        const std::string before = books::ReadAll(out);
        std::ofstream(dir.File(c.lockName), std::ios::binary) << c.lockText;
        const auto o = RunBatch("--city Омск --input in.xlsx --output out.xls --column 1");
        EXPECT_EQ(o.status, 1);
        for (const auto& word : c.says) EXPECT_NE(o.err.find(word), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("saved"), std::string::npos) << o.out;
        EXPECT_TRUE(books::ReadAll(out) == before);
        fs::remove(dir.File(c.lockName));
    }
}

// Another save of ours holds the output: the run waits, then fails clearly,
// or goes on when the other finishes in time.
TEST_F(BatchFiles, WaitsForAnotherSaveOfTheSameOutput)
{
    Numbers("in.xlsx", 3);
    const std::string out = Output("out.xls");
    const std::string before = books::ReadAll(out);
    {
        const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        const auto o = RunBatch("--city Омск --input in.xlsx --output out.xls --column 1");
        const auto waited = std::chrono::steady_clock::now() - start;
        ::close(fd);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("another save"), std::string::npos) << o.err;
        EXPECT_GE(waited, 2s);
        EXPECT_LE(waited, 10s);
        EXPECT_TRUE(books::ReadAll(out) == before);
    }
    {
        const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        std::thread release([fd] {
            std::this_thread::sleep_for(500ms);
            ::close(fd);
        });
        const auto o = RunBatch("--city Омск --input in.xlsx --output out.xls --column 1");
        release.join();
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(books::Dump(out).cells.at(0).at({0, 1}), "s:89135100000");
    }
    EXPECT_EQ(dir.Path().string().empty(), false);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.xlsx", "out.xls"}));
}

// Two runs at once into one output: each either saves or says why not; a
// run never reports a save that the other one then silently undid.
TEST_F(BatchFiles, TwoRunsAtOnceNeverBothClaimAnOverwrittenSave)
{
    Numbers("a.xlsx", 2000);
    Numbers("b.xlsx", 3000);
    Output("out.xls");
    for (int round = 0; round < 3; ++round) {
        auto a = std::async(std::launch::async, [&] { return RunBatch("--city Омск --input a.xlsx --output out.xls --column 1", "a"); });
        auto b = std::async(std::launch::async, [&] { return RunBatch("--city Омск --input b.xlsx --output out.xls --column 1", "b"); });
        const Outcome oa = a.get(), ob = b.get();
        for (const Outcome* o : {&oa, &ob}) {
            if (o->status != 0) {
                EXPECT_EQ(o->status, 1);
                EXPECT_TRUE(o->err.find("changed") != std::string::npos || o->err.find("another save") != std::string::npos)
                    << o->err;
            }
        }
        EXPECT_TRUE(oa.status == 0 || ob.status == 0) << oa.err << ob.err;
        // The file holds whole results of one run: 2000 or 3000 rows of two cells, plus nothing else.
        const auto seen = books::Dump(dir.File("out.xls"));
        ASSERT_EQ(seen.cells.size(), 1u);
        EXPECT_TRUE(seen.cells[0].size() == 4000u || seen.cells[0].size() == 6000u) << seen.cells[0].size();
    }
}

TEST_F(BatchFiles, KeepsTheOutputsLinkModeAndOwner)
{
    Numbers("in.xlsx", 3);
    fs::create_directory(dir.Path() / "shared");
    const std::string real = Output("shared/real.xls");
    ::chmod(real.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    fs::create_symlink("shared/real.xls", dir.Path() / "out.xls");
    const auto o = RunBatch("--city Омск --input in.xlsx --output out.xls --column 1");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "out.xls"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(books::Dump(real).cells.at(0).at({0, 0}), "s:5100000");
}

// Import reads at most 5000 rows, so only a list built up in the window
// reaches the limit: the save itself, as the window calls it.
TEST_F(BatchFiles, MoreRowsThanAnXlsSheetHoldsNamesTheXlsxToUse)
{
    TSession session;
    for (int i = 0; i < xl::kXlsMaxRows + 1; ++i) {
        session.Phones.push_back(std::make_unique<TPhone>(5100000 + i % 50000));
        session.Phones.back()->Checked = true;
    }
    Output("old.xls");
    for (const char* out : {"new.xls", "old.xls"}) {
        SCOPED_TRACE(out);
        const std::string file = dir.File(out);
        const std::string before = fs::exists(file) ? books::ReadAll(file) : "";
        std::string failure;
        EXPECT_EQ(SaveToExcel(session, file, &failure), 0);
        EXPECT_NE(failure.find("65536"), std::string::npos) << failure;
        EXPECT_NE(failure.find(file + "x\""), std::string::npos) << failure;
        EXPECT_TRUE((fs::exists(file) ? books::ReadAll(file) : "") == before);
    }
    std::string failure;
    EXPECT_EQ(SaveToExcel(session, dir.File("new.xlsx"), &failure), xl::kXlsMaxRows + 1);
    EXPECT_EQ(failure, "");
}

}  // namespace
