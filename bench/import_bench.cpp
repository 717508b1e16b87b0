// Import of a 5000-row column, save of many ticked phones, and the batch
// converter from start to finish.
//
// Goals: import <= 50 ms from .xls and from .xlsx; save of 100,000 ticked
// phones <= 1 s; kalvero-batch on a 5000-row workbook <= 0.5 s wall.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Session.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const char* name)
{
    return std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + name;
}

void ResetApplication()
{
    if (ExcelApp)
        ExcelApp->Quit();
    ExcelApp.reset();
    ExcelStarted = ExcelConnected = false;
}

// Events are processed as in the program, through a hook that does next to
// nothing: what is measured is the walk, not a window system.
void InstallHooks()
{
    static long events = 0;
    ExcelEvents::SetYield([] { benchmark::DoNotOptimize(++events); });
    ExcelEvents::SetBusyCursor([](bool) {});
}

// What the user waits for after choosing a file and confirming the import:
// the snapshot load (open, ten by ten of every sheet) and the column import.
void BM_Import5000(benchmark::State& state, const char* file)
{
    InstallHooks();
    const std::string path = Fixture(file);
    for (auto _ : state) {
        ResetApplication();
        CurrentRange = std::make_shared<TExcelUClass>();
        TExcelDoc doc;
        doc.LoadWorkbook(path);
        TSession session;
        const int n = LoadFromExcel(session, 1, 1, 0);
        if (n != 5000)
            state.SkipWithError("the fixture did not give 5000 numbers");
        benchmark::DoNotOptimize(n);
    }
    ResetApplication();
}
BENCHMARK_CAPTURE(BM_Import5000, xls_xlwt, "column5000_xlwt.xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import5000, xls_libreoffice, "column5000_lo.xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import5000, xlsx_openpyxl, "column5000_openpyxl.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import5000, xlsx_libreoffice, "column5000_lo.xlsx")->Unit(benchmark::kMillisecond);

// A new workbook with one row per ticked phone.  An .xls sheet holds 65,536
// rows, so the .xls case saves that many; .xlsx saves the full 100,000.
void BM_Save(benchmark::State& state, const char* extension)
{
    InstallHooks();
    const int phones = int(state.range(0));
    TSession session;
    for (int i = 0; i < phones; ++i) {
        auto phone = std::make_unique<TPhone>(5100000 + i);
        phone->Checked = true;
        phone->Federal = i % 3 ? "913" + std::to_string(5100000 + i) : "";
        session.Phones.push_back(std::move(phone));
    }
    const fs::path dir = fs::temp_directory_path() / ("kalvero-save-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / (std::string("result") + extension)).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        ResetApplication();
        state.ResumeTiming();
        std::string failure;
        const int n = SaveToExcel(session, file, &failure);
        if (!failure.empty() || n != phones)
            state.SkipWithError(("save failed: " + failure).c_str());
    }
    fs::remove_all(dir);
    ResetApplication();
}
BENCHMARK_CAPTURE(BM_Save, xlsx, ".xlsx")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, xls, ".xls")->Arg(65536)->Unit(benchmark::kMillisecond);

// The batch converter as a user runs it: a new process, the demo catalogue,
// a 5000-row input and a new output file.  Real time is what counts here.
void BM_BatchRun(benchmark::State& state, const char* input, const char* output)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path batch = self.parent_path().parent_path() / "tools" / "batch" / "kalvero-batch";
    if (ec || !fs::exists(batch)) {
        state.SkipWithError("kalvero-batch is not built beside this benchmark");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("kalvero-batch-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / output).string();
    const std::string command = "'" + batch.string() + "' --city Омск --input '" + Fixture(input) + "' --output '" +
                                out + "' --data '" + std::string(KALVERO_SOURCE_DIR) + "/Data' >/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("kalvero-batch failed");
    }
    fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_BatchRun, xls_to_xls, "column5000_xlwt.xls", "out.xls")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BatchRun, xlsx_to_xlsx, "column5000_openpyxl.xlsx", "out.xlsx")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
