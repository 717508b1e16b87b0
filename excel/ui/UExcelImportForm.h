#pragma once
// The import window: shows the snapshot of the chosen workbook (one tab per
// sheet, the top-left ten by ten cells of each) and lets the user pick a sheet,
// one column and how many leading rows to skip before the column is imported.

#include <QDialog>
#include <QLineEdit>
#include <QPolygon>
#include <QTableWidget>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;
class TExcelDoc;
class TSession;

// Puts the snapshot's sheets into a tab control, one tab per sheet in workbook
// order, and selects the first.  Emits no change signals of its own: returns
// true when a tab is now selected, and the caller shows that sheet.
bool FillTabControl(const TExcelDoc& doc, QTabBar& tabControl);

// A tab control in the classic sense: one page area shared by all tabs, with
// the tabs along its bottom edge.
class TTabControl : public QWidget {
    Q_OBJECT
public:
    explicit TTabControl(QWidget* parent = nullptr);
    QTabBar* TabBar() const { return tabs_; }
    // The one child shown above the tabs, whatever tab is selected.
    void SetPage(QWidget* page);

private:
    QTabBar* tabs_;
};

// The read-only grid that shows one sheet's block.  Tag holds the chosen column
// (0-based); the outline around the chosen column is painted once and goes
// away with the next repaint.
class TImportListView : public QTableWidget {
    Q_OBJECT
public:
    explicit TImportListView(QWidget* parent = nullptr);

    int Tag = 0;

    // Repaints at once and draws the closed outline `points` (in this widget's
    // coordinates) over the result; later repaints do not draw it again.
    void DrawOutlineOnce(const QPolygon& points);

    // What the last outline looked like and how many outlines were painted.
    QPolygon LastOutline() const { return lastOutline_; }
    int OutlinesPainted() const { return outlinesPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QPolygon> pendingOutline_;
    QPolygon lastOutline_;
    int outlinesPainted_ = 0;
};

// The rows-to-skip field: a whole number with an optional sign, at most six
// characters; leaving the field shows the number plainly and turns an empty
// field into 0.
class TSkipEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSkipEdit(QWidget* parent = nullptr);
    // The text as it is shown after leaving the field.
    static QString FormatDisplay(const QString& text);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class TExcelImportForm : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate: from now on the fresh snapshot in CurrentDoc is the one
    // the import command loads and this window shows.
    explicit TExcelImportForm(TSession& session, QWidget* parent = nullptr);
    ~TExcelImportForm() override;

    QWidget* RzPanel19;
    QLabel* RzLabel1;         // title
    QLabel* RzLabel2;         // instructions
    QWidget* RzPanel18;
    QGroupBox* RzGroupBox1;
    TTabControl* RzTabControl1;
    TImportListView* RzListView1;
    QGroupBox* RzGroupBox2;
    QLabel* RzLabel3;         // " Отступить "
    TSkipEdit* RzNumericEdit1;
    QLabel* RzLabel4;         // " строк с начала столбца"
    QWidget* RzPanel3;
    QPushButton* RzButton1;   // Готово
    QPushButton* RzButton2;   // Отмена

    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void ShowSheet();
    void SelectColumn(int column);
    void RzButton1Click();
    void RzButton2Click();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void RunFormClose();

    TSession& session_;
    bool activateHooked_ = false;
    bool formCloseDone_ = false;
    bool importing_ = false;   // the import yields to the event loop; no second one meanwhile
};
