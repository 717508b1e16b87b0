// .xls speed: reading the 5000-row fixture column, writing 100,000 rows of
// two text cells, and updating a 5 MB workbook in place.  bench/xls_python_reference.py times xlrd and xlwt on the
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

// A 5 MB workbook (40,000 rows: two texts and a number), then the save's
// change: 10,000 new results in A1:B10000 of its first sheet.  The update
// re-reads the original, so reading is part of what is timed.
void Update5MbInPlace(benchmark::State& state)
{
    xl::Workbook wb;
    wb.sheets.push_back({"Данные", {}});
    wb.sheets.push_back({"Итог", {}});
    for (int r = 0; r < 40000; ++r) {
        auto& cells = wb.sheets[0].cells;
        cells[{r, 0}] = xl::Cell{xl::Value::Text("8916" + std::to_string(1000000 + r)), {}, {}};
        cells[{r, 1}] = xl::Cell{xl::Value::Text("Абонент номер " + std::to_string(r)), {}, {}};
        cells[{r, 2}] = xl::Cell{xl::Value::Number(r * 1.25), {}, {}};
    }
    wb.sheets[1].cells[{0, 0}] = xl::Cell{xl::Value::Text("итого"), {}, {}};
    const std::string original = xl::xls::Write(wb);
    xl::Workbook changed = xl::xls::Read(original);
    for (int r = 0; r < 10000; ++r) {
        changed.sheets[0].cells[{r, 0}].value = xl::Value::Text("8926" + std::to_string(1000000 + r));
        changed.sheets[0].cells[{r, 1}].value = xl::Value::Text(r % 2 ? "Мегафон, Москва" : "не найден");
    }
    for (auto _ : state) {
        const std::optional<std::string> bytes = xl::xls::Update(original, changed);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.counters["file_MB"] = double(original.size()) / 1e6;
}
BENCHMARK(Update5MbInPlace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
