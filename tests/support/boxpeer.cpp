/*
 * Plays a relay box at the master end of a pseudo-terminal, for tests whose link opens the slave
 * end. One thread polls the master, cuts the input into lines, records each and writes back what
 * the current settings call for. Tests change those settings from their own thread through
 * atomics, so a change applies from the next line handled, while the recorded lines are shared
 * under a mutex. Replies held back stay with the reading thread and set its poll timeout.
 */
#include "support/boxpeer.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Carries on after a short or interrupted write; any other error drops the rest of the bytes
// without a report.
void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}
} // namespace

BoxPeer::BoxPeer(Status status) : m_status(status) {}

// The byte in the stop pipe wakes a poll that may have no timeout. The thread is joined before the
// descriptors close because it still uses them; those never opened are -1 and skipped.
BoxPeer::~BoxPeer()
{
    if (m_thread.joinable()) {
        const char stop = 'x';
        (void)::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_stopPipe[0], m_stopPipe[1], m_slave, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool BoxPeer::start()
{
    char path[128] = {};
    if (::openpty(&m_master, &m_slave, path, nullptr, nullptr) != 0)
        return false;
    // Raw, as a serial line: the bytes as written, no echo, no line discipline.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    // The slave end stays open here, so that the master never reads a hang-up between the
    // link's openings.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return false;
    m_portName = QString::fromLatin1(path);
    m_thread = std::thread([this]() { run(); });
    return true;
}

void BoxPeer::setStatus(quint8 byte1, quint8 byte2)
{
    m_byte1 = byte1;
    m_byte2 = byte2;
}

void BoxPeer::setHeading(int degrees)
{
    m_heading = degrees;
}

void BoxPeer::setSilent(bool silent)
{
    m_silent = silent;
}

void BoxPeer::setLineEnds(int count)
{
    m_lineEnds = count;
}

void BoxPeer::setReplyDelayMs(int ms)
{
    m_replyDelayMs = ms;
}

QList<BoxPeer::Line> BoxPeer::lines() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void BoxPeer::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

bool BoxPeer::isQuery(const QByteArray &line)
{
    return line == "K0" || line == "KG" || line == "C";
}

QByteArray BoxPeer::replyTo(const QByteArray &line) const
{
    // Pads to three digits, so 7 becomes "007"; a longer number is not cut.
    const QByteArray heading = QByteArray::number(m_heading.load()).rightJustified(3, '0');
    if ((line == "K0" || line == "KG") && m_lineEnds > 0)
        return QByteArray("\r\n").repeated(m_lineEnds);
    if (line == "K0") {
        QByteArray reply("ST=");
        reply += char(m_byte1.load());
        if (m_status == Status::TwoBytes)
            reply += char(m_byte2.load());
        return reply + "\r\n";
    }
    if (line == "KG")
        return QByteArray("TG") + char(m_byte1.load()) + char(m_byte2.load()) + heading + "\r\n";
    if (line == "C")
        return "AZ=" + heading + "\r\n";
    return {};
}

void BoxPeer::take(const QByteArray &line, qint64 atNs)
{
    if (m_silent)
        return;
    {
        // The lock covers only the append, so a test calling lines() never waits for a reply being
        // written.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.append(Line{line, atNs});
    }
    const QByteArray reply = replyTo(line);
    if (reply.isEmpty())
        return;
    // Counted from the time of the read, not from now: with 50 ms, a line read at t is due at t +
    // 50,000,000 ns.
    if (m_replyDelayMs > 0)
        m_dueReplies.append({atNs + qint64(m_replyDelayMs) * 1000000, reply});
    else
        writeAll(m_master, reply);
}

void BoxPeer::run()
{
    QByteArray pending;
    for (;;) {
        // Replies leave in the order they were queued; only the front is tested, so a later one
        // with a shorter delay waits behind it.
        while (!m_dueReplies.isEmpty() && m_dueReplies.constFirst().first <= monotonicNs())
            writeAll(m_master, m_dueReplies.takeFirst().second);
        int timeoutMs = -1;
        // Rounded up to whole milliseconds: 1.2 ms left gives 2. Rounding down would give 0 in the
        // last millisecond and make the loop spin.
        if (!m_dueReplies.isEmpty())
            timeoutMs = int(qMax<qint64>(0, (m_dueReplies.constFirst().first - monotonicNs() + 999999) / 1000000));
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the input, so a stop ends the thread even with bytes unread or replies
        // still held back.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        // One stamp for the whole read: lines that arrive together carry the same time.
        const qint64 at = monotonicNs();
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        // An unfinished line stays here until a later read brings its LF.
        pending.append(buffer, int(n));
        // A command ends in LF; the CRs the line ends carry are no part of it, and the empty
        // lines of a doubled line end are no command.
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            while (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                take(line, at);
        }
    }
}
