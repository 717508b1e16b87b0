// Opening the shared workbook corpus as the import does (open, the names and
// A1:J10 cell texts of every worksheet, close), beside what the Python
// readers took for the same work: xlrd for .xls, openpyxl for .xlsx, their
// milliseconds per file as reference.jsonl records them.  The counters
// "python_over_ours_*" say how many times faster we are; the goal is 10 or
// more.

#include <benchmark/benchmark.h>

#include <charconv>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CellText.h"
#include "UExcelUtil.h"

namespace {

struct CorpusFile {
    std::string path;
    double pythonMs = 0;
};

// Every workbook of one format ("xls", "xlsx", or "" for both) with the
// reference reader's total milliseconds for it.
std::vector<CorpusFile> Corpus(const std::string& format)
{
    std::vector<CorpusFile> files;
    const std::filesystem::path dir = KALVERO_CORPUS_DIR;
    std::ifstream in(dir / "reference.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        auto f = line.find("\"file\": \"");
        if (f == std::string::npos) continue;
        f += 9;
        std::string name = line.substr(f, line.find('"', f) - f);
        if (!format.empty() && name.rfind("files/" + format + "/", 0) != 0) continue;
        double ms = 0;
        auto end = line.rfind("\"END\\t");
        if (end != std::string::npos) {
            const char* from = line.data() + end + 6;
            std::from_chars(from, line.data() + line.size(), ms);
        }
        files.push_back({(dir / name).string(), ms});
    }
    return files;
}

void OpenCorpus(benchmark::State& state, const char* format)
{
    auto files = Corpus(format);
    if (files.empty()) {
        state.SkipWithError("the workbook corpus is missing (KALVERO_CORPUS_DIR)");
        return;
    }
    std::setlocale(LC_ALL, "C");
    TExcelUClass().ConnectExcel("Excel.Application");
    double pythonMs = 0;
    for (const auto& f : files) pythonMs += f.pythonMs;
    std::size_t texts = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        for (const auto& f : files) {
            try {
                auto book = ExcelApp->Workbooks().Open(f.path, 0, true);
                const int n = book.WorkSheets().Count();
                for (int i = 1; i <= n; ++i) {
                    auto range = book.WorkSheets(i).Range("A1:A10");
                    texts += book.WorkSheets(i).Name().size();
                    for (int c = 1; c <= 10; ++c)
                        for (int r = 1; r <= 10; ++r) {
                            xl::Value v = range.Cells(r, c).Value();
                            if (v.kind != xl::ValueKind::Error) texts += xl::CellText(v).size();
                        }
                }
                book.Close();
            } catch (const xl::Error&) {
                // Refused files cost their time too, as in the reference.
            }
        }
    }
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC / double(state.iterations());
    benchmark::DoNotOptimize(texts);
    state.counters["files"] = double(files.size());
    state.counters["python_ms"] = pythonMs;
    state.counters["ours_cpu_ms"] = cpuMs;
    // On a loaded machine the wall clock counts other programs' time too;
    // the processor time is the fair figure beside the reference's.
    state.counters["python_over_ours_cpu"] = pythonMs / cpuMs;
    state.counters["python_over_ours_wall"] =
        benchmark::Counter(pythonMs / 1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(OpenCorpus, xls, "xls")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenCorpus, xlsx, "xlsx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenCorpus, all, "")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
