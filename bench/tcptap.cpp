/*
 * Relays bytes between a local client and an upstream server on one poll thread, and pairs request
 * lines with answer lines to record timed PTT states. start() opens the listener and the wake pipe
 * before it launches run(); stop() wakes and joins that thread before closing the descriptors. The
 * sockets, the question queue and the partial lines belong to the thread while it runs, so only
 * the readings need the mutex.
 */
#include "tcptap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "benchstats.h"

namespace {
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error here; otherwise SIGPIPE could end
        // the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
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
    // The -1 makes a repeated close do nothing and lets poll() skip the entry, since it ignores
    // negative descriptors.
    fd = -1;
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
} // namespace

TcpTap::~TcpTap()
{
    stop();
}

bool TcpTap::start(quint16 upstreamPort, QString *error)
{
    m_upstream = upstreamPort;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname() writes the choice back into address
    // for m_port.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || ::pipe(m_wake) != 0) {
        *error = QStringLiteral("tap: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // The message is built first, because the closes in stop() may change errno.
        stop();
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this]() { run(); });
    return true;
}

void TcpTap::stop()
{
    if (m_thread.joinable()) {
        const char c = 'q';
        if (::write(m_wake[1], &c, 1) < 0) {
            // The thread ends with the descriptors below at the latest.
        }
        m_thread.join();
    }
    dropConnection();
    closeFd(m_listener);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

QString TcpTap::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

std::vector<TcpTap::Reading> TcpTap::pttReadings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readings;
}

void TcpTap::dropConnection()
{
    closeFd(m_program);
    closeFd(m_rig);
    // Answers still due die with the connection; a leftover question would be paired with the
    // wrong answer on the next one.
    m_asked.clear();
    m_question.clear();
    m_answer.clear();
}

void TcpTap::scanQuestions(const char *bytes, size_t size)
{
    // Bytes arrive in arbitrary pieces, so m_question carries an unfinished line over to the next
    // call.
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n') {
            m_question += bytes[i];
            continue;
        }
        // "t", "t currVFO", "\chk_vfo": one answer line each.
        m_asked.push_back(m_question.substr(0, m_question.find(' ')));
        m_question.clear();
    }
}

void TcpTap::scanAnswers(const char *bytes, size_t size, int64_t ns)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n') {
            m_answer += bytes[i];
            continue;
        }
        // Answers are matched by order alone: a finished line uses up the oldest question. For
        // "t", "0" gives off, "1" to "3" give on, and an error line such as "RPRT -1" removes its
        // question without a reading.
        if (!m_asked.empty()) {
            if (m_asked.front() == "t" && !m_answer.empty() && m_answer[0] >= '0' && m_answer[0] <= '3') {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_readings.push_back({ns, m_answer[0] != '0'});
            }
            m_asked.pop_front();
        }
        m_answer.clear();
    }
}

void TcpTap::run()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[4] = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}, {m_program, POLLIN, 0}, {m_rig, POLLIN, 0}};
        const int rc = ::poll(fds, 4, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            // The program's newest connection replaces the one before (it reconnects after a loss).
            const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                dropConnection();
                m_program = accepted;
                m_rig = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in rig = loopback(m_upstream);
                if (m_rig < 0 || ::connect(m_rig, reinterpret_cast<const sockaddr *>(&rig), sizeof rig) != 0)
                    dropConnection();
            }
            // The revents of this round may belong to sockets just closed, so poll again before
            // touching them.
            continue;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(m_program, buffer, sizeof buffer, 0);
            if (n <= 0 || !writeAll(m_rig, buffer, size_t(n))) {
                dropConnection();
                continue;
            }
            scanQuestions(buffer, size_t(n));
        }
        if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(m_rig, buffer, sizeof buffer, 0);
            // Taken before forwarding, so the stamp is not later than the program's receipt; lines
            // from one recv() share it.
            const int64_t ns = nowNs();
            if (n <= 0 || !writeAll(m_program, buffer, size_t(n))) {
                dropConnection();
                continue;
            }
            scanAnswers(buffer, size_t(n), ns);
        }
    }
}
