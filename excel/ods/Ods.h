#pragma once
// OpenDocument spreadsheets (.ods): a zip whose content.xml holds every
// table.  Both directions work on the shared in-memory model (Workbook.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl::ods {

// LibreOffice's sheet size; a cell beyond it is dropped on reading.
inline constexpr std::int32_t kMaxRows = 1048576, kMaxCols = 16384;

// True when the bytes are a zip archive that holds an OpenDocument
// spreadsheet: its mimetype entry says so, or it has no mimetype entry but
// a content.xml.
bool LooksLikeOds(std::string_view bytes);

// What a save needs to update the file a workbook was read from: the file
// itself and the workbook as it was read, so that the cells written since
// can be told from the rest.
struct Original {
    std::string bytes;
    xl::Workbook read;
};

// Every table in document order is a sheet, with its name.  Repeated rows
// and cells count as that many rows and cells (a repeated blank run costs
// nothing); covered cells of a merge keep their place.  Values: float,
// percentage and currency give numbers, date and time give dates (a time
// alone is a fraction of a day), boolean a truth value, string (and a cell
// with text but no type) the text of its paragraphs, joined by line feeds,
// with text:s, text:tab and text:line-break as spaces, tab and line feed.
// A formula's error result is an error value.  Formulas themselves are not
// kept (they are OpenFormula, not the Excel syntax the model holds), only
// their results.  The archive is held to the limits of every zip package
// (ZipPackage.h), repeated cells included.  Fills *original when not null.
// Throws xl::Error: Damaged for a broken archive or XML, TooLarge beyond
// the limits, NotAWorkbook when it holds no table.
xl::Workbook Read(std::string_view bytes, Original* original = nullptr);

// Writes the workbook as a new .ods to path, atomically: mimetype (stored
// first and uncompressed, as the format asks), META-INF/manifest.xml,
// content.xml and styles.xml.  Texts, numbers, truth values, dates (with a
// date style, so that they show as dates) and error values (as formulas
// giving the error).  A workbook without sheets gets one empty table.
// Throws xl::Error (CannotWrite), leaving path untouched.
void Write(const xl::Workbook& wb, const std::string& path);

// Writes wb over the original file, atomically, by patching the first
// table of content.xml only: each cell of the first sheet whose value
// differs from what was read is written in place, a repeated row or cell
// that a written cell falls into being split around it.  Kept byte for
// byte: every other zip entry (styles, settings, meta, pictures, charts,
// the manifest) and, in content.xml, everything outside the written cells:
// other tables, styles of rows, columns and cells (a written cell keeps its
// own style), merges, formulas of the cells not written, annotations,
// shapes.  A written cell loses its formula and its old value.
// Returns false, having touched nothing, when it declines: the sheets were
// added, removed, renamed, or changed beyond the first; the first table
// cannot be found in content.xml (an unexpected namespace prefix, say); a
// written value is not a text or a number.  The caller then writes anew.
// Throws xl::Error when writing fails, leaving path untouched.
bool WriteOver(const Original& original, const xl::Workbook& wb, const std::string& path);

}  // namespace xl::ods
