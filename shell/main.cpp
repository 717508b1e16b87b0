// Program entry: the application object, the splash window, the event loop.
#include "KalveroApplication.h"
#include "UForm3.h"

int main(int argc, char** argv)
{
    TKalveroApplication app(argc, argv);
    TForm3 splash;
    splash.show();
    return app.exec();
}
