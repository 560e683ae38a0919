#pragma once

#include <QObject>

#include <functional>

struct sigaction;

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that the program ends
// through the same orderly path as when the window is closed. The handler only writes the signal's
// number into a socket pair (async-signal-safe); a QSocketNotifier reads it in the event loop.
// Also catches the one exit that never returns to main(): when the X connection breaks, Qt warns
// "The X11 connection broke" and calls exit(1). On that warning the call given to
// setOnWindowSystemLost is registered with atexit, so that it runs first of the exit handlers,
// while Qt's own statics are still there.
//
// A signal that was ignored when the program started (nohup, a background job's SIGINT) stays
// ignored. Once the exit has begun (the first signal, or beginExit() after the loop returned),
// further signals are the same exit: they are not emitted again, and the end of this object
// ignores them instead of putting back their default action, which would end the process half-way
// through its teardown.
class CExitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CExitSignals(QObject *parent = nullptr);
    // Puts back what was there before, or, once the exit has begun, ignores the signals.
    ~CExitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }
    // The program ends from here on, whichever way it was asked to.
    void beginExit() { m_exitBegun = true; }
    // "SIGTERM" for SIGTERM, and so on.
    static const char *signalName(int signalNumber);

    // Installs a message handler in front of the current one; an empty call clears it (main()
    // does, once it has finished in order).
    static void setOnWindowSystemLost(std::function<void()> call);

signals:
    void received(int signalNumber);

private:
    void readSignal();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    bool m_exitBegun = false;
    // Per handled signal: installed here, and what was there before.
    bool m_installed[3] = {};
    struct sigaction *m_previous = nullptr;
};
