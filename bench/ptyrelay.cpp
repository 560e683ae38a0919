/*
 * Carries bytes both ways between a pty it creates and the box's port, on one thread, and picks
 * commands and status replies out of the two streams. start() opens the descriptors and resets the
 * scanner state before it launches run(), which forwards each chunk before handing it to scan() or
 * scanReplies(). stop() wakes that thread through a pipe and joins it before closing anything. The
 * recorded lists share one mutex and the callback has its own.
 */
#include "ptyrelay.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "benchstats.h"
#include "tools/boxsim/ptyline.h"

namespace {
// Blocking descriptors: a short wait on a full pty buffer is better than lost bytes.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // write() may accept only part: with 4 of 10 bytes taken, the next pass starts 4 bytes on
        // with 6 to go.
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 lets stop() run again, or after a start() that failed halfway, without closing a
    // descriptor twice.
    fd = -1;
}
} // namespace

PtyRelay::~PtyRelay()
{
    // Destroying a std::thread that is still joinable would terminate the process.
    stop();
}

bool PtyRelay::start(const QString &boxPort, QString *error)
{
    if (m_thread.joinable()) {
        *error = QStringLiteral("relay already running");
        return false;
    }
    m_box = ::open(boxPort.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_box < 0 || !makeBoxLine(m_box)) {
        *error =
            QStringLiteral("cannot open the box at %1: %2").arg(boxPort, QString::fromLocal8Bit(std::strerror(errno)));
        stop();
        return false;
    }
    if (openpty(&m_master, &m_keepSlave, nullptr, nullptr, nullptr) != 0 || !makeBoxLine(m_keepSlave)) {
        *error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        stop();
        return false;
    }
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0 || ::pipe(m_wake) != 0) {
        *error = QStringLiteral("pty set-up failed");
        stop();
        return false;
    }
    m_portName = QString::fromLocal8Bit(name);
    // Set before the thread exists, so no lock is needed. The recorded commands and statuses are
    // kept across a restart.
    m_lineStart = true;
    m_pendingK = false;
    m_replyMatched = 0;
    m_thread = std::thread([this]() { run(); });
    return true;
}

void PtyRelay::stop()
{
    // Still true when run() has returned by itself; the join then ends at once.
    if (m_thread.joinable()) {
        const char c = 'q';
        writeAll(m_wake[1], &c, 1);
        m_thread.join();
    }
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
    closeFd(m_master);
    closeFd(m_keepSlave);
    closeFd(m_box);
}

void PtyRelay::setCommandCallback(std::function<void(const Command &)> callback)
{
    // Waits for a running callback to finish, so a callback must not call this itself: the mutex
    // is not recursive.
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = std::move(callback);
}

std::vector<PtyRelay::Command> PtyRelay::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void PtyRelay::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

std::vector<PtyRelay::Status> PtyRelay::statuses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statuses;
}

void PtyRelay::scanReplies(const char *bytes, size_t size, int64_t ns)
{
    static const char Marker[] = "ST=";
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (m_replyMatched < 3) {
            // A mismatching 'S' may begin a new marker: in "SST=" the count goes 1, 1, 2, 3.
            m_replyMatched = c == Marker[m_replyMatched] ? m_replyMatched + 1 : (c == 'S' ? 1 : 0);
            continue;
        }
        // The two bytes after the marker are taken whatever their value, and the count survives
        // between calls, so a reply may be split over several reads.
        if (m_replyMatched == 3) {
            m_reply.byte1 = c;
            m_replyMatched = 4;
            continue;
        }
        m_reply.byte2 = c;
        m_reply.ns = ns;
        m_replyMatched = 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(m_reply);
    }
}

void PtyRelay::scan(const char *bytes, size_t size, int64_t ns)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        // The code may arrive in a later read than its "K"; the command keeps the time of the "K".
        if (m_pendingK) {
            Command command;
            command.ns = m_kNs;
            command.code = c;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(command);
            }
            {
                // Held during the call, so that once setCommandCallback() returns the old
                // callback is not running any more and its captures may go.
                std::lock_guard<std::mutex> lock(m_callbackMutex);
                if (m_callback)
                    m_callback(command);
            }
            m_pendingK = false;
        }
        // The code byte is examined too: in "K\nK2" the newline is the first command's code and
        // also starts the line of the second.
        if (m_lineStart && c == 'K') {
            m_pendingK = true;
            m_kNs = ns;
        }
        m_lineStart = c == '\n';
    }
}

void PtyRelay::run()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}, {m_box, POLLIN, 0}};
        const int rc = ::poll(fds, 3, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                // Stamp before anything else: this is the moment the box would see the bytes.
                const int64_t ns = nowNs();
                // Forwarded first, so that a slow callback delays only later bytes, not the
                // command it reports.
                writeAll(m_box, buffer, size_t(n));
                scan(buffer, size_t(n), ns);
            }
        }
        if (fds[2].revents & POLLIN) {
            const ssize_t n = ::read(m_box, buffer, sizeof buffer);
            if (n > 0) {
                writeAll(m_master, buffer, size_t(n));
                // Stamped after the write to the program has returned.
                scanReplies(buffer, size_t(n), nowNs());
            }
        }
        if ((fds[1].revents | fds[2].revents) & (POLLERR | POLLNVAL))
            return;
        // POLLHUP without data would spin; both sides keep a slave open, so it means the end.
        if (((fds[1].revents & POLLHUP) && !(fds[1].revents & POLLIN)) ||
            ((fds[2].revents & POLLHUP) && !(fds[2].revents & POLLIN)))
            return;
    }
}
