// Which number formats make a number a date, as Excel decides it.

#include <gtest/gtest.h>

#include "FormatUtil.h"

namespace {

struct FormatCase {
    const char* code;
    bool date;
    bool elapsed;
};

// "General" spelled inside a longer code holds an "e", which is no era year;
// brackets are colours, conditions and locales except [h], [mm], [ss]; the
// first section decides.
TEST(NumberFormats, DateAndElapsedTimeAsExcelDecides)
{
    const FormatCase cases[] = {
        // The word General, alone or dressed up: numbers.
        {"General", false, false},
        {"general", false, false},
        {"[Blue]General", false, false},
        {"[Red][<-25]General;[Blue][>25]General;0", false, false},
        {"[$-1010409]General", false, false},
        {"General_)", false, false},
        {"[Red][<=-25]General;[Blue][>=25]General;[Green]General;[Yellow]General\\ ", false, false},
        {"General\" d\"", false, false},
        // Dates and times.
        {"DD.MM.YYYY", true, false},
        {"[$-419]d mmmm yyyy", true, false},
        {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", true, false},
        {"[Blue]dd/mm/yy", true, false},
        {"[<1]h:mm;General", true, false},
        {"h:mm AM/PM", true, false},
        {"mm:ss.0", true, false},
        {"D", true, false},          // LibreOffice's one-letter codes
        {"S", true, false},
        {"e", true, false},          // the era year
        {"yyyy\"г.\"", true, false},
        // Elapsed time.
        {"[h]:mm:ss", true, true},
        {"[mm]:ss", true, true},
        {"[SS]", true, true},
        {"[hh]\" h\"", true, true},
        // Numbers, whatever letters they show.
        {"0.00E+00", false, false},
        {"##0.0e-0", false, false},
        {"#,##0\" руб.\"", false, false},
        {"0\" days\"", false, false},
        {"\\d0", false, false},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false, false},
        {"0_m", false, false},       // the width of an "m", not a month
        {"*d0", false, false},       // "d" repeated to fill, not a day
        {"[Red]0.00;[Blue]-0.00", false, false},
        {"[$€-407]#,##0.00", false, false},
        {"[DBNum1]0", false, false},
        {"0.00;\"dd\"", false, false},
        {"0;dd.mm.yyyy", false, false},   // only the first section decides
        {"@", false, false},
        {"", false, false},
        {"\"unterminated d", false, false},
        {"[unterminated h", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xl::IsDateFormatCode(c.code), c.date) << c.code;
        EXPECT_EQ(xl::IsElapsedTimeFormatCode(c.code), c.elapsed) << c.code;
    }
}

TEST(NumberFormats, BuiltinDateIds)
{
    for (unsigned id : {14u, 15u, 18u, 22u, 45u, 46u, 47u, 27u, 36u, 50u, 58u}) EXPECT_TRUE(xl::IsBuiltinDateFormat(id)) << id;
    for (unsigned id : {0u, 1u, 13u, 23u, 37u, 44u, 48u, 49u, 59u, 164u}) EXPECT_FALSE(xl::IsBuiltinDateFormat(id)) << id;
    EXPECT_TRUE(xl::IsElapsedTimeFormatCode(xl::BuiltinFormat(46)));
    EXPECT_FALSE(xl::IsElapsedTimeFormatCode(xl::BuiltinFormat(45)));
}

}  // namespace
