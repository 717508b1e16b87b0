#pragma once
// Excel workbooks in BIFF records: Excel 97-2003 (BIFF8) and Excel 5.0/95
// (BIFF5/7) inside an OLE2 compound file, and Excel 2.x to 4.0 worksheets
// (BIFF2 to BIFF4), which are a bare record stream.  Both directions work on
// the shared in-memory model (Workbook.h); writing is BIFF8 only.

#include <optional>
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

// The .xls file `original` with the cells of `wb` written in: wb is the
// workbook read from that file (Read) and changed since.  Only the cells
// whose value changed are written, each keeping its XF (a new cell takes its
// row's or column's format); every other record stays as it was, byte for
// byte: fonts, XFs, formats, styles, palette, names, column widths, merged
// cells, row heights, other cells with their formulas and cached results,
// conditional formats, validation, hyperlinks, comments, drawings and charts.
// Rewritten are only the changed sheets' cell tables (ROW, cells, DBCELL),
// INDEX and DIMENSIONS, the shared strings (new ones appended) with EXTSST,
// and the stream positions in BOUNDSHEET and INDEX.  The compound file keeps
// every other stream and storage (summary information, VBA, ...) byte for
// byte.
// Returns nullopt, deciding nothing, when wb no longer matches the file's
// sheets (one added, removed or renamed, or a chart, dialog or macro sheet
// given cells): the caller then writes the workbook anew.
// Throws xl::Error: UnsupportedVersion for Excel 5.0/95 and older (which
// would lose everything we do not model), PasswordProtected, Damaged,
// BeyondLimits for a cell beyond 65536 rows or 256 columns, Other when a cell
// to be written anchors a shared or array formula other cells still need.
std::optional<std::string> Update(std::string_view original, const xl::Workbook& wb);

}  // namespace xl::xls
