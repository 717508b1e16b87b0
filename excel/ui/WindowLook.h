#pragma once
// The look the program's windows share: the main window's faces, its buttons
// (light face, dark-blue frame) and its group captions.  Kept here, below
// both windows, so that the import window looks like the main window.

#include <QColor>
#include <QFont>

class QGroupBox;
class QPushButton;
class QWidget;

namespace Look {

inline const QColor kMoneyGreen(192, 220, 192);
inline const QColor kCream(255, 251, 240);
inline const QColor kButtonFrame(0, 60, 116);
inline const QColor kButtonFace(244, 244, 240);

QFont Verdana(int pt, bool bold = false);

// Fills the widget with a face colour.
void SetFace(QWidget* w, const QColor& face);
// The program's button: Verdana 8 pt (bold when asked), the face and frame
// above, lighter under the mouse; text in `text` (the window text colour when
// invalid).
void StyleButton(QPushButton* b, bool bold = false, const QColor& text = QColor(), const QColor& face = kButtonFace);
// Group captions: Verdana 8 pt bold in the 3D dark-shadow colour, never
// lighter than the classic dark grey so that they stay readable on cream.
void StyleGroupCaption(QGroupBox* g);

}  // namespace Look
