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

// What went wrong, so that callers can word it for their user (the windows
// in Russian, kalvero-batch in one line) without parsing text.
enum class ErrorKind {
    Other,               // misuse of the object model and anything not below
    NotAWorkbook,        // no format's signature matches the content
    Damaged,             // the signature matched, the content is broken
    UnsupportedVersion,  // a format version we do not read or cannot update
    PasswordProtected,   // encrypted workbook
    TooLarge,            // beyond the readers' size and count limits
    CannotRead,          // missing, unreadable, a folder, I/O error
    CannotWrite,         // the folder or file cannot be written, disk full
    BeyondLimits,        // more rows or columns than the file format holds
    InUse,               // another program holds the file (lock file)
};

// The kind in a few English words ("damaged", "cannot write"), for one-line
// messages such as kalvero-batch's "kind, file, detail".
const char* ErrorKindName(ErrorKind kind);

// Raised by every reader, writer and object-model operation on failure.
// detail() says what exactly (English, for a log or a second line) without
// repeating the kind; file() is the workbook's path, added once by the layer
// that knows it.  what() joins the three: '"book.xls": damaged: <detail>'.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& detail) : Error(ErrorKind::Other, detail) {}
    Error(ErrorKind kind, const std::string& detail, const std::string& file = {})
        : std::runtime_error(Compose(kind, file, detail)), kind_(kind), detail_(detail), file_(file)
    {
    }

    ErrorKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    const std::string& file() const { return file_; }
    // The same failure naming the file, unless it already names one.
    Error WithFile(const std::string& file) const { return file_.empty() ? Error(kind_, detail_, file) : *this; }

private:
    static std::string Compose(ErrorKind kind, const std::string& file, const std::string& detail);
    ErrorKind kind_;
    std::string detail_;
    std::string file_;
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

// Workbooks hold more than worksheets; only worksheets take part in the
// object model's Worksheets, import and save.  The others are kept so that an
// update in place leaves them as they were.
enum class SheetKind { Worksheet, Chart, Dialog, Macro };

struct Sheet {
    std::string name;
    std::map<std::pair<std::int32_t, std::int32_t>, Cell> cells;   // (row, column) -> cell
    SheetKind kind = SheetKind::Worksheet;

    const Cell* find(std::int32_t row, std::int32_t col) const
    {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

enum class Format { Xls, Xlsx, Ods, Csv };

struct Workbook {
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

// Format limits (rows, columns) of each file format.
inline constexpr std::int32_t kXlsMaxRows = 65536, kXlsMaxCols = 256;
inline constexpr std::int32_t kXlsxMaxRows = 1048576, kXlsxMaxCols = 16384;

}  // namespace xl
