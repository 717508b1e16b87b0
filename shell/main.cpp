// Program entry: the command line, the application object, the splash window,
// the event loop.
#include "KalveroApplication.h"
#include "Program.h"
#include "UForm3.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: kalvero [FILE]\n"
    "Converts city telephone numbers of mobile operators into federal numbers.\n"
    "The catalogue is read from Data/*.kvd under the working folder.\n"
    "\n"
    "  FILE         import the numbers of this workbook (.xls, .xlsx, .ods, .csv)\n"
    "               as soon as the main window is shown\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n";

}  // namespace

int main(int argc, char** argv)
{
    // --help and --version must work without a display, so they are looked
    // for before the application object exists.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("kalvero 1.0");
            return 0;
        }
    }

    // QApplication takes its own options (-platform, -style, ...) out of argv.
    TKalveroApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "kalvero: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (argc > 1)
        Program::SetStartupFile(QString::fromLocal8Bit(argv[1]));
    TForm3 splash;
    splash.show();
    return app.exec();
}
