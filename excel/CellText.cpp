#include "CellText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace xl {
namespace {

std::string DecimalSeparator()
{
    const lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && *lc->decimal_point) return lc->decimal_point;
    return ".";
}

// General format with 15 significant digits: plain digits for whole numbers
// of up to 15 digits, fixed notation while the number has at most 15 digits
// before the separator and is not below 0.0001, exponent notation otherwise.
std::string NumberText(double v)
{
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        char buf[32];
        long long whole = static_cast<long long>(v);
        auto r = std::to_chars(buf, buf + sizeof buf, whole);
        return std::string(buf, r.ptr);
    }
    // to_chars never looks at the locale, so the separator is ours to choose.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string sci(buf, r.ptr);                     // "-1.23450000000000e+02"
    bool negative = sci[0] == '-';
    auto e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string sep = DecimalSeparator();
    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += sep + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        std::size_t intDigits = std::size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + sep + digits.substr(intDigits);
        }
    } else {
        out += "0" + sep + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long yy = (long long)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

std::string Strftime(const char* format, const std::tm& tm)
{
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// A date serial (days since 1899-12-30, the fraction being the time of day;
// before 1 March 1900 as Excel counts them) as the system's short date,
// followed by the time when there is one; a serial below one day gives the
// time alone.
std::string DateText(double serial)
{
    // Beyond years 1 to 9999 there is no date to show; fall back to the number.
    if (!(serial > -693594.0 && serial < 2958466.0)) return NumberText(serial);
    double whole = std::trunc(serial);
    long long seconds = std::llround(std::fabs(serial - whole) * 86400.0);
    long long days = (long long)whole;
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial < 0 ? -1 : 1;
    }
    int y;
    unsigned m, d;
    if (days >= 0 && days < 61) {
        // Excel's calendar before March 1900: serial 1 is 1 January 1900 and
        // serial 60 the 29 February 1900 that never was; 0 is "1900-01-00".
        y = 1900;
        m = days <= 31 ? 1 : 2;
        d = unsigned(days <= 31 ? days : days - 31);
    } else {
        CivilFromDays(days - 25569, y, m, d);   // 25569 days from 1899-12-30 to 1970-01-01
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = int(m) - 1;
    tm.tm_mday = int(d);
    tm.tm_hour = int(seconds / 3600);
    tm.tm_min = int(seconds / 60 % 60);
    tm.tm_sec = int(seconds % 60);
    // Day of week for formats that show it: 1970-01-01 was a Thursday.
    long long unixDays = days - 25569;
    tm.tm_wday = int(((unixDays % 7) + 7 + 4) % 7);
    if (days == 0 && seconds != 0) return Strftime("%X", tm);
    std::string text = Strftime("%x", tm);
    if (seconds != 0) text += " " + Strftime("%X", tm);
    return text;
}

}  // namespace

std::string CellText(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Empty: return {};
    case ValueKind::Text: return value.text;
    case ValueKind::Number: return NumberText(value.number);
    case ValueKind::Date: return DateText(value.number);
    case ValueKind::Bool: return value.number != 0 ? "True" : "False";
    case ValueKind::Error:
        throw Error("the cell holds the error value " + (value.text.empty() ? std::string("#N/A?") : value.text) +
                    ", which has no text");
    }
    throw Error("the cell holds a value of an unknown kind");
}

}  // namespace xl
