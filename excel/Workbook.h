#pragma once
// In-memory workbook shared by the file-format readers and writers and by the
// spreadsheet application layer.  Sparse: memory grows with the cells held,
// never with a sheet's claimed dimensions.  Rows and columns count from 0.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace xl {

// Raised by every reader, writer and object-model operation on failure.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueKind { Empty, Number, Text, Date, Bool, Error };

struct Value {
    ValueKind kind = ValueKind::Empty;
    double number = 0;   // Number and Date (days since 1899-12-30); Bool: 0 or 1; Error: the BIFF error code
    std::string text;    // Text (UTF-8); for Error also its display text, e.g. "#DIV/0!"

    static Value Empty() { return {}; }
    static Value Number(double v) { return {ValueKind::Number, v, {}}; }
    static Value Date(double serial) { return {ValueKind::Date, serial, {}}; }
    static Value Text(std::string s) { return {ValueKind::Text, 0, std::move(s)}; }
    static Value Bool(bool b) { return {ValueKind::Bool, b ? 1.0 : 0.0, {}}; }
    static Value ErrorCode(std::uint8_t code, std::string shown) { return {ValueKind::Error, double(code), std::move(shown)}; }
    bool operator==(const Value&) const = default;
};

struct Cell {
    Value value;
    std::string formula;     // formula text without "=" when the cell held one (value = its cached result)
    std::string numFormat;   // number format string when not "General" (dates, currency, ...)
    bool operator==(const Cell&) const = default;
};

struct Sheet {
    std::string name;
    std::map<std::pair<std::int32_t, std::int32_t>, Cell> cells;   // (row, column) -> cell

    const Cell* find(std::int32_t row, std::int32_t col) const
    {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

enum class Format { Xls, Xlsx };

struct Workbook {
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

// Format limits (rows, columns) of each file format.
inline constexpr std::int32_t kXlsMaxRows = 65536, kXlsMaxCols = 256;
inline constexpr std::int32_t kXlsxMaxRows = 1048576, kXlsxMaxCols = 16384;

}  // namespace xl
