#pragma once

#include <QObject>
#include <QtGlobal>

class QSocketNotifier;

// Wakes the event loop of its thread at a point in time to the microsecond, at one wake-up: the
// loop's own timers wait whole milliseconds, so a wait that must end on time would otherwise need
// a second, shorter sleep after them. A timer descriptor watched by the loop; where the system
// has none, isValid() is false and nothing ever wakes.
class CPreciseWake : public QObject
{
    Q_OBJECT

public:
    explicit CPreciseWake(QObject *parent = nullptr);
    ~CPreciseWake() override;
    CPreciseWake(const CPreciseWake &) = delete;
    CPreciseWake &operator=(const CPreciseWake &) = delete;

    bool isValid() const;
    // Wakes the loop (woke()) once QDeadlineTimer's clock reaches deadlineNs (see
    // QDeadlineTimer::deadlineNSecs()), at once for a time that has passed; replaces a wake that is
    // still due. A wake that is due already at this time costs nothing.
    void wakeAt(qint64 deadlineNs);
    // The wake still due is not needed.
    void cancel();
    // The time of the wake still due; 0 when none is.
    qint64 dueAt() const;

signals:
    void woke();

private:
    void fired();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    qint64 m_dueAt = 0;
};
