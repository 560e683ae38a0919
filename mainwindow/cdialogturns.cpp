/*
 * Hands out the turn to open a modal dialog: take() grants it at once when the controller is idle,
 * and otherwise keeps the opening for later and answers false.
 */
#include "mainwindow/cdialogturns.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

CDialogTurns::CDialogTurns(Busy busy, WhenIdle whenIdle, QObject *parent)
    : QObject(parent), m_busy(std::move(busy)), m_whenIdle(std::move(whenIdle))
{}

bool CDialogTurns::take(const std::function<void()> &open)
{
    if (m_open || m_queued) {
        raiseOpen();
        return false;
    }
    if (m_busy && m_busy()) {
        m_queued = true;
        const QPointer<CDialogTurns> alive(this);
        m_whenIdle([alive, open]() {
            QTimer::singleShot(0, alive.data(), [alive, open]() {
                if (!alive)
                    return;
                // Cleared before open() runs, since a take() called from there would be refused
                // while the flag is set.
                alive->m_queued = false;
                open();
            });
        });
        return false;
    }
    // Stays set until end() is called; until then each further request is refused.
    m_open = true;
    return true;
}

void CDialogTurns::raiseOpen()
{
    // The top modal widget is the one that takes input: the dialog itself or what it opened.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}
