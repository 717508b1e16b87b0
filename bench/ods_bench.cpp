// .ods and CSV speed: reading the 5000-row column (the format reader and the
// cell texts the import takes from it: goals 10 ms for .ods, 2 ms for CSV),
// writing 100,000 rows of two text cells as a new .ods (goal 0.5 s), and
// updating the 5000-row .ods in place.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "CellText.h"
#include "Csv.h"
#include "Ods.h"

namespace {

std::string Fixture(const char* name) { return std::string(KALVERO_SOURCE_DIR) + "/tests/fixtures/" + name; }

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
}

// The texts of the first column, as the import reads them.
std::size_t ColumnTexts(const xl::Workbook& wb)
{
    std::size_t length = 0;
    for (int r = 0; r < 5000; ++r)
        if (const xl::Cell* c = wb.sheets[0].find(r, 0)) length += xl::CellText(c->value).size();
    return length;
}

void ImportOdsColumn(benchmark::State& state)
{
    std::string bytes = ReadBytes(Fixture("column5000_lo.ods"));
    for (auto _ : state) benchmark::DoNotOptimize(ColumnTexts(xl::ods::Read(bytes)));
}
BENCHMARK(ImportOdsColumn)->Unit(benchmark::kMillisecond);

void ImportCsvColumn(benchmark::State& state)
{
    std::string bytes = ReadBytes(Fixture("column5000_lo_semicolon_utf8.csv"));
    for (auto _ : state) benchmark::DoNotOptimize(ColumnTexts(xl::csv::Read(bytes, "column5000")));
}
BENCHMARK(ImportCsvColumn)->Unit(benchmark::kMillisecond);

xl::Workbook SavedRows(int rows)
{
    xl::Workbook wb;
    wb.sheets.push_back(xl::Sheet{"Лист1", {}});
    for (int r = 0; r < rows; ++r) {
        wb.sheets[0].cells[{r, 0}].value = xl::Value::Text(std::to_string(1000000 + r));
        wb.sheets[0].cells[{r, 1}].value = xl::Value::Text(r % 3 ? "89161" + std::to_string(100000 + r) : "соответствие не найдено");
    }
    return wb;
}

// Atomic, with the flush to disk, as a save does.
void SaveOdsRows(benchmark::State& state)
{
    xl::Workbook wb = SavedRows(100000);
    std::string path = TempPath("bench.ods");
    for (auto _ : state) xl::ods::Write(wb, path);
    std::filesystem::remove(path);
}
BENCHMARK(SaveOdsRows)->Unit(benchmark::kMillisecond);

void SaveCsvRows(benchmark::State& state)
{
    xl::Workbook wb = SavedRows(100000);
    std::string path = TempPath("bench.csv");
    for (auto _ : state) xl::csv::Write(wb, path);
    std::filesystem::remove(path);
}
BENCHMARK(SaveCsvRows)->Unit(benchmark::kMillisecond);

// Columns A and B of all 5000 rows written over LibreOffice's file.
void UpdateOdsInPlace(benchmark::State& state)
{
    std::string bytes = ReadBytes(Fixture("column5000_lo.ods"));
    std::string path = TempPath("update.ods");
    xl::ods::Original original;
    xl::Workbook wb = xl::ods::Read(bytes, &original);
    xl::Workbook saved = SavedRows(5000);
    for (auto& [pos, cell] : saved.sheets[0].cells) wb.sheets[0].cells[pos] = cell;
    static int round = 0;   // across the runs the library makes of this function
    for (auto _ : state) {
        // A fresh file each round: a save refuses a file changed behind its back.
        state.PauseTiming();
        std::string file = path + std::to_string(round++);
        std::ofstream(file, std::ios::binary) << bytes;
        state.ResumeTiming();
        if (!xl::ods::WriteOver(original, wb, file)) state.SkipWithError("declined");
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
}
BENCHMARK(UpdateOdsInPlace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
