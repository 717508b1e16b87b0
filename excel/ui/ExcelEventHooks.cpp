#include "ExcelEventHooks.h"

#include "UExcelDoc.h"

#include <QApplication>
#include <QCursor>

void InstallExcelEventHooks()
{
    ExcelEvents::SetYield([] { QCoreApplication::processEvents(); });
    ExcelEvents::SetBusyCursor([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    });
}
