// .xls speed: reading the 5000-row fixture column and writing 100,000 rows of
// two text cells.  bench/xls_python_reference.py times xlrd and xlwt on the
// same work for comparison.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "xls/Xls.h"

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole file is parsed, then column A is taken as the import would.
void ReadColumn(benchmark::State& state, const char* fixture)
{
    const std::string bytes = Slurp(std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + fixture);
    if (bytes.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        const xl::Workbook wb = xl::xls::Read(bytes);
        double sum = 0;
        for (int r = 0; r < 5000; ++r)
            if (const xl::Cell* c = wb.sheets[0].find(r, 0))
                sum += c->value.number;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK_CAPTURE(ReadColumn, libreoffice, "column5000_lo.xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadColumn, xlwt, "column5000_xlwt.xls")->Unit(benchmark::kMillisecond);

// 100,000 rows: a phone number as text and a Cyrillic name, all distinct, so
// the shared string table holds 200,000 strings.  A sheet of an .xls file
// ends at row 65,536, so the rows run on into a second sheet.
xl::Workbook TwoTextColumns()
{
    xl::Workbook wb;
    wb.sheets.push_back({"Результат", {}});
    wb.sheets.push_back({"Результат 2", {}});
    for (int r = 0; r < 100000; ++r) {
        auto& cells = wb.sheets[r < xl::kXlsMaxRows ? 0 : 1].cells;
        const int row = r % xl::kXlsMaxRows;
        cells[{row, 0}] = xl::Cell{xl::Value::Text("8916" + std::to_string(1000000 + r)), {}, {}};
        cells[{row, 1}] = xl::Cell{xl::Value::Text("Абонент номер " + std::to_string(r)), {}, {}};
    }
    return wb;
}

void Write100kTwoTextCells(benchmark::State& state)
{
    const xl::Workbook wb = TwoTextColumns();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string bytes = xl::xls::Write(wb);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_MB"] = double(size) / 1e6;
}
BENCHMARK(Write100kTwoTextCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
