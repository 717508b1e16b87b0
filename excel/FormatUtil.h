#pragma once
// Small facts about spreadsheet cells shared by the file formats and the
// object model: number formats that mean a date, error values, cell names.

#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

// The format code of a built-in number format id (0 -> "General"); ids
// without a fixed code give "General", except the locale-dependent date ids,
// which give a date code.
std::string BuiltinFormat(unsigned id);
// Built-in ids 14 to 22, 45 to 47 and the East Asian date ids 27 to 36, 50 to 58.
bool IsBuiltinDateFormat(unsigned id);
// A format code that shows a date or a time, as Excel decides it: its first
// section has day, month, year, hour, minute or second codes outside quoted
// text, escapes, _ and * operands, [colour], [condition] and [$-locale] tags
// and the word General; [h], [mm] and [ss] count as time.
bool IsDateFormatCode(std::string_view code);
// A format code that shows elapsed time ([h]:mm:ss, [mm]:ss): its number is a
// count of days, not a point in time, so it is the same in both date systems.
bool IsElapsedTimeFormatCode(std::string_view code);

// The BIFF code of an error value's text ("#DIV/0!" -> 0x07); unknown texts give #N/A's 0x2A.
std::uint8_t ErrorCodeOf(std::string_view text);
// One of the seven error texts ("#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A").
bool IsErrorText(std::string_view text);
// The text of a BIFF error code (0x07 -> "#DIV/0!"); unknown codes give "#N/A".
std::string ErrorTextOf(std::uint8_t code);

// "A", "Z", "AA", ... for a column from 0.
std::string ColumnName(std::int32_t col);
// "B3" for row 2, column 1 (both from 0).
std::string CellName(std::int32_t row, std::int32_t col);

bool EqualsNoCase(std::string_view a, std::string_view b);

// ISO 8601 as .xlsx and .ods store dates, to a serial in the 1900 date
// system: a date ("2024-03-15"), a date and time ("2024-03-15T10:30:00Z"),
// a time of day ("10:10:10", the serial's fraction) or a duration
// ("PT0H11M0.000S", days).  False when malformed.
bool ParseIsoDateTime(std::string_view s, double& serial);
// An ISO 8601 duration of days and time ("PT12H30M00S", "P1DT2H") to days.
bool ParseIsoDuration(std::string_view s, double& days);

}  // namespace xl
