#pragma once

#include <QSize>

class QWidget;
class CVorlaneRemoteControl;

// Window sizes as they can be applied: within the screen, and for a first start wide enough that
// the panel's captions and buttons read whole.
class CWindowFit
{
public:
    // `stored` within `least` and the available screen area.
    static QSize bounded(const QSize &stored, const QSize &available, const QSize &least);
    // What resize() makes of a stored size on the window's screen: the layout's own limits win.
    static QSize applied(const QWidget *window, const QSize &stored, const QSize &least);
    // The narrowest width from `from` up (within the screen) at which every caption and button
    // text of the device's panel reads whole at its own size. Resizes the window while it looks.
    static QSize legible(QWidget *window, CVorlaneRemoteControl *device, const QSize &from);
};
