#pragma once
// Hints shown as balloons: after the mouse rests 1000 ms on a control, the
// hint of that control, or of its nearest enclosing control that has one, is
// shown in a rounded info-coloured frame, wrapped at 150 pixels.  A control's
// hint is its tool tip text.  Once created, the style applies to every window
// of the program.

#include <QObject>
#include <QString>

class QFont;
class QWidget;

class TBalloonHints : public QObject {
    Q_OBJECT
public:
    static constexpr int kHintPause = 1000;   // ms the mouse rests before a balloon
    static constexpr int kWrapWidth = 150;    // px

    explicit TBalloonHints(QObject* parent = nullptr);
    ~TBalloonHints() override;

    // The control's own hint, else the nearest enclosing control's, else empty.
    static QString HintOf(const QWidget* control);
    // The text broken into lines no wider than width pixels (words kept whole).
    static QString Wrap(const QString& text, const QFont& font, int width = kWrapWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
