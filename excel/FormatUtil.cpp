#include "FormatUtil.h"

#include <charconv>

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

bool IsDateFormatCode(std::string_view code)
{
    if (EqualsNoCase(code, "General")) return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char ch = code[i];
        switch (ch) {
        case ';':
            return false;   // the first section decides
        case '"': {
            auto end = code.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            i = end;
            break;
        }
        case '\\': case '_': case '*':
            ++i;            // the next character is literal or padding
            break;
        case '[': {
            auto end = code.find(']', i + 1);
            if (end == std::string_view::npos) return false;
            std::string_view tag = code.substr(i + 1, end - i - 1);
            // [h], [mm], [ss]: elapsed time; other tags are colours, conditions, locales.
            if (!tag.empty() && (tag[0] == 'h' || tag[0] == 'H' || tag[0] == 'm' || tag[0] == 'M' ||
                                 tag[0] == 's' || tag[0] == 'S') &&
                tag.find_first_not_of(tag[0]) == std::string_view::npos)
                return true;
            i = end;
            break;
        }
        default:
            switch (ch | 0x20) {
            case 'd': case 'm': case 'y': case 'h': case 's': case 'e':
                // "E+" / "e-" is an exponent, not the era year.
                if ((ch | 0x20) == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) break;
                return true;
            default:
                break;
            }
        }
    }
    return false;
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

// "2024-03-15" or "2024-03-15T10:30:00" to a serial in the 1900 date system.
bool ParseIsoDate(std::string_view s, double& serial)
{
    int y = 0, m = 0, d = 0, hh = 0, mm = 0;
    double ss = 0;
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > s.size()) return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
        return r.ec == std::errc() && r.ptr == s.data() + pos + len;
    };
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, m) || s[7] != '-' || !num(8, 2, d)) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    if (s.size() > 10) {
        if (s[10] != 'T' || s.size() < 16 || !num(11, 2, hh) || s[13] != ':' || !num(14, 2, mm)) return false;
        if (s.size() > 16) {
            if (s[16] != ':') return false;
            std::string_view rest = s.substr(17);
            while (!rest.empty() && (rest.back() == 'Z')) rest.remove_suffix(1);
            auto r = std::from_chars(rest.data(), rest.data() + rest.size(), ss);
            if (r.ec != std::errc() || r.ptr != rest.data() + rest.size()) return false;
        }
    }
    // Days from 1970-01-01 (proleptic Gregorian), then to the 1899-12-30 base.
    int yy = y - (m <= 2);
    int era = (yy >= 0 ? yy : yy - 399) / 400;
    unsigned yoe = unsigned(yy - era * 400);
    unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + (long long)doe - 719468;
    serial = double(days + 25569) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}


}  // namespace xl
