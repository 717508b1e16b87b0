// The text of a cell's value, as the import window and the import read it.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "CellText.h"
#include "TestUtil.h"

namespace {

using xl::CellText;
using xl::Value;

// Puts the C library into a locale for one test and back to "C" afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// A Russian locale, compiled into a private folder when the system has none.
bool UseRussianLocale(testutil::TempDir& dir)
{
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8")) return true;
    int status = 0;
    testutil::Run("localedef -i ru_RU -f UTF-8 " + testutil::Quote(dir / "ru_RU.UTF-8") + " >/dev/null 2>&1", &status);
    if (status != 0) return false;
    setenv("LOCPATH", dir.path().c_str(), 1);
    bool ok = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

struct Case {
    Value value;
    const char* text;
};

TEST(CellText, NumbersInTheCLocale)
{
    LocaleScope c("C");
    const Case cases[] = {
        {Value::Number(123456), "123456"},
        {Value::Number(89161234567.0), "89161234567"},
        {Value::Number(123456789012345.0), "123456789012345"},     // 15 digits: still plain
        {Value::Number(1234567890123456.0), "1.23456789012346E15"},  // 16 digits: rounded, exponent
        {Value::Number(1e15), "1E15"},
        {Value::Number(-42), "-42"},
        {Value::Number(0), "0"},
        {Value::Number(-0.0), "0"},
        {Value::Number(12.5), "12.5"},
        {Value::Number(-0.5), "-0.5"},
        {Value::Number(0.1), "0.1"},
        {Value::Number(0.1 + 0.2), "0.3"},                          // 15 significant digits hide the binary tail
        {Value::Number(1234567.891), "1234567.891"},
        {Value::Number(3.14159265358979), "3.14159265358979"},
        {Value::Number(2.0000000000000004), "2"},
        {Value::Number(999999999999999.9), "1E15"},                 // rounding carries into a new digit
        {Value::Number(123456789012345.6), "123456789012346"},
        {Value::Number(1e20), "1E20"},
        {Value::Number(-1e20), "-1E20"},
        {Value::Number(1.5e-7), "1.5E-7"},
        {Value::Number(0.0001), "0.0001"},
        {Value::Number(0.00001), "1E-5"},
        {Value::Number(1.7976931348623157e308), "1.79769313486232E308"},
        {Value::Number(std::numeric_limits<double>::quiet_NaN()), "NAN"},
        {Value::Number(std::numeric_limits<double>::infinity()), "INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(CellText(c.value), c.text) << "number " << c.value.number;
}

TEST(CellText, TextsAndTruthValuesPassUnchanged)
{
    EXPECT_EQ(CellText(Value::Empty()), "");
    EXPECT_EQ(CellText(Value::Text("  2345678")), "  2345678");
    EXPECT_EQ(CellText(Value::Text("123-45-67")), "123-45-67");
    EXPECT_EQ(CellText(Value::Text("Иванов")), "Иванов");
    EXPECT_EQ(CellText(Value::Bool(true)), "True");
    EXPECT_EQ(CellText(Value::Bool(false)), "False");
}

TEST(CellText, ErrorValueFailsTheRead)
{
    EXPECT_THROW(CellText(Value::ErrorCode(0x07, "#DIV/0!")), xl::Error);
    try {
        CellText(Value::ErrorCode(0x2A, "#N/A"));
    } catch (const xl::Error& e) {
        EXPECT_NE(std::string(e.what()).find("#N/A"), std::string::npos) << e.what();
    }
}

TEST(CellText, DatesInTheCLocale)
{
    LocaleScope c("C");
    EXPECT_EQ(CellText(Value::Date(45366)), "03/15/24");            // 2024-03-15
    EXPECT_EQ(CellText(Value::Date(36525)), "12/31/99");            // 1999-12-31
    EXPECT_EQ(CellText(Value::Date(61)), "03/01/00");               // 1900-03-01
    // Before March 1900 Excel's calendar holds a 29 February: serial 1 is 1 January.
    EXPECT_EQ(CellText(Value::Date(1)), "01/01/00");
    EXPECT_EQ(CellText(Value::Date(31)), "01/31/00");
    EXPECT_EQ(CellText(Value::Date(32)), "02/01/00");
    EXPECT_EQ(CellText(Value::Date(59)), "02/28/00");
    EXPECT_EQ(CellText(Value::Date(60)), "02/29/00");
    EXPECT_EQ(CellText(Value::Date(60.25)), "02/29/00 06:00:00");
    EXPECT_EQ(CellText(Value::Date(0)), "01/00/00");                // Excel's "1900-01-00"
    EXPECT_EQ(CellText(Value::Date(45366.5)), "03/15/24 12:00:00");
    EXPECT_EQ(CellText(Value::Date(0.75)), "18:00:00");             // a time alone
    EXPECT_EQ(CellText(Value::Date(45366.99999999)), "03/16/24");   // rounds to midnight of the next day
    EXPECT_EQ(CellText(Value::Date(1e12)), "1000000000000");        // no such date: the number
}

TEST(CellText, RussianLocaleGivesCommaAndDayFirstDates)
{
    struct Restore {
        ~Restore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    testutil::TempDir dir;
    if (!UseRussianLocale(dir)) GTEST_SKIP() << "no ru_RU.UTF-8 locale and localedef cannot make one";
    EXPECT_EQ(CellText(Value::Number(12.5)), "12,5");
    EXPECT_EQ(CellText(Value::Number(1.5e-7)), "1,5E-7");
    EXPECT_EQ(CellText(Value::Number(89161234567.0)), "89161234567");
    EXPECT_EQ(CellText(Value::Date(45366)), "15.03.2024");
    EXPECT_EQ(CellText(Value::Date(1)), "01.01.1900");
    EXPECT_EQ(CellText(Value::Date(60)), "29.02.1900");
}

}  // namespace
