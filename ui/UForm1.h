#pragma once
// The main window: the four steps (import, phone list, city, convert and save),
// the logo, the statistics box, the rotating tips, the status bar with the
// hint of the control under the mouse, and the notification-area icon.
//
// Every control is a public member with its own name, which is also its
// object name.  The window's handlers are public slots; signals, key and mouse
// events are routed to them in one place (TForm1::ConnectHandlers).  The
// command handlers live in UForm1Commands.cpp, the import and save handlers in
// UForm1Excel.cpp.

#include "Controls.h"
#include "PhoneListView.h"
#include "Session.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QEventLoop;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class TBalloonHints;

class TForm1 : public QWidget, public IConvertHost {
    Q_OBJECT
public:
    // FormCreate runs here: the city list, FillListView and the start state.
    explicit TForm1(TSession* session, QWidget* parent = nullptr);
    ~TForm1() override;

    // Shows the window modally and returns once it is closed.
    void ShowModal();

    // The one session of the run (owned by the start-up, never freed here).
    TSession* Session = nullptr;

    // Tips rotation: the 0-based index of the tip on show, -1 without tips.
    int TipIndex = -1;
    // The blank pause of the tips rotation; tests replace it.
    std::function<void(int ms)> Pause;

    // The hint of a control: its own, else that of the nearest enclosing control
    // that has one, else empty.
    static QString HintOf(const QWidget* control);
    // Puts the hint of control (null: none) into RzStatusPane1 while the window is active.
    void UpdateStatusHint(QWidget* control);

    // IConvertHost
    std::unique_ptr<IWaitPanel> ShowWaitPanel() override;
    void ProcessMessages() override;

    // --- components, outermost first --------------------------------------
    TPanel* RzPanel5 = nullptr;
    TPanel* RzPanel14 = nullptr;
    TImage* Image1 = nullptr;
    TPanel* RzPanel15 = nullptr;
    TPanel* RzPanel16 = nullptr;
    TPanel* RzPanel22 = nullptr;
    TPanel* RzPanel20 = nullptr;
    TPanel* RzPanel17 = nullptr;
    TPanel* RzPanel3 = nullptr;
    TPanel* RzPanel2 = nullptr;

    TPanel* RzPanel6 = nullptr;
    TPanel* RzPanel19 = nullptr;
    QLabel* RzLabel3 = nullptr;
    QLabel* RzLabel4 = nullptr;
    TPanel* RzPanel10 = nullptr;
    TPanel* RzPanel18 = nullptr;
    QGroupBox* RzGroupBox1 = nullptr;
    QPushButton* RzButton7 = nullptr;
    TPanel* RzPanel1 = nullptr;
    TPanel* RzPanel9 = nullptr;
    TPanel* RzPanel21 = nullptr;
    TPanel* RzPanel8 = nullptr;
    QGroupBox* RzGroupBox2 = nullptr;
    QSplitter* Splitter3 = nullptr;   // holds RzPanel23 and RzPanel13
    TPanel* RzPanel23 = nullptr;
    TPhoneListView* RzListView1 = nullptr;
    TPanel* RzPanel24 = nullptr;
    QPushButton* RzButton10 = nullptr;
    QPushButton* RzButton9 = nullptr;
    QPushButton* RzButton8 = nullptr;
    TPanel* RzPanel13 = nullptr;
    TPanel* RzPanel12 = nullptr;
    QPushButton* RzButton3 = nullptr;
    QPushButton* RzButton1 = nullptr;
    QPushButton* RzButton5 = nullptr;
    QPushButton* RzButton6 = nullptr;
    TPanel* RzPanel4 = nullptr;
    TPanel* RzPanel11 = nullptr;
    QGroupBox* RzGroupBox4 = nullptr;
    TSortedComboBox* RzComboBox1 = nullptr;
    QGroupBox* RzGroupBox3 = nullptr;
    QPushButton* RzButton4 = nullptr;
    QPushButton* RzButton2 = nullptr;

    TPanel* RzStatusBar1 = nullptr;
    QLabel* RzStatusPane1 = nullptr;
    QLabel* RzFieldStatus1 = nullptr;
    QLabel* RzGlyphStatus1 = nullptr;
    QProgressBar* RzProgressStatus1 = nullptr;

    // Non-visual components.
    TFileDialogComponent RzOpenDialog1;
    TFileDialogComponent RzSaveDialog1;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;   // null where the desktop has no tray
    TBalloonHints* rzblnhnts1 = nullptr;
    QList<QPixmap> ImageList1;                // 32 x 32; the first is the tray icon
    QTimer* Timer4 = nullptr;

public slots:
    // This window's own handlers (UForm1.cpp).
    void FormCreate();
    void FormActivate();
    void FormClose();
    void Image1Click();
    void Timer4Timer();
    // Mirrors a row's check box into its phone's Checked.
    void RzListView1CheckStateChange(IPhoneListView::Row row);

    // List commands, keys and Convert (UForm1Commands.cpp).
    void RzButton4Click();
    void RzButton3Click();
    void RzButton1Click();
    void RzButton5Click();
    void RzButton6Click();
    void RzButton10Click();
    void RzButton9Click();
    void RzButton8Click();
    void RzListView1DblClick();
    // The key handlers return true when they took the key; the list's (or the
    // window's) own handling of it is then skipped.  Qt delivers one event per
    // press, so KeyDown sees it first and KeyPress only gets it, with its
    // typed text, when KeyDown did not take it.
    bool RzListView1KeyDown(QKeyEvent* event);
    bool RzListView1KeyPress(QKeyEvent* event);
    void RzListView1MouseMove(QMouseEvent* event);
    // Keys that reach the window while no control in it has the focus.
    bool FormKeyDown(QKeyEvent* event);
    bool FormKeyPress(QKeyEvent* event);

    // Import and save (UForm1Excel.cpp).
    void RzPanel20Click();
    void RzButton2Click();
    // The import of a chosen workbook: what the import button does once its
    // file dialog has a name; also started for a workbook named on the
    // command line.
    void ImportWorkbook(const QString& file);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateComponents();
    void ConnectHandlers();
    void FillCityList();
    void ShowStatisticsTexts(const TStatisticsTexts& texts);
    void ShowTip(int index);
    // Sizes the top band for the longest tip at the tip panel's width.
    void FitTipBand();
    void CreateTrayIcon();

    bool activated_ = false;
    bool sized_ = false;
    QEventLoop* modalLoop_ = nullptr;
};
