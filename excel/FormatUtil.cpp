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

// "10:30", "23:44:51.894" (a trailing Z allowed) to seconds.
namespace {

bool ParseTimeOfDay(std::string_view s, double& seconds)
{
    int hh = 0, mm = 0;
    double ss = 0;
    while (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
    auto num = [&](std::size_t pos, int& out) {
        if (pos + 2 > s.size()) return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + 2, out);
        return r.ec == std::errc() && r.ptr == s.data() + pos + 2;
    };
    if (s.size() < 5 || !num(0, hh) || s[2] != ':' || !num(3, mm) || hh > 24 || mm > 59) return false;
    if (s.size() > 5) {
        if (s[5] != ':') return false;
        std::string_view rest = s.substr(6);
        auto r = std::from_chars(rest.data(), rest.data() + rest.size(), ss);
        if (r.ec != std::errc() || r.ptr != rest.data() + rest.size() || ss < 0 || ss >= 61) return false;
    }
    seconds = hh * 3600 + mm * 60 + ss;
    return true;
}

}  // namespace

// An ISO 8601 duration of days and time ("PT0H11M0.000S", "P1DT2H") to days.
bool ParseIsoDuration(std::string_view s, double& days)
{
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.size() < 3 || s[0] != 'P') return false;
    double total = 0;   // seconds
    bool inTime = false, any = false;
    for (std::size_t i = 1; i < s.size();) {
        if (s[i] == 'T' && !inTime) {
            inTime = true;
            ++i;
            continue;
        }
        double n = 0;
        auto r = std::from_chars(s.data() + i, s.data() + s.size(), n);
        if (r.ec != std::errc() || r.ptr == s.data() + s.size() || n < 0) return false;
        char unit = *r.ptr;
        i = std::size_t(r.ptr - s.data()) + 1;
        if (!inTime && unit == 'W') total += n * 7 * 86400;
        else if (!inTime && unit == 'D') total += n * 86400;
        else if (inTime && unit == 'H') total += n * 3600;
        else if (inTime && unit == 'M') total += n * 60;
        else if (inTime && unit == 'S') total += n;
        else return false;   // years and months have no fixed length
        any = true;
    }
    if (!any) return false;
    days = (negative ? -total : total) / 86400.0;
    return true;
}

// The text of a t="d" cell to a serial in the 1900 date system: a date
// ("2024-03-15"), a date and time ("2024-03-15T10:30:00Z"), a time of day
// ("10:10:10", the serial's fraction) or a duration ("PT0H11M0.000S", days).
bool ParseIsoDateTime(std::string_view s, double& serial)
{
    if (!s.empty() && (s[0] == 'P' || s[0] == '-')) return ParseIsoDuration(s, serial);
    double seconds = 0;
    if (s.size() >= 3 && s[2] == ':') {
        if (!ParseTimeOfDay(s, seconds)) return false;
        serial = seconds / 86400.0;
        return true;
    }
    int y = 0, m = 0, d = 0;
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > s.size()) return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
        return r.ec == std::errc() && r.ptr == s.data() + pos + len;
    };
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, m) || s[7] != '-' || !num(8, 2, d)) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    if (s.size() > 10 && (s[10] != 'T' || !ParseTimeOfDay(s.substr(11), seconds))) return false;
    // Days from 1970-01-01 (proleptic Gregorian), then to the 1899-12-30 base.
    int yy = y - (m <= 2);
    int era = (yy >= 0 ? yy : yy - 399) / 400;
    unsigned yoe = unsigned(yy - era * 400);
    unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + (long long)doe - 719468 + 25569;
    // Excel counts 29 February 1900, which never was: its serials from
    // 1 March 1900 on are one more than the calendar's, the earlier ones not.
    if (days >= 2 && days < 61) --days;
    serial = double(days) + seconds / 86400.0;
    return true;
}

}  // namespace xl
