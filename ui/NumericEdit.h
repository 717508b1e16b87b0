#pragma once
// An integer entry field: filters what is typed, shows its value as at least six
// digits whenever it gains or loses the focus, and reports mouse clicks so the
// entry dialog can empty it on the first one.

#include <QLineEdit>

class TNumericEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumericEdit(QWidget* parent = nullptr);

    // Most characters that can be typed; pasted or program-set text may be longer.
    static constexpr int kMaxTypedLength = 7;

    // The display form of a text: its value with at least six digits, "-" kept
    // for a negative reading; empty or digitless text is 0.
    static QString FormatDisplay(const QString& text);

    // Whether typing `ch` over the current selection (or at the caret) is allowed.
    bool AcceptsTyped(QChar ch) const;

signals:
    // A left-button click in the field (after the caret has been placed).
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
