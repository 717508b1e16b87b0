#pragma once
// Helpers of the main window's list commands (UForm1Commands.cpp) that other
// parts of the window and the tests use too.

#include <QString>
#include <QStringList>

class TForm1;

// True while a conversion walks the phone list of this window. The walk lets
// the window take input after every phone; commands that change the list or
// the ticks ignore themselves meanwhile so the walk never runs past its end.
bool IsConversionRunning(const TForm1* form);

// The question of a command about ticked numbers: prefix, count, "): ", a
// line feed, the first five captions separated by ", ", " ..." when there are
// more, and "?". `captions` needs to hold only the first six.
QString TickedQuestion(const QString& prefix, qsizetype count, const QStringList& captions);
