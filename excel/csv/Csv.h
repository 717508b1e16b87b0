#pragma once
// CSV files: one sheet of texts.  A CSV has no signature, so it is chosen by
// its name (".csv"); the separator and the encoding are told by the bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl::csv {

// The most a sheet read from CSV may hold, as in the spreadsheet programs.
inline constexpr std::int32_t kMaxRows = 1048576, kMaxCols = 16384;

enum class Encoding { Utf8Bom, Utf8, Cp1251 };

// How a file is written: separator, encoding, line end ("\r\n", "\n" or
// "\r", the first one the file uses).
struct Dialect {
    char separator = ';';
    Encoding encoding = Encoding::Utf8Bom;
    std::string lineEnd = "\r\n";
};

// The dialect of a file: the encoding from a UTF-8 byte-order mark, else
// from whether the bytes are valid UTF-8, else windows-1251; the separator
// (";", "," or tab) the one that splits the first lines (up to 20, quoted
// fields counted as one) most consistently into more than one field, ";"
// when none does.
Dialect Detect(std::string_view bytes);

// What a save needs to update the file in place.
struct Original {
    std::string bytes;
    Dialect dialect;
    xl::Workbook read;
};

// One sheet named sheetName.  Fields follow RFC 4180: a quoted field may
// hold separators, line breaks and doubled quotes; a line ends in CR LF, LF
// or CR.  Every non-empty field is a text cell as written ("0123" stays
// "0123"); empty fields are empty cells.  Throws xl::Error (TooLarge) for
// more rows, columns or cells than a sheet holds.  Fills *original when not
// null.
xl::Workbook Read(std::string_view bytes, const std::string& sheetName, Original* original = nullptr);

// Writes the first sheet as a new CSV, atomically: UTF-8 with a byte-order
// mark (so that Excel shows Cyrillic), ";" as the separator (as Excel does
// in Russian locales), CR LF line ends; a field holding ";", a quote or a
// line break is quoted.  Values other than texts are written as their cell
// text; an error value as its text.  Throws xl::Error (CannotWrite),
// leaving path untouched.
void Write(const xl::Workbook& wb, const std::string& path);

// Writes wb over the original file, atomically, replacing only the fields
// of the cells whose value differs from what was read, each in the file's
// own encoding and quoted as the field it replaces was (or when it must
// be).  Kept byte for byte: every other field, line and separator, the
// byte-order mark, the line ends; lines added below the last one take the
// file's line end.  Returns false, having touched nothing, when it
// declines: the workbook has more than one sheet, or a written text cannot
// be written in the file's encoding (a character windows-1251 lacks), or a
// written value is not a text or a number.  Throws xl::Error when writing
// fails, leaving path untouched.
bool WriteOver(const Original& original, const xl::Workbook& wb, const std::string& path);

}  // namespace xl::csv
