#include "mainwindow/cwindowfit.h"

#include "device/cvorlaneremotecontrol.h"
#include "widgets/cfittedlabel.h"
#include "widgets/cfittedpushbutton.h"
#include "widgets/ctextfitter.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

QSize CWindowFit::bounded(const QSize &stored, const QSize &available, const QSize &least)
{
    const QSize most = available.expandedTo(least);
    return QSize(qBound(least.width(), stored.width(), most.width()),
                 qBound(least.height(), stored.height(), most.height()));
}

QSize CWindowFit::applied(const QWidget *window, const QSize &stored, const QSize &least)
{
    const QScreen *where = window->screen();
    if (!where)
        where = QGuiApplication::primaryScreen();
    const QSize within = bounded(stored, where ? where->availableGeometry().size() : stored, least);
    // What resize() makes of it: the layout's own limits win.
    return within.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
}

QSize CWindowFit::legible(QWidget *window, CVorlaneRemoteControl *device, const QSize &from)
{
    CVorlaneRemoteControlWidget *panel = device->remoteControlWidget();
    if (!panel || !device->laysOutPanel())
        return from;
    const QScreen *where = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const int most = where ? where->availableGeometry().width() : from.width();
    // A hidden window lays out only its own layout: the nested ones are run here, outside in, to
    // learn how much narrower than the window the panel is.
    window->resize(from);
    if (window->layout())
        window->layout()->activate();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->layout())
            w->layout()->activate();
    }
    const int chrome = window->width() - panel->width();
    const auto allWhole = [panel]() {
        for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isHidden())
                continue;
            if (auto *button = qobject_cast<CFittedPushButton *>(w)) {
                button->fitText();
                if (button->fittedPixelSize() != -1 || button->shownText() != button->text())
                    return false;
            } else if (auto *label = qobject_cast<CFittedLabel *>(w)) {
                label->ensurePolished();
                if (label->shownText() != label->text() ||
                    CTextFitter::pixelSizeOf(label->shownFont()) < CTextFitter::pixelSizeOf(label->font()))
                    return false;
            }
        }
        return true;
    };
    int width = from.width();
    for (; width < most; width += 8) {
        device->layoutPanel(width - chrome, panel->height());
        if (allWhole())
            break;
    }
    width = qMin(width, most);
    device->layoutPanel(width - chrome, panel->height());
    return QSize(width, from.height());
}
