// .xlsx speed: reading the 5000-row column (format reader alone, and the
// whole object-model path the import takes), and writing 100,000 rows of two
// text cells, beside libxlsxwriter writing the same rows on its own.
// Python's openpyxl doing the same work: bench/xlsx_python_reference.py.

#include <benchmark/benchmark.h>

#include <xlsxwriter.h>
#include <zip.h>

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

// A sheet that claims every cell of the sheet (dimension A1:XFD1048576) and
// holds three, the last in the sheet's last cell: reading it must cost what
// three cells cost.  Reports how much the resident size grows while it is held.
std::string ClaimAllHoldThree()
{
    std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\"><sheets>"
                            "<sheet name=\"Всё\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><dimension ref=\"A1:XFD1048576\"/><sheetData>"
                                     "<row r=\"1\" spans=\"1:16384\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row r=\"500000\"><c r=\"M500000\"><v>2</v></c></row>"
                                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>3</v></c></row></sheetData></worksheet>"},
    };
    std::string path = TempPath("claims.xlsx");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : parts)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_close(z);
    std::string bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void ReadSheetClaimingEveryCell(benchmark::State& state)
{
    std::string bytes = ClaimAllHoldThree();
    std::size_t cells = 0;
    long growth = 0;
    for (auto _ : state) {
        long before = ResidentKiB();
        xl::Workbook wb = xl::xlsx::Read(bytes);
        growth = std::max(growth, ResidentKiB() - before);   // measured while the workbook is held
        cells = wb.sheets[0].cells.size();
    }
    state.counters["cells"] = double(cells);
    state.counters["resident_growth_KiB"] = double(growth);
}
BENCHMARK(ReadSheetClaimingEveryCell)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
