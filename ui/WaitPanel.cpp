#include "WaitPanel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

TWaitPanel::TWaitPanel(QWidget* window)
{
    auto* panel = new QFrame(window);
    panel->hide();
    panel->setObjectName(QStringLiteral("WaitPanel"));
    panel->resize(kWaitPanelWidth, kWaitPanelHeight);
    // Centred in the client area, so the panel is always inside the window
    // wherever the window stands on the screen.
    panel->move((window->width() - kWaitPanelWidth) / 2, (window->height() - kWaitPanelHeight) / 2);
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);  // a groove
    panel->setLineWidth(1);
    panel->setMidLineWidth(0);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Button);
    panel->setFont(window->font());

    auto* label = new QLabel(QStringLiteral("Пожалуйста, подождите ..."), panel);
    label->setObjectName(QStringLiteral("WaitPanelCaption"));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::WindowText);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(label);

    panel->raise();
    panel->show();
    panel_ = panel;
}

TWaitPanel::~TWaitPanel()
{
    delete panel_.data();
}

std::unique_ptr<TWaitPanel> MakeWaitPanel(QWidget* window)
{
    return std::make_unique<TWaitPanel>(window);
}
