#include "NumericEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

// Keys that edit, move or use the clipboard pass to the line edit unfiltered:
// pasted text is taken as it comes.
bool isEditingShortcut(QKeyEvent* e)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Paste, QKeySequence::Copy,  QKeySequence::Cut,
        QKeySequence::Undo,  QKeySequence::Redo,  QKeySequence::SelectAll,
        QKeySequence::Delete, QKeySequence::Backspace,
    };
    for (auto k : keys) {
        if (e->matches(k))
            return true;
    }
    return false;
}

// Focus changes that only follow the window (a popup, another window coming
// to the front) leave the field's own focus in place: the text stays as typed.
bool isWindowLevel(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

}  // namespace

TNumericEdit::TNumericEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("RzNumericEdit1"));
    setAlignment(Qt::AlignCenter);
    setText(FormatDisplay(QString()));
}

QString TNumericEdit::FormatDisplay(const QString& text)
{
    const QString t = text.trimmed();
    QString digits;
    digits.reserve(t.size());
    for (QChar c : t) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0')
        ++firstNonZero;
    digits = digits.mid(firstNonZero);
    const bool zero = digits.isEmpty();
    if (digits.size() < 6)
        digits = QString(6 - digits.size(), u'0') + digits;
    const bool negative = !zero && (t.startsWith(u'-') || (t.startsWith(u'(') && t.endsWith(u')')));
    return negative ? QStringLiteral("-") + digits : digits;
}

bool TNumericEdit::AcceptsTyped(QChar ch) const
{
    const QString current = text();
    const qsizetype selStart = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype selLength = hasSelectedText() ? selectedText().size() : 0;
    QString rest = current;
    rest.remove(selStart, selLength);
    if (rest.size() + 1 > kMaxTypedLength)
        return false;
    if (isAsciiDigit(ch) || ch == u'(' || ch == u')')
        return true;
    if (ch == u'+' || ch == u'-')
        return selStart == 0 && !rest.contains(u'+') && !rest.contains(u'-');
    return false;
}

void TNumericEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    if (isEditingShortcut(event) || typed.isEmpty() || isControl(typed.at(0))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    for (QChar c : typed) {
        if (!AcceptsTyped(c)) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumericEdit::inputMethodEvent(QInputMethodEvent* event)
{
    for (QChar c : event->commitString()) {
        if (!AcceptsTyped(c)) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void TNumericEdit::focusInEvent(QFocusEvent* event)
{
    // Coming back from our own context menu, or the window coming back after a
    // message box, is not a new focus: keep text and caret.
    if (isWindowLevel(event->reason())) {
        QLineEdit::focusInEvent(event);
        return;
    }
    setText(FormatDisplay(text()));
    QLineEdit::focusInEvent(event);
    // A click puts the caret where the mouse is; any other way in selects the
    // whole text so that typing replaces it.
    if (event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void TNumericEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!isWindowLevel(event->reason()))
        setText(FormatDisplay(text()));
}

void TNumericEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}
