#pragma once

#include <QRect>

class QDialog;
class QScrollArea;
class QWidget;

// Keeps a dialog within the screen it opens on, so that OK and Cancel can always be reached: on a
// small screen, or a large scale factor, a dialog larger than the screen's free area is made
// smaller, and what cannot shrink scrolls while the buttons stay in view.
class CScreenFit
{
public:
    // The free area of the screen a dialog of this parent opens on, less the frame the window
    // manager puts around the dialog (where it is not known yet, around the parent's window).
    static QRect room(const QWidget *dialog);

    // For a dialog with a layout, from its showEvent: bounds its size to room(); where its layout
    // cannot shrink that far, `contents` (a widget in that layout, everything but the buttons)
    // is moved into a scroll area in its place first. Returns the scroll area, if one was needed.
    static QScrollArea *fitLayout(QDialog *dialog, QWidget *contents);

    // Puts `contents` into a scroll area at its place in its parent's layout.
    static QScrollArea *scrollInPlace(QWidget *contents);
};
