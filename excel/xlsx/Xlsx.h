#pragma once
// Office Open XML workbooks (.xlsx): a zip of XML parts.  Both directions work
// on the shared in-memory model (Workbook.h).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Workbook.h"

namespace xl::xlsx {

// True when the bytes are a zip archive that holds a spreadsheet workbook part.
bool LooksLikeXlsx(std::string_view bytes);

// Every sheet in workbook order with its name; chart and macro sheets come
// back empty.  Cells: shared and inline strings (rich text runs joined),
// numbers, truth values, error values, formula results (the formula text is
// kept when the cell has its own), dates told by their number format.  Dates
// always come back in the 1900 date system (a 1904 workbook's serials are
// shifted), so date1904 is false afterwards.  What the archive claims is
// checked against limits (entry count, uncompressed sizes, compression
// ratio, cell count) before it costs time or memory.  Throws xl::Error for a
// damaged file or one beyond the limits.
xl::Workbook Read(std::string_view bytes);

// What a save needs to write a workbook back into the package it came from,
// keeping everything but the cell data as it was: the file itself, and per
// sheet its part, the cells' style indices and the rows' attributes.
struct Original {
    std::string bytes;
    std::string workbookPart;
    std::string stylesPart;   // empty when the package has none
    bool date1904 = false;
    struct SheetPart {
        std::string part;   // empty for chart, dialog and macro sheets
        std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> styles;   // (row, col) -> s, when not 0
        std::map<std::int32_t, std::string> rowAttributes;   // row -> ' ht="20" customHeight="1"', escaped
    };
    std::vector<SheetPart> sheets;   // one per sheet of the workbook read
};

// Read, and also fill *original (when not null) for WriteOver.
xl::Workbook Read(std::string_view bytes, Original* original);

// Writes wb into a copy of the original package, atomically: every part but
// the worksheets' cell data is copied as it was (styles, column widths,
// merged cells, pictures, names, ...); each cell keeps its style, each row
// its height and other attributes.  The calculation chain is dropped and a
// full recalculation asked for on opening, since cell values have changed.
// A date written into a cell without a style gets a date style added to the
// package's styles (or, in a package without styles, an ISO 8601 date cell).
// Returns false, having touched nothing, when the package cannot be patched
// (a sheet was added or removed, or a worksheet part is damaged: its sheet
// data cannot be found); the caller then writes with Write.
// Throws xl::Error when writing fails, leaving path untouched.
bool WriteOver(const Original& original, const xl::Workbook& wb, const std::string& path);

// Text escaped for XML character data or (attribute) a quoted attribute value.
std::string EscapeXml(std::string_view text, bool attribute);

// Writes the workbook as .xlsx to path, atomically (temporary file beside it,
// then renamed).  Keeps values, number formats (so dates stay dates) and
// formulas with their results; error values without a formula are written as
// formulas that give that error.  A workbook without sheets gets one empty
// sheet.  Throws xl::Error on failure, leaving path untouched.
void Write(const xl::Workbook& wb, const std::string& path);

// The reader holds a file to the limits of every zip package (ZipPackage.h).

}  // namespace xl::xlsx
