#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that the program ends
// through the same orderly path as when the window is closed. The handler only writes the signal's
// number into a socket pair (async-signal-safe); a QSocketNotifier reads it in the event loop.
// Also catches the one exit that never returns to main(): when the X connection breaks, Qt warns
// "The X11 connection broke" and calls exit(1). On that warning the call given to
// setOnWindowSystemLost is registered with atexit, so that it runs first of the exit handlers,
// while Qt's own statics are still there.
class CExitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CExitSignals(QObject *parent = nullptr);
    // Puts the default handlers back.
    ~CExitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }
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
};
