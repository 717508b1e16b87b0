#pragma once
// Excel workbooks in BIFF records: Excel 97-2003 (BIFF8) and Excel 5.0/95
// (BIFF5/7) inside an OLE2 compound file, and Excel 2.x to 4.0 worksheets
// (BIFF2 to BIFF4), which are a bare record stream.  Both directions work on
// the shared in-memory model (Workbook.h); writing is BIFF8 only.

#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl::xls {

// True when the bytes start like a compound file or like a bare BIFF2 to
// BIFF4 record stream.  Cheap: looks at the first bytes only; whether the
// rest is a whole workbook is for Read to say (damaged, encrypted, or no
// workbook stream in the container).
bool LooksLikeXls(std::string_view bytes);

// Every sheet in workbook order, each with its kind (chart and macro sheets
// come back as empty sheets with their names; a dialog sheet is a worksheet
// whose options say so; VBA modules are left out).  Formula cells carry
// their cached result; dates are recognised by their number format.  The
// one sheet of a BIFF2 to BIFF4 file is named "Sheet1".  Throws xl::Error on
// a damaged, encrypted or unsupported file (an Excel 4.0 workbook of several
// sheets, an unknown BIFF version).
xl::Workbook Read(std::string_view bytes);

// The whole file.  Formula cells are written as their results.  Throws
// xl::Error when a cell lies beyond 65536 rows or 256 columns.
std::string Write(const xl::Workbook& wb);

}  // namespace xl::xls
