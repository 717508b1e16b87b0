#include "FormatUtil.h"

namespace xl {

std::string BuiltinFormat(unsigned id)
{
    switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return IsBuiltinDateFormat(id) ? "yyyy-mm-dd" : "General";
    }
}

bool IsBuiltinDateFormat(unsigned id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

namespace {

// What the first section of a number format shows of a number.
struct FormatCodes {
    bool date = false;      // day, month, year, hour, minute or second codes
    bool elapsed = false;   // [h], [mm], [ss]: elapsed time
};

// Excel's rule: a number shows as a date when the section that formats it
// has date or time codes.  Quoted text, \-escaped characters, the character
// after _ (a space as wide as it) and * (repeated to fill), colours,
// conditions and locale tags in brackets, and the word General hold none;
// [h], [mm] and [ss] are elapsed time.  The first section decides: it is the
// one for positive numbers, or the first condition.
FormatCodes CodesOf(std::string_view code)
{
    FormatCodes found;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char ch = code[i];
        switch (ch) {
        case ';':
            return found;
        case '"': {
            auto end = code.find('"', i + 1);
            if (end == std::string_view::npos) return found;
            i = end;
            break;
        }
        case '\\': case '_': case '*':
            ++i;
            break;
        case '[': {
            auto end = code.find(']', i + 1);
            if (end == std::string_view::npos) return found;
            std::string_view tag = code.substr(i + 1, end - i - 1);
            char first = char(tag.empty() ? 0 : tag[0] | 0x20);
            if ((first == 'h' || first == 'm' || first == 's') &&
                tag.find_first_not_of(tag[0]) == std::string_view::npos) {
                found.date = found.elapsed = true;
            }
            i = end;
            break;
        }
        case 'G': case 'g':
            if (EqualsNoCase(code.substr(i, 7), "General")) {
                i += 6;
                break;
            }
            break;
        default:
            switch (ch | 0x20) {
            case 'd': case 'm': case 'y': case 'h': case 's':
                found.date = true;
                break;
            case 'e':
                // "E+" / "e-" is an exponent, not the era year.
                if (i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) break;
                found.date = true;
                break;
            default:
                break;
            }
        }
    }
    return found;
}

}  // namespace

bool IsDateFormatCode(std::string_view code)
{
    return CodesOf(code).date;
}

bool IsElapsedTimeFormatCode(std::string_view code)
{
    return CodesOf(code).elapsed;
}

std::uint8_t ErrorCodeOf(std::string_view text)
{
    if (text == "#NULL!") return 0x00;
    if (text == "#DIV/0!") return 0x07;
    if (text == "#VALUE!") return 0x0F;
    if (text == "#REF!") return 0x17;
    if (text == "#NAME?") return 0x1D;
    if (text == "#NUM!") return 0x24;
    return 0x2A;
}

bool IsErrorText(std::string_view text)
{
    return text == "#N/A" || ErrorCodeOf(text) != 0x2A;
}

std::string ErrorTextOf(std::uint8_t code)
{
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
    }
}

std::string ColumnName(std::int32_t col)
{
    std::string out;
    for (std::int64_t c = std::int64_t(col) + 1; c > 0; c = (c - 1) / 26)
        out.insert(out.begin(), char('A' + (c - 1) % 26));
    return out;
}

std::string CellName(std::int32_t row, std::int32_t col)
{
    return ColumnName(col) + std::to_string(std::int64_t(row) + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x | 0x20);
        if (y >= 'A' && y <= 'Z') y = char(y | 0x20);
        if (x != y) return false;
    }
    return true;
}

}  // namespace xl
