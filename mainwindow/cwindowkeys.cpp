#include "mainwindow/cwindowkeys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

namespace {

// Lives as long as the action it hands on.
class CModalQuit : public QObject
{
public:
    CModalQuit(QWidget *window, QAction *quit) : QObject(quit), m_window(window), m_quit(quit)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->windowModality() != Qt::NonModal && ownedByWindow(widget))
                widget->addAction(m_quit); // once: a second add only moves it to the end
        }
        return false;
    }

private:
    // The window's dialogs, and the dialogs those open: another window's Ctrl+Q would make the key ambiguous.
    bool ownedByWindow(const QWidget *widget) const
    {
        for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (w == m_window)
                return true;
        }
        return false;
    }

    QWidget *const m_window;
    QAction *const m_quit;
};

} // namespace

void CWindowKeys::reachEveryWindow(QWidget *window)
{
    for (QShortcut *shortcut : window->findChildren<QShortcut *>())
        shortcut->setContext(Qt::ApplicationShortcut);
    for (QAction *action : window->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty())
            action->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void CWindowKeys::quitFromModalDialogs(QWidget *window, QAction *quit)
{
    new CModalQuit(window, quit);
}
