/*
 * Carries signals out of handler context into the event loop: onSignal() writes one byte into a
 * socket pair, the notifier wakes readSignal(), and that emits received() for the first one only.
 * A separate path, watchMessages(), sits in the chain of Qt message handlers and arranges an
 * exit-time call when the X connection breaks. The signal handler finds its socket through the
 * global g_writeFd, so only one CExitSignals may exist at a time.
 */
#include "app/cexitsignals.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
static_assert(std::size(HandledSignals) == 3, "CExitSignals keeps one flag per handled signal");

// Written by the handler only; set before the handlers are installed and after they are removed.
volatile sig_atomic_t g_writeFd = -1;

// The handler can interrupt code between a failed call and its look at errno, so the value is put
// back after write() may have changed it.
void onSignal(int signalNumber)
{
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (g_writeFd >= 0)
        (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

// The static is first built when setOnWindowSystemLost() stores a call, before watchMessages()
// registers its exit handler. Exit runs these in reverse order, so the function object still
// exists when runWindowSystemLost() takes it.
std::function<void()> &windowSystemLostCall()
{
    static std::function<void()> call;
    return call;
}

QtMessageHandler g_nextHandler = nullptr;

void runWindowSystemLost()
{
    // Taken out first: it runs once.
    std::function<void()> call;
    call.swap(windowSystemLostCall());
    if (call)
        call();
}

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Passed on first, so that the warning is handled as usual before anything is done about it.
    if (g_nextHandler)
        g_nextHandler(type, context, message);
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    // The exit(1) follows this warning at once. Registered now, the call runs first of all exit
    // handlers, before Qt's statics go, and outside this handler, so that its own lines reach the log.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(runWindowSystemLost);
    }
}
} // namespace

CExitSignals::CExitSignals(QObject *parent) : QObject(parent)
{
    // On failure no handler is installed: the signals keep their earlier actions, isInstalled()
    // stays false, and the -1 descriptors leave the destructor nothing to close.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qDebug("CExitSignals - sem par de sockets (%d): os sinais encerram o programa sem ordem", errno);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    // A burst of signals must never block the handler.
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    g_writeFd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { readSignal(); });
    m_previous = new struct sigaction[std::size(HandledSignals)]();
    for (size_t i = 0; i < std::size(HandledSignals); ++i) {
        // A null new action only reads the current one. An ignored signal is left with m_installed
        // false, so the destructor does not touch it either.
        if (::sigaction(HandledSignals[i], nullptr, &m_previous[i]) == 0 && m_previous[i].sa_handler == SIG_IGN)
            continue; // the user's choice at start: nohup, a background job
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_installed[i] = ::sigaction(HandledSignals[i], &action, nullptr) == 0;
    }
}

CExitSignals::~CExitSignals()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(HandledSignals); ++i) {
        if (m_installed[i])
            ::sigaction(HandledSignals[i], m_exitBegun ? &ignore : &m_previous[i], nullptr);
    }
    // Cleared only after the handlers are gone and before the sockets close, so that no late
    // signal writes to a closed or reused descriptor. The notifier goes before the descriptor it
    // watches.
    g_writeFd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
    delete[] m_previous;
}

const char *CExitSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "?";
    }
}

void CExitSignals::setOnWindowSystemLost(std::function<void()> call)
{
    static bool installed = false;
    // Installed once only: a second installation would return watchMessages itself as the next
    // handler, and each message would then call it without end.
    if (!installed) {
        installed = true;
        g_nextHandler = qInstallMessageHandler(watchMessages);
    }
    windowSystemLostCall() = std::move(call);
}

void CExitSignals::readSignal()
{
    // Takes one byte per wake-up; if more are waiting, the notifier fires again.
    char byte = 0;
    if (::read(m_fds[0], &byte, 1) != 1)
        return;
    const int signalNumber = static_cast<unsigned char>(byte);
    if (m_exitBegun) {
        qDebug("CExitSignals - sinal %s recebido: o programa ja termina", signalName(signalNumber));
        return;
    }
    // Set before the emit, so that a signal arriving while the receivers run is already treated as
    // part of the same exit.
    m_exitBegun = true;
    qDebug("CExitSignals - sinal %s recebido: o programa termina", signalName(signalNumber));
    emit received(signalNumber);
}
