// The small text rules of import and save.

#include <gtest/gtest.h>

#include <string>

#include "Session.h"
#include "UExcelDoc.h"

namespace {

struct IntCase {
    const char* text;
    std::int32_t value;
};

TEST(IntOrZero, FollowsTheRuntimeIntegerRules)
{
    const IntCase cases[] = {
        {"123", 123},
        {"  2345678", 2345678},      // leading blanks are skipped
        {"+5", 5},
        {"-42", -42},
        {"0", 0},
        {"08", 8},
        {"00000000000000000012", 12},  // many digits, small value
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FF", 255},
        {"$7FFFFFFF", 2147483647},
        {"x1f", 31},
        {"X1F", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        // Everything below fails and reads as 0.
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"+", 0},
        {"$", 0},
        {"0x", 0},
        {"12.5", 0},
        {"123-45-67", 0},
        {"89161234567", 0},          // eleven digits: beyond 32 bits
        {"2147483648", 0},
        {"-2147483649", 0},
        {"$80000000", 0},
        {"99999999999999999999999", 0},
        {"12 ", 0},                  // nothing may follow the digits
        {"\t5", 0},                  // only the space character is skipped
        {"+-5", 0},
        {"- 5", 0},
        {"$-5", 0},
        {"1e3", 0},
        {"0xG", 0},
        {"12a", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntOrZero(c.text), c.value) << '"' << c.text << '"';
}

TEST(ColumnLetters, CoversOneToTwelveOnly)
{
    EXPECT_EQ(ColumnLetters(1), "A");
    EXPECT_EQ(ColumnLetters(3), "C");
    EXPECT_EQ(ColumnLetters(9), "I");
    EXPECT_EQ(ColumnLetters(10), "J");
    EXPECT_EQ(ColumnLetters(12), "L");
    for (int column : {0, -1, 13, 100})
        EXPECT_EQ(ColumnLetters(column), "") << column;
}

TEST(SaveFileName, AppendsXlsOnlyWhenTheTextOccursNowhere)
{
    const std::pair<const char*, const char*> cases[] = {
        {"result", "result.xls"},
        {"result.XLS", "result.XLS.xls"},  // the test is case-sensitive
        {"data.xlsx", "data.xlsx"},
        {"data.xls.bak", "data.xls.bak"},
        {"data.xls", "data.xls"},
        {"/tmp/a.xls/out", "/tmp/a.xls/out"},
        {"list.ods", "list.ods"},
        {"list.CSV", "list.CSV"},
        {"list.Ods", "list.Ods"},
        {"list.ods.txt", "list.ods.txt.xls"},
        {"/tmp/a.csv/out", "/tmp/a.csv/out.xls"},
        {".csv", ".csv"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SaveFileName(in), out) << in;
}

TEST(SaveResultText, NoMatchTextAndTheEightInFront)
{
    TPhone phone(1234567);
    EXPECT_EQ(SaveResultText(phone), kNoMatchText);
    phone.Federal = "9161234567";
    EXPECT_EQ(SaveResultText(phone), "89161234567");
    phone.Federal = "4951234567";
    EXPECT_EQ(SaveResultText(phone), "4951234567");
    phone.Federal = kNoMatchText;
    EXPECT_EQ(SaveResultText(phone), kNoMatchText);
}

}  // namespace
