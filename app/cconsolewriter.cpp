#include "app/cconsolewriter.h"

#include <QThread>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#else
#include <io.h>
#endif

CConsoleWriter::CConsoleWriter(int fd) : m_fd(fd) {}

CConsoleWriter::~CConsoleWriter()
{
    flush();
#ifndef Q_OS_WIN
    if (m_ownFd >= 0)
        ::close(m_ownFd);
#endif
}

qint64 CConsoleWriter::droppedLines() const
{
    QMutexLocker locker(&m_mutex);
    return m_dropped;
}

int CConsoleWriter::queuedBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_queue.size();
}

// Decided at the first line, not at construction: the process-wide writer is made before the console
// may have been reopened on the parent's.
void CConsoleWriter::setUp()
{
    m_setUp = true;
#ifndef Q_OS_WIN
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        m_broken = true;
        return;
    }
    if (S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1 && ::minor(st.st_rdev) == 3) {
        m_mode = Mode::Discard; // /dev/null (a launcher's console): a write there is a system call for nothing
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        m_mode = Mode::Socket; // send() can be told not to wait, call by call
        return;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return; // a file: writes never wait for a reader, and its offset must stay the shared one
    // O_NONBLOCK on the inherited descriptor would change it for the parent's shell and everyone else
    // sharing it: a pipe or terminal opened again is a description of this process's own.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(m_fd);
    m_ownFd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    m_mode = m_ownFd >= 0 ? Mode::OwnNonBlocking : Mode::PollFirst;
#endif
}

// Bytes written (0 when the console is full now), or -1 when it cannot take any ever again.
qint64 CConsoleWriter::writeSome(const char *data, qint64 size)
{
#ifdef Q_OS_WIN
    const int n = ::_write(m_fd, data, unsigned(size));
    return n < 0 ? -1 : n;
#else
    for (;;) {
        ssize_t n = -1;
        switch (m_mode) {
        case Mode::Discard:
            return size;
        case Mode::Plain:
            n = ::write(m_fd, data, size_t(size));
            break;
        case Mode::OwnNonBlocking:
            n = ::write(m_ownFd, data, size_t(size));
            break;
        case Mode::Socket:
            n = ::send(m_fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Mode::PollFirst: {
            // Room for PIPE_BUF bytes is what a writable pipe promises: never ask for more at once.
            struct pollfd p = {m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT))
                return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -1 : 0;
            n = ::write(m_fd, data, size_t(qMin<qint64>(size, PIPE_BUF)));
            break;
        }
        }
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
#endif
}

void CConsoleWriter::flushQueue()
{
    int done = 0;
    while (done < m_queue.size()) {
        const qint64 n = writeSome(m_queue.constData() + done, m_queue.size() - done);
        if (n < 0) {
            // A console that is gone (a closed pipe, a hung-up terminal) costs its lines, nothing else.
            m_broken = true;
            m_queue.clear();
            return;
        }
        if (n == 0)
            break;
        done += int(n);
    }
    m_queue.remove(0, done);
}

void CConsoleWriter::holdLinesOfThisThread()
{
    QMutexLocker locker(&m_mutex);
    m_holdingThread = QThread::currentThreadId();
}

void CConsoleWriter::flush()
{
    QMutexLocker locker(&m_mutex);
    if (m_setUp && !m_broken)
        flushQueue();
}

void CConsoleWriter::flushFromSignalHandler()
{
    if (!m_mutex.tryLock())
        return; // interrupted inside writeLine(): the queue may be half changed
#ifndef Q_OS_WIN
    if (m_setUp && !m_broken && !m_queue.isEmpty()) {
        const int fd = m_mode == Mode::OwnNonBlocking ? m_ownFd : m_fd;
        if (::write(fd, m_queue.constData(), size_t(m_queue.size())) > 0) {
            // what did not fit is lost with the process
        }
    }
#endif
    m_mutex.unlock();
}

void CConsoleWriter::writeLine(const QByteArray &text)
{
    QMutexLocker locker(&m_mutex);
    if (!m_setUp)
        setUp();
    if (m_broken || m_mode == Mode::Discard)
        return;
    const bool hold = m_holdingThread && m_holdingThread == QThread::currentThreadId();
    if (hold && m_dropped == 0 && m_queue.size() + text.size() + 1 <= QueueBytes) {
        m_queue += text;
        m_queue += '\n';
        return;
    }
    flushQueue();
    if (m_queue.isEmpty() && m_dropped > 0) {
        m_queue = "VorlaneRemoteControl - the console did not keep up: " + QByteArray::number(m_dropped) +
                  " lines not shown here (the log file has them all)\n";
        m_dropped = 0;
    }
    // An empty queue takes any line, however long: a line is never cut, and the queue stays bounded.
    if (!m_queue.isEmpty() && m_queue.size() + text.size() + 1 > QueueBytes) {
        ++m_dropped;
        return;
    }
    m_queue += text;
    m_queue += '\n';
    flushQueue();
}
