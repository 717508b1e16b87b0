#include "WindowLook.h"

#include <QGroupBox>
#include <QPalette>
#include <QPushButton>

namespace Look {

QFont Verdana(int pt, bool bold)
{
    QFont f(QStringLiteral("Verdana"), pt);
    f.setBold(bold);
    return f;
}

void SetFace(QWidget* w, const QColor& face)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, face);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void StyleButton(QPushButton* b, bool bold, const QColor& text, const QColor& face)
{
    b->setFont(Verdana(8, bold));
    const QString textColor = text.isValid() ? text.name() : QStringLiteral("palette(window-text)");
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
                                    " border-radius: 2px; padding: 1px 4px; }"
                                    "QPushButton:hover { background-color: %4; }"
                                    "QPushButton:pressed { background-color: %5; }"
                                    "QPushButton:focus { border: 2px solid %3; }")
                         .arg(textColor, face.name(), kButtonFrame.name(), face.lighter(106).name(),
                              face.darker(112).name()));
    b->setAttribute(Qt::WA_Hover);
}

void StyleGroupCaption(QGroupBox* g)
{
    g->setFont(Verdana(8, true));
    QPalette p = g->palette();
    QColor shadow = p.color(QPalette::Shadow);
    if (shadow.lightness() > 64)
        shadow = QColor(64, 64, 64);
    p.setColor(QPalette::WindowText, shadow);
    g->setPalette(p);
}

}  // namespace Look
