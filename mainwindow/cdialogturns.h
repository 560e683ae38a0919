#pragma once

#include <QObject>

#include <functional>

// One of the window's modal dialogs at a time. A modal dialog opened inside a wait of a pass would
// hold that pass, and the monitoring with it, until it closes: while the controller is busy, the
// opening runs again from the event loop once the running pass or query has returned.
class CDialogTurns : public QObject
{
    Q_OBJECT

public:
    // Whether the controller is in a pass or query now; and how to run a call once it is not.
    using Busy = std::function<bool()>;
    using WhenIdle = std::function<void(const std::function<void()> &call)>;

    CDialogTurns(Busy busy, WhenIdle whenIdle, QObject *parent = nullptr);

    // True when the caller may open its dialog now; it calls end() once the dialog is closed. While
    // one is open, or waits for the running pass, a further request raises the open one and is
    // otherwise dropped.
    bool take(const std::function<void()> &open);
    void end() { m_open = false; }
    bool isOpen() const { return m_open; }
    bool isQueued() const { return m_queued; }

private:
    static void raiseOpen();

    Busy m_busy;
    WhenIdle m_whenIdle;
    bool m_open = false;
    bool m_queued = false;
};
