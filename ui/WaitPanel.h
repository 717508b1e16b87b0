#pragma once
// The "please wait" panel a long walk over the phone list puts on top of the
// main window's controls.

#include <QPointer>
#include <memory>

#include "Session.h"

class QFrame;
class QWidget;

inline constexpr int kWaitPanelWidth = 200;
inline constexpr int kWaitPanelHeight = 41;

// Holds one wait panel; destroying the holder removes the panel. The panel is
// a child of the window, so a window that goes first takes it along and the
// holder then has nothing left to remove.
class TWaitPanel : public IWaitPanel {
public:
    explicit TWaitPanel(QWidget* window);
    ~TWaitPanel() override;
    QFrame* Panel() const { return panel_.data(); }

private:
    QPointer<QFrame> panel_;
};

// Creates a visible wait panel centred in the window's client area.
std::unique_ptr<TWaitPanel> MakeWaitPanel(QWidget* window);
