#pragma once
// The text of a cell's value, as the import window and the import show it.

#include <string>

#include "Workbook.h"

namespace xl {

// Empty: "".  Text: itself.  Number: a whole number of up to 15 digits as
// plain digits ("-42", "89161234567"); any other number in general format
// with 15 significant digits and the system's decimal separator ("12,5" under
// a Russian locale), in exponent form when very large or very small
// ("1E20", "1,5E-7").  Date: the system's short date form, with the time
// when there is one.  Truth value: "True" / "False".  Error value: throws
// xl::Error, since it has no text.
std::string CellText(const Value& value);

// The decimal separator and date form come from the C library's locale
// (LC_NUMERIC, LC_TIME); a Qt program has set it from the environment with
// setlocale(LC_ALL, "").
}  // namespace xl
