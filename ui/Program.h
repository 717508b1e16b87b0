#pragma once
// Program-wide objects: created once (by the start-up) and kept until the
// process ends; every window reaches them from here.

#include <QString>
#include <QStringList>

class QWidget;
class TSession;

namespace Program {

// The one session of the run; null until the start-up creates it.
TSession* Session();
void SetSession(TSession* session);   // the program never frees it

// The tips list: entries "title=text" in their fixed order.
QStringList& Tips();
// The seven tips of the main window, in their order.
QStringList MakeTips();
// What a tip shows: the text after the first "=".
QString TipText(const QString& entry);

// The application's main window (the splash window): closing it ends the program.
QWidget* MainForm();
void SetMainForm(QWidget* form);

// A workbook named on the command line (as "Open with" in a file manager
// does): its import starts once the main window is shown.  Empty when none.
QString StartupFile();
void SetStartupFile(const QString& file);

// The maker, as the logo, its hint and the tips name it.
extern const char* const kSupportEmail;
extern const char* const kWebSite;
QString ContactHint();

}  // namespace Program
