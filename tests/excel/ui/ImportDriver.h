#pragma once
// Drives the modal import window that the import command opens: once the
// window is active (its tabs filled), `act` runs on it and must close it.

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "UExcelImportForm.h"

class TImportDriver {
public:
    explicit TImportDriver(std::function<void(TExcelImportForm&)> act) : act_(std::move(act))
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* form = qobject_cast<TExcelImportForm*>(QApplication::activeModalWidget());
            if (!form || form->property("driven").toBool() || !form->isActiveWindow())
                return;
            form->setProperty("driven", true);
            ++opened;
            sheets = form->RzTabControl1->TabBar()->count();
            act_(*form);
        });
        timer_.start();
    }
    int opened = 0;
    int sheets = -1;   // tabs the last driven window showed

    // Clicks column header `column` (0-based) of the shown sheet.
    static void ClickHeader(TExcelImportForm& f, int column)
    {
        QHeaderView* header = f.RzListView1->horizontalHeader();
        f.RzListView1->scrollToItem(f.RzListView1->item(0, column));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    }
    static void ClickTab(TExcelImportForm& f, int index)
    {
        QTabBar* tabs = f.RzTabControl1->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    static void TypeSkip(TExcelImportForm& f, const QString& rows)
    {
        f.RzNumericEdit1->setFocus();
        f.RzNumericEdit1->selectAll();
        QTest::keyClicks(f.RzNumericEdit1, rows);
    }
    // Sheet (tab index), column (0-based) and rows to skip, then Готово; the
    // confirmation and the count message are answered by the message seam.
    static std::function<void(TExcelImportForm&)> Import(int sheet, int column, const QString& skip)
    {
        return [=](TExcelImportForm& f) {
            if (sheet > 0)
                ClickTab(f, sheet);
            ClickHeader(f, column);
            TypeSkip(f, skip);
            QTest::mouseClick(f.RzButton1, Qt::LeftButton);
            if (f.isVisible())
                f.close();
        };
    }

private:
    std::function<void(TExcelImportForm&)> act_;
    QTimer timer_;
};
