// The main window's list commands, keys and the Convert command.
#include "UForm1.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

void TForm1::RzButton4Click() {}
void TForm1::RzButton3Click() {}
void TForm1::RzButton1Click() {}
void TForm1::RzButton5Click() {}
void TForm1::RzButton6Click() {}
void TForm1::RzButton10Click() {}
void TForm1::RzButton9Click() {}
void TForm1::RzButton8Click() {}
void TForm1::RzListView1DblClick() {}
bool TForm1::RzListView1KeyDown(QKeyEvent*) { return false; }
bool TForm1::RzListView1KeyPress(QKeyEvent*) { return false; }
void TForm1::RzListView1MouseMove(QMouseEvent*) {}
bool TForm1::FormKeyDown(QKeyEvent*) { return false; }
bool TForm1::FormKeyPress(QKeyEvent*) { return false; }

std::unique_ptr<IWaitPanel> TForm1::ShowWaitPanel() { return nullptr; }

void TForm1::ProcessMessages()
{
    QCoreApplication::processEvents();
}
