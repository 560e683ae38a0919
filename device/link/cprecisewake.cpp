#include "device/link/cprecisewake.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

CPreciseWake::CPreciseWake(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    // QDeadlineTimer counts on the monotonic clock here.
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
}

CPreciseWake::~CPreciseWake()
{
    delete m_notifier;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool CPreciseWake::isValid() const
{
    return m_fd >= 0;
}

void CPreciseWake::wakeAt(qint64 deadlineNs)
{
#ifdef Q_OS_LINUX
    if (m_fd < 0 || deadlineNs <= 0 || deadlineNs == m_dueAt)
        return;
    if (!m_notifier) {
        // Made at the first wait, in the thread that waits; it stays registered, so a wake costs
        // no change of what the loop watches.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this]() { fired(); });
    }
    struct itimerspec when = {};
    when.it_value.tv_sec = time_t(deadlineNs / 1000000000);
    when.it_value.tv_nsec = long(deadlineNs % 1000000000);
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
        m_dueAt = deadlineNs;
#else
    Q_UNUSED(deadlineNs)
#endif
}

void CPreciseWake::cancel()
{
#ifdef Q_OS_LINUX
    if (m_fd < 0 || m_dueAt == 0)
        return;
    const struct itimerspec never = {};
    // Also forgets an expiry not read yet: the descriptor is no longer readable.
    ::timerfd_settime(m_fd, 0, &never, nullptr);
    m_dueAt = 0;
#endif
}

qint64 CPreciseWake::dueAt() const
{
    return m_dueAt;
}

void CPreciseWake::fired()
{
#ifdef Q_OS_LINUX
    std::uint64_t expirations = 0;
    ssize_t n = -1;
    do {
        n = ::read(m_fd, &expirations, sizeof expirations);
    } while (n < 0 && errno == EINTR);
    // Nothing to read: the wake was set anew after the loop saw this one fall due.
    if (n != ssize_t(sizeof expirations))
        return;
#endif
    m_dueAt = 0;
    emit woke();
}
