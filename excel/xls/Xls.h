#pragma once
// Excel 97-2003 workbooks: BIFF8 records inside an OLE2 compound file.
// Both directions work on the shared in-memory model (Workbook.h).

#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl::xls {

// True when the bytes are a compound file that holds a "Workbook" (or "Book")
// stream.  Cheap: parses the container's header and directory only.
bool LooksLikeXls(std::string_view bytes);

// Every sheet in workbook order (chart and macro sheets come back as empty
// sheets with their names; VBA modules are left out).  Formula cells carry their cached result; dates
// are recognised by their number format.  Throws xl::Error on a damaged or
// unsupported file (BIFF5 and older are refused).
xl::Workbook Read(std::string_view bytes);

// The whole file.  Formula cells are written as their results.  Throws
// xl::Error when a cell lies beyond 65536 rows or 256 columns.
std::string Write(const xl::Workbook& wb);

}  // namespace xl::xls
