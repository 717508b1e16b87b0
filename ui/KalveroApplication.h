#pragma once
// The application object: Russian translations and locale, fonts that stand
// in for the ones the windows are designed with, and the general error report
// for failures that escape an event handler.

#include <QApplication>

class TKalveroApplication : public QApplication {
    Q_OBJECT
public:
    TKalveroApplication(int& argc, char** argv);

    // A failure escaping a handler is shown (caption "Kalvero", error icon, OK)
    // and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // Loads Qt's Russian texts (standard buttons "Да", "Нет", "Отмена" ...)
    // and makes Russian the default locale.  Returns whether the texts loaded.
    static bool InstallRussian();
    // Maps the design's Windows fonts to the nearest installed ones.
    static void InstallFontSubstitutes();
};

// Makes the program's resources (logo, icons) reachable from a static link.
void InitKalveroResources();
