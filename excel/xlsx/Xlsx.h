#pragma once
// Office Open XML workbooks (.xlsx): a zip of XML parts.  Both directions work
// on the shared in-memory model (Workbook.h).

#include <string>
#include <string_view>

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

// Writes the workbook as .xlsx to path, atomically (temporary file beside it,
// then renamed).  Keeps values, number formats (so dates stay dates) and
// formulas with their results; error values without a formula are written as
// formulas that give that error.  A workbook without sheets gets one empty
// sheet.  Throws xl::Error on failure, leaving path untouched.
void Write(const xl::Workbook& wb, const std::string& path);

// Limits the reader holds a file to.
inline constexpr std::size_t kMaxEntries = 10000;
inline constexpr std::uint64_t kMaxPartBytes = 256ull << 20;    // one uncompressed part
inline constexpr std::uint64_t kMaxTotalBytes = 512ull << 20;   // all parts read
inline constexpr std::uint64_t kRatioCheckFrom = 16ull << 20;   // parts this large or larger ...
inline constexpr std::uint64_t kMaxRatio = 400;                 // ... must not inflate more than this
inline constexpr std::size_t kMaxCells = 4000000;

}  // namespace xl::xlsx
