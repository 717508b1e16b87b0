#pragma once
// Small controls the windows are built from: framed panels with a caption,
// a picture that keeps its proportions, a sorted drop-down list without free
// text, and the settings of a file dialog kept as a component.

#include <QComboBox>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

class QSvgRenderer;

// A panel: a face colour, an optional caption and one of the frames the
// windows use.  Child controls are docked by the layout the owner gives it.
class TPanel : public QLabel {
    Q_OBJECT
public:
    enum class TFrame { None, Groove, Bump, Raised, FlatRounded };

    explicit TPanel(QWidget* parent = nullptr);

    void SetFace(const QColor& face);      // fills the panel with this colour
    void SetTransparent();                 // shows the parent's face through
    void SetFrame(TFrame frame, int borderWidth = 0, const QColor& frameColor = QColor());
    TFrame Frame() const { return frame_; }
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TFrame frame_ = TFrame::None;
    int borderWidth_ = 0;
    QColor frameColor_;
};

// A group box drawn as a groove frame with its caption set into the top line,
// the same on every style.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(const QString& title, QWidget* parent = nullptr) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A picture scaled into its area with its proportions kept, centred.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;
    void LoadPicture(const QString& fileName);   // SVG or any image Qt reads
    bool HasPicture() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<QSvgRenderer> svg_;
    QPixmap pixmap_;
    bool pressed_ = false;
};

// A drop-down list that keeps its items sorted (case-insensitively) and takes
// no free text: typed letters select the first item that begins with the
// letters typed so far.
class TSortedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TSortedComboBox(QWidget* parent = nullptr);

    // Inserts at the sorted place; returns the new item's index.
    int AddSorted(const QString& text);
    // Index of the first item equal to text ignoring letter case, or -1.
    int FindExact(const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString typed_;
    QElapsedTimer lastKey_;
};

// Title, filter and starting folder of a file dialog, run through the file
// dialog seam.  Filter is "description|pattern|description|pattern...".
struct TFileDialogComponent {
    bool Save = false;
    QString Title;
    QString Filter;
    QString InitialDir;
    QString FileName;   // the chosen file after Execute returned true

    // Runs the dialog; false when it was cancelled or gave an empty name.
    bool Execute(QWidget* parent);
    // The filter in the dialog's own "description (pattern);;..." form.
    QString QtFilter() const;
};
