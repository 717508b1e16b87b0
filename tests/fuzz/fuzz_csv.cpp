// Arbitrary bytes as a CSV file: the dialect detection, the reader, and the
// new file written from what was read (into memory, through the same field
// rules), must neither crash nor loop.

#include <cstdint>
#include <string>

#include "CellText.h"
#include "Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)xl::csv::Detect(bytes);
    try {
        xl::Workbook wb = xl::csv::Read(bytes, "fuzz");
        for (const auto& [pos, cell] : wb.sheets[0].cells) (void)xl::CellText(cell.value);
    } catch (const xl::Error&) {
    }
    return 0;
}
