#include "mainwindow/cwindowkeys.h"

#include <QAction>
#include <QShortcut>
#include <QWidget>

void CWindowKeys::reachEveryWindow(QWidget *window)
{
    for (QShortcut *shortcut : window->findChildren<QShortcut *>())
        shortcut->setContext(Qt::ApplicationShortcut);
    for (QAction *action : window->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty())
            action->setShortcutContext(Qt::ApplicationShortcut);
    }
}
