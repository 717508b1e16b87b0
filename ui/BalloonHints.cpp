#include "BalloonHints.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHintReturnMask>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

namespace {

// The rounded balloon frame and the longer wake-up pause of hints.
class TBalloonStyle : public QProxyStyle {
public:
    explicit TBalloonStyle(const QString& base) : QProxyStyle(base) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return TBalloonHints::kHintPause;
        case SH_ToolTip_Mask:
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
                mask->region = QRegion(Balloon(QRectF(option->rect).adjusted(0, 0, 1, 1)).toFillPolygon().toPolygon());
                return 1;
            }
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_PanelTipLabel) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option->palette.color(QPalette::Shadow), 1));
        painter->setBrush(option->palette.color(QPalette::ToolTipBase));
        painter->drawPath(Balloon(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5)));
        painter->restore();
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Room for the tail above the text; the same margin on every side.
        if (metric == PM_ToolTipLabelFrameWidth)
            return kTail + 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    static constexpr qreal kRadius = 6;
    static constexpr int kTail = 7;

    // A rounded body with a speech-balloon tail rising from its top left.
    static QPainterPath Balloon(const QRectF& r)
    {
        const QRectF body = r.adjusted(0, kTail, 0, 0);
        QPainterPath path;
        path.addRoundedRect(body, kRadius, kRadius);
        QPainterPath tail;
        tail.moveTo(body.left() + 10, body.top() + 1);
        tail.lineTo(body.left() + 8, r.top());
        tail.lineTo(body.left() + 20, body.top() + 1);
        tail.closeSubpath();
        return path.united(tail);
    }
};

}  // namespace

TBalloonHints::TBalloonHints(QObject* parent) : QObject(parent)
{
    if (!dynamic_cast<TBalloonStyle*>(QApplication::style()))
        QApplication::setStyle(new TBalloonStyle(QApplication::style()->name()));
    QToolTip::setFont(QFont(QStringLiteral("Tahoma"), 8));
    qApp->installEventFilter(this);
}

TBalloonHints::~TBalloonHints()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QString TBalloonHints::HintOf(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty())
            return w->toolTip();
        if (w->isWindow())
            break;
    }
    return {};
}

QString TBalloonHints::Wrap(const QString& text, const QFont& font, int width)
{
    const QFontMetrics fm(font);
    QStringList out;
    for (const QString& paragraph : text.split(u'\n')) {
        QString line;
        for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
                out << line;
                line = word;
            } else {
                line = candidate;
            }
        }
        out << line;
    }
    return out.join(u'\n');
}

bool TBalloonHints::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = HintOf(widget);
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), Wrap(hint, QToolTip::font()), widget);
    }
    return true;
}
