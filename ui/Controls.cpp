#include "Controls.h"

#include "FileDialog.h"

#include <QApplication>
#include <algorithm>
#include <QCollator>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QSvgRenderer>
#include <qdrawutil.h>

// --- TPanel ----------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
}

void TPanel::SetFace(const QColor& face)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, face);
    setPalette(p);
    setAutoFillBackground(true);
}

void TPanel::SetTransparent()
{
    setAutoFillBackground(false);
}

void TPanel::SetFrame(TFrame frame, int borderWidth, const QColor& frameColor)
{
    frame_ = frame;
    borderWidth_ = borderWidth;
    frameColor_ = frameColor;
    const int line = frame == TFrame::None ? 0 : (frame == TFrame::FlatRounded ? 1 : 2);
    const int m = line + borderWidth;
    setContentsMargins(m, m, m, m);
    update();
}

void TPanel::SetCaption(const QString& caption)
{
    setText(caption);
    setAccessibleName(caption);
}

// A panel that docks controls sizes itself by them, not by its caption.
QSize TPanel::sizeHint() const
{
    if (layout())
        return layout()->totalSizeHint();
    return QLabel::sizeHint();
}

QSize TPanel::minimumSizeHint() const
{
    if (layout())
        return layout()->totalMinimumSize();
    if (wordWrap())
        return {0, 0};
    return QLabel::minimumSizeHint();
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (frame_ == TFrame::None)
        return;
    QPainter p(this);
    const QRect r = rect();
    switch (frame_) {
    case TFrame::Groove:
        qDrawShadeRect(&p, r, palette(), true, 1);
        break;
    case TFrame::Bump:
        qDrawShadeRect(&p, r, palette(), false, 1);
        break;
    case TFrame::Raised:
        qDrawShadePanel(&p, r, palette(), false, 2);
        break;
    case TFrame::FlatRounded: {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = frameColor_.isValid() ? frameColor_ : palette().color(QPalette::Dark);
        p.setPen(QPen(c, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        break;
    }
    case TFrame::None:
        break;
    }
}

// --- TGroupBox ------------------------------------------------------------

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    qDrawShadeRect(&p, rect().adjusted(0, top, 0, 0), palette(), true, 1);
    if (title().isEmpty())
        return;
    const QRect text(6, 0, std::min(fm.horizontalAdvance(title()) + 2, width() - 12), fm.height());
    p.fillRect(text, palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(title(), Qt::ElideRight, text.width()));
}

// --- TImage ----------------------------------------------------------------

TImage::TImage(QWidget* parent) : QWidget(parent)
{
}

TImage::~TImage() = default;

void TImage::LoadPicture(const QString& fileName)
{
    svg_.reset();
    pixmap_ = QPixmap();
    if (fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(fileName);
        if (svg->isValid())
            svg_ = std::move(svg);
    } else {
        pixmap_.load(fileName);
    }
    update();
}

bool TImage::HasPicture() const
{
    return svg_ || !pixmap_.isNull();
}

void TImage::paintEvent(QPaintEvent*)
{
    QSizeF natural;
    if (svg_)
        natural = svg_->defaultSize();
    else if (!pixmap_.isNull())
        natural = pixmap_.size();
    if (natural.isEmpty())
        return;
    const QSizeF fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (svg_)
        svg_->render(&p, target);
    else
        p.drawPixmap(target, pixmap_, QRectF(pixmap_.rect()));
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        if (rect().contains(event->position().toPoint()))
            emit Clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- TSortedComboBox -------------------------------------------------------

TSortedComboBox::TSortedComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
}

int TSortedComboBox::AddSorted(const QString& text)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (collator.compare(itemText(mid), text) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    insertItem(lo, text);
    return lo;
}

int TSortedComboBox::FindExact(const QString& text) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TSortedComboBox::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable) {
        QComboBox::keyPressEvent(event);
        return;
    }
    // Letters typed in quick succession add up to one search text.
    if (!lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    lastKey_.start();
    auto findPrefix = [this](const QString& prefix) {
        for (int i = 0; i < count(); ++i) {
            if (itemText(i).startsWith(prefix, Qt::CaseInsensitive))
                return i;
        }
        return -1;
    };
    int found = findPrefix(typed_ + text);
    if (found >= 0) {
        typed_ += text;
    } else {
        found = findPrefix(text);
        typed_ = found >= 0 ? text : QString();
    }
    if (found >= 0 && found != currentIndex()) {
        setCurrentIndex(found);
        emit activated(found);
    }
    event->accept();
}

// --- TFileDialogComponent --------------------------------------------------

QString TFileDialogComponent::QtFilter() const
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), QString(parts[i + 1]).replace(u';', u' '));
    return filters.join(QStringLiteral(";;"));
}

bool TFileDialogComponent::Execute(QWidget* parent)
{
    const QString name = Save ? FileDialog::GetSaveFileName(parent, Title, InitialDir, QtFilter())
                              : FileDialog::GetOpenFileName(parent, Title, InitialDir, QtFilter());
    if (name.isEmpty())
        return false;
    FileName = name;
    return true;
}
