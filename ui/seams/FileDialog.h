#pragma once
// Every file dialog goes through here, so tests can script a file name or a cancel.

#include <QList>
#include <QString>

class QWidget;

namespace FileDialog {

struct Request {
    bool save = false;
    QString caption;
    QString directory;
    QString filter;   // filters separated by ";;"
};

// Returns the chosen file name, or an empty string on cancel.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
// No overwrite question is asked.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);

// --- test seam -------------------------------------------------------------
void SetScripted(bool on);
void SetNextAnswer(const QString& fileName);   // empty = cancel
QList<Request> TakeRequests();

}  // namespace FileDialog
