#pragma once
// How the windows tell the user that a workbook could not be read or written:
// Russian words chosen by the failure's kind, naming the file, with the
// failure's own detail (the system's reason) on the line below.

#include <QString>

#include "Workbook.h"

class QWidget;

// The first line of the box: what went wrong with which file.
QString FailureWording(xl::ErrorKind kind, const QString& file);
// The whole text: the wording, then the detail on its own line.
QString FailureText(const xl::Error& failure);
// Shows the failure through the general error report (caption "Kalvero",
// error icon, OK).
void ShowFailure(QWidget* parent, const xl::Error& failure);
