// Entry point of the GUI test programs: one application object for all tests,
// the program's own, so failures escaping a handler reach the general error
// report and standard texts are Russian as in the program.
#include "KalveroApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TKalveroApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
