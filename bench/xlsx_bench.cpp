// .xlsx speed: reading the 5000-row column (format reader alone, and the
// whole object-model path the import takes), and writing 100,000 rows of two
// text cells, beside libxlsxwriter writing the same rows on its own.
// Python's openpyxl doing the same work: bench/xlsx_python_reference.py.

#include <benchmark/benchmark.h>

#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "CellText.h"
#include "UExcelUtil.h"
#include "xlsx/Xlsx.h"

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

// The format reader alone: bytes in memory to the sparse workbook, then the column.
void ReadColumn(benchmark::State& state, const char* name)
{
    std::string bytes = ReadBytes(Fixture(name));
    for (auto _ : state) {
        xl::Workbook wb = xl::xlsx::Read(bytes);
        double sum = 0;
        for (int r = 0; r < 5000; ++r)
            if (const xl::Cell* c = wb.sheets[0].find(r, 0)) sum += c->value.number;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK_CAPTURE(ReadColumn, libreoffice, "column5000_lo.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadColumn, openpyxl, "column5000_openpyxl.xlsx")->Unit(benchmark::kMillisecond);

// What the import does: open the file, read every cell's text through a range, close.
void OpenAndReadColumnTexts(benchmark::State& state, const char* name)
{
    std::string file = Fixture(name);
    TExcelUClass().ConnectExcel("Excel.Application");
    for (auto _ : state) {
        auto book = ExcelApp->Workbooks().Open(file, 0, true);
        auto range = book.WorkSheets(1).Range("A1:A5000");
        std::size_t length = 0;
        for (int r = 1; r <= 5000; ++r) length += xl::CellText(range.Cells(r, 1).Value()).size();
        benchmark::DoNotOptimize(length);
        book.Close();
    }
    ExcelApp->Quit();
    ExcelApp.reset();
}
BENCHMARK_CAPTURE(OpenAndReadColumnTexts, libreoffice, "column5000_lo.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenAndReadColumnTexts, openpyxl, "column5000_openpyxl.xlsx")->Unit(benchmark::kMillisecond);

std::string CityText(int r) { return "8916" + std::to_string(1000000 + r); }
std::string ResultText(int r) { return "Абонент номер " + std::to_string(r); }

// Our writer, atomic replacement (temporary file, flush to disk, rename) included.
void Write100kTwoTextCells(benchmark::State& state)
{
    xl::Workbook wb;
    wb.sheets.push_back({"Результат", {}});
    for (int r = 0; r < 100000; ++r) {
        wb.sheets[0].cells[{r, 0}] = {xl::Value::Text(CityText(r)), {}, {}};
        wb.sheets[0].cells[{r, 1}] = {xl::Value::Text(ResultText(r)), {}, {}};
    }
    std::string out = TempPath("rows.xlsx");
    for (auto _ : state) xl::xlsx::Write(wb, out);
    state.counters["bytes"] = double(std::filesystem::file_size(out));
    std::filesystem::remove(out);
}
BENCHMARK(Write100kTwoTextCells)->Unit(benchmark::kMillisecond);

// libxlsxwriter on its own, same rows, same mode, straight to the file.
void LibxlsxwriterAlone100kTwoTextCells(benchmark::State& state)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int r = 0; r < 100000; ++r) rows.emplace_back(CityText(r), ResultText(r));
    std::string out = TempPath("plain.xlsx");
    for (auto _ : state) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* wb = workbook_new_opt(out.c_str(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Результат");
        for (int r = 0; r < 100000; ++r) {
            worksheet_write_string(ws, lxw_row_t(r), 0, rows[std::size_t(r)].first.c_str(), nullptr);
            worksheet_write_string(ws, lxw_row_t(r), 1, rows[std::size_t(r)].second.c_str(), nullptr);
        }
        if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    }
    std::filesystem::remove(out);
}
BENCHMARK(LibxlsxwriterAlone100kTwoTextCells)->Unit(benchmark::kMillisecond);

// The whole save path of the object model: new workbook, 200,000 cell writes, SaveAs.
void SaveAs100kTwoTextCells(benchmark::State& state)
{
    std::string out = TempPath("saved.xlsx");
    TExcelUClass().ConnectExcel("Excel.Application");
    for (auto _ : state) {
        auto book = ExcelApp->Workbooks().Add();
        auto sheet = book.WorkSheets(1);
        for (int r = 1; r <= 100000; ++r) {
            sheet.Cells(r, 1).SetValue(CityText(r));
            sheet.Cells(r, 2).SetValue(ResultText(r));
        }
        book.SaveAs(out);
        book.Close();
    }
    ExcelApp->Quit();
    ExcelApp.reset();
    std::filesystem::remove(out);
}
BENCHMARK(SaveAs100kTwoTextCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
