#pragma once
// Every message box of the program goes through ShowMessage, so tests can
// script the answers and read back what was asked.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace MessageBox {

struct Request {
    QString text;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Shows a modal message box (or, under test, answers it from the script)
// and returns the button pressed.
QMessageBox::StandardButton Show(QWidget* parent, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::Icon icon = QMessageBox::NoIcon,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The general error report: the failure's text with a full stop added when its
// last character's code is above that of the full stop; caption "Kalvero",
// error icon, OK.
void ShowError(QWidget* parent, const QString& text);
QString ErrorText(const QString& text);

// --- test seam -------------------------------------------------------------
// While scripting is on, no box is shown: each request is recorded and answered
// with the next scripted answer (or, when the script is empty, the default
// button, else the first button offered).
void SetScripted(bool on);
bool IsScripted();
void SetNextAnswer(QMessageBox::StandardButton answer);
// Called for each scripted request before it is answered (may be empty).
void SetOnRequest(std::function<void(const Request&)> hook);
QList<Request> TakeRequests();

}  // namespace MessageBox
