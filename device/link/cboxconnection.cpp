#include "device/link/cboxconnection.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QSerialPort>
#include <QTimer>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "app/logtext.h"
#include "app/messagehandler.h"
#include "device/protocol/cboxlink.h"
#include "device/link/cportaddress.h"
#include "device/protocol/creplycodec.h"

CBoxConnection::CBoxConnection(QObject *parent) : QObject(parent), m_portFactory(std::make_unique<CPortFactory>())
{
    // For queued connections and signal spies on stateChanged.
    qRegisterMetaType<CBoxConnection::State>();
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(m_timings.reconnectIntervalMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this]() { retryOpen(); });
    connect(&m_deviceWatch, &CDeviceWatch::appeared, this, [this]() { deviceAppeared(); });
    connect(&m_deviceWatch, &CDeviceWatch::suggested, this, [](const QString &stableName, const QString &device) {
        qDebug("CVorlaneRemoteControl - Adaptador de volta como [%s]; o nome [%s] o segue em qualquer numero",
               qPrintable(logEscaped(device)), qPrintable(logEscaped(stableName)));
    });
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_timings.connectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this]() {
        const QString reason = QStringLiteral("sem conexao em %1 ms").arg(m_timings.connectTimeoutMs);
        finishPendingOpenLine(false, reason);
        linkLost(reason, QStringLiteral("no connection within %1 ms").arg(m_timings.connectTimeoutMs));
    });
    m_clock.start();
    m_silenceTimer.setInterval(m_timings.silenceLookMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, [this]() { lookAtSilence(); });
}

void CBoxConnection::setTimings(const Timings &timings)
{
    m_timings = timings;
    m_reconnectTimer.setInterval(m_timings.reconnectIntervalMs);
    m_connectTimer.setInterval(m_timings.connectTimeoutMs);
    m_silenceTimer.setInterval(m_timings.silenceLookMs);
}

CBoxConnection::~CBoxConnection()
{
    close();
}

void CBoxConnection::setPortFactory(std::unique_ptr<CPortFactory> factory)
{
    if (factory)
        m_portFactory = std::move(factory);
}

// ---------------------------------------------------------------------------------------------
// Open and close

bool CBoxConnection::open(const QString &portName)
{
    // A link already kept up answers for itself: open() starts a link, the retries keep it.
    if (m_kept)
        return isOpen();
    if (portName.isEmpty()) {
        // Nobody chose a port: none is opened, none tried again, until one is given.
        close();
        qDebug("CVorlaneRemoteControl::open() - Nenhuma porta escolhida: nada aberto");
        setProblem(CLinkProblem(CLinkProblem::Kind::NoPort, QString()));
        return false;
    }
    m_kept = true;
    m_lost = false;
    m_lostSince.invalidate();
    m_portName = portName;
    m_lastError.clear();
    m_closedPortReported = false;
    return openDevice(true);
}

void CBoxConnection::close()
{
    m_passLog.drop();
    m_kept = false;
    m_lost = false;
    m_lostSince.invalidate();
    m_openLinePending = false;
    m_portName.clear();
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    m_silenceTimer.stop();
    m_deviceWatch.stop();
    m_deviceUp = false;
    if (m_device) {
        m_device->disconnect(this);
        m_device->close();
        delete m_device;
        m_device = nullptr;
        m_socket = nullptr;
        ++m_generation;
    }
    m_failed = false;
    setState(State::Closed);
    setProblem(CLinkProblem());
}

bool CBoxConnection::isOpen() const
{
    if (!m_device || !m_device->isOpen())
        return false;
    // A socket counts as open while it is connecting; the link is open only once connected.
    return !m_socket || m_socket->state() == QAbstractSocket::ConnectedState;
}

bool CBoxConnection::hasDevice() const
{
    return m_device != nullptr;
}

bool CBoxConnection::isRetrying() const
{
    return m_reconnectTimer.isActive();
}

QString CBoxConnection::portName() const
{
    return m_portName;
}

CBoxConnection::State CBoxConnection::state() const
{
    return m_state;
}

QString CBoxConnection::lastError() const
{
    return m_lastError;
}

quint64 CBoxConnection::generation() const
{
    return m_generation;
}

bool CBoxConnection::isWatchingForDevice() const
{
    return m_deviceWatch.isWatching();
}

QString CBoxConnection::suggestedPortName() const
{
    return m_deviceWatch.suggestedPortName();
}

CLinkProblem CBoxConnection::problem() const
{
    return m_problem;
}

bool CBoxConnection::openDevice(bool logOpen)
{
    // A retry keeps showing why the last try failed.
    if (m_problem.isNone() || m_state == State::Closed)
        setProblem(CLinkProblem(CLinkProblem::Kind::Opening, m_portName));
    // A link, a directory or a FIFO where the port's lock file belongs is not handed to the serial
    // layer, which would follow it, or block reading it.
    m_lockInTheWay = CLinkProblem::LockFile();
    if (CPortAddress::parse(m_portName).kind() == CPortAddress::Kind::Serial) {
        const CLinkProblem::LockFile lock = CLinkProblem::findLockFile(m_portName);
        if (CLinkProblem::isInTheWay(lock)) {
            m_lockInTheWay = lock;
            CPortFactory::Opening refused;
            refused.error = CLinkProblem::notALock(m_portName, lock).detail() + QStringLiteral(": left alone");
            if (logOpen)
                logOpenResult(refused, false, refused.error);
            linkLost(refused.error);
            return false;
        }
    }
    CPortFactory::Opening opening = m_portFactory->open(m_portName);
    if (!opening.opened && !opening.connecting && opening.device) {
        m_device = opening.device;
        if (takeOverStaleLock()) {
            delete m_device;
            m_device = nullptr;
            opening = m_portFactory->open(m_portName);
        }
    }
    m_device = opening.device;
    m_socket = nullptr;
    ++m_generation;
    m_waits.forgetBytesArrived();
    if (m_device)
        watchDevice(m_device);

    if (opening.connecting) {
        // The outcome, and the open lines with it, come with the connection.
        m_openLinePending = logOpen;
        m_connectTimer.start();
        setState(State::Connecting);
        return false;
    }
    if (logOpen)
        logOpenResult(opening, opening.opened, opening.error);
    if (!opening.opened) {
        linkLost(opening.error);
        return false;
    }
    deviceOpened();
    return true;
}

void CBoxConnection::logOpenResult(const CPortFactory::Opening &opening, bool opened, const QString &error)
{
    qDebug("CVorlaneRemoteControl::open() - %d %d %d %d %d %d", opening.baudRate, opening.dataBits, opening.parity,
           opening.stopBits, opening.flowControl, opened);
    if (!opened)
        qCDebug(importantLog, "CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [%s]: %s",
                qPrintable(logEscaped(m_portName)), qPrintable(logEscaped(error)));
}

void CBoxConnection::finishPendingOpenLine(bool opened, const QString &error)
{
    if (!m_openLinePending)
        return;
    m_openLinePending = false;
    // A network connection has no line settings to fail.
    logOpenResult(CPortFactory::Opening(), opened, error);
}

// ---------------------------------------------------------------------------------------------
// Watching the device

void CBoxConnection::later(QIODevice *device, std::function<void()> action)
{
    QMetaObject::invokeMethod(
        device,
        [this, device, action]() {
            if (device == m_device)
                action();
        },
        Qt::QueuedConnection);
}

void CBoxConnection::watchDevice(QIODevice *device)
{
    connect(device, &QIODevice::readyRead, this, [this]() { m_waits.noteBytesArrived(); });
    if (auto *serial = qobject_cast<QSerialPort *>(device))
        watchSerial(serial);
    else if (auto *socket = qobject_cast<QAbstractSocket *>(device))
        watchSocket(socket);
    else
        watchOther(device);
}

void CBoxConnection::watchSerial(QSerialPort *serial)
{
    connect(serial, &QSerialPort::errorOccurred, this, [this, serial](QSerialPort::SerialPortError error) {
        // A hung-up device (unplugged adapter, closed pty) reports ResourceError, or ReadError
        // when a read that was announced delivers nothing. Left open, the descriptor keeps
        // signalling and the event loop spins.
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
            return;
        if (m_failed || serial != m_device || !serial->isOpen())
            return;
        m_failed = true;
        later(serial, [this]() { handleFailure(); });
    });
}

void CBoxConnection::watchSocket(QAbstractSocket *socket)
{
    m_socket = socket;
    connect(socket, &QAbstractSocket::connected, this, [this, socket]() {
        later(socket, [this]() {
            if (!m_connectTimer.isActive())
                return;
            m_connectTimer.stop();
            finishPendingOpenLine(true, QString());
            deviceOpened();
        });
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (m_connectTimer.isActive()) {
            // Refused, unknown host, unreachable: this try is over.
            later(socket, [this, socket]() {
                if (!m_connectTimer.isActive())
                    return;
                m_connectTimer.stop();
                finishPendingOpenLine(false, socket->errorString());
                linkLost(socket->errorString());
            });
            return;
        }
        if (m_failed || !m_deviceUp || socket != m_device)
            return;
        m_failed = true;
        later(socket, [this]() { handleFailure(); });
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() {
        later(socket, [this]() {
            if (m_deviceUp)
                linkLost(QStringLiteral("conexao encerrada"), QStringLiteral("connection closed"));
        });
    });
    connect(socket, &QIODevice::readyRead, this, [this]() {
        // Silence counts once the link has answered: a box that never answers is not a lost
        // connection.
        if (!m_deviceUp)
            return;
        m_heardAtMs = m_lookedAtMs = m_clock.elapsed();
        if (!m_silenceTimer.isActive())
            m_silenceTimer.start();
    });
}

void CBoxConnection::watchOther(QIODevice *device)
{
    // A device of a test's factory: one that closes while up has gone away.
    connect(device, &QIODevice::aboutToClose, this, [this, device]() {
        if (!m_deviceUp || device != m_device)
            return;
        later(device, [this, device]() {
            if (m_deviceUp)
                linkLost(device->errorString());
        });
    });
}

void CBoxConnection::deviceOpened()
{
    m_passLog.forgetLastReply();
    m_deviceWatch.stop();
    m_deviceUp = true;
    setState(State::Open);
    setProblem(CLinkProblem());
    emit opened();
}

void CBoxConnection::handleFailure()
{
    m_failed = false;
    if (!m_deviceUp)
        return;
    // A serial device that hung up (adapter pulled, pty closed) carries the text of whatever errno
    // held at that moment ("Unknown error", "No such file or directory"): it is named for what happened.
    auto *serial = qobject_cast<QSerialPort *>(m_device);
    if (serial && (serial->error() == QSerialPort::ResourceError || serial->error() == QSerialPort::ReadError))
        linkLost(QStringLiteral("a porta desapareceu"), QStringLiteral("the port went away"));
    else
        linkLost(m_device ? m_device->errorString() : QString());
}

void CBoxConnection::takeReportedFailure()
{
    if (m_failed)
        handleFailure();
}

void CBoxConnection::noteAnswered()
{
    // The link is back when the box answers, not when the device opens: an adapter may come back
    // without its box, and a network server may accept a connection only to say that its own
    // device is missing and close it again.
    if (!m_lost)
        return;
    m_lost = false;
    qDebug("CVorlaneRemoteControl - Ligacao de volta [%s]", qPrintable(logEscaped(m_portName)));
}

void CBoxConnection::lookAtSilence()
{
    const qint64 now = m_clock.elapsed();
    // A look far later than due means that the program itself could not look (stopped, suspended,
    // blocked): what the box did meanwhile is unknown, so that time is not counted as its silence.
    if (now - m_lookedAtMs > SilenceStallMs / SilenceLookMs * m_timings.silenceLookMs)
        m_heardAtMs += now - m_lookedAtMs;
    m_lookedAtMs = now;
    const int silenceMs = m_timings.networkSilenceMs;
    if (isOpen() && now - m_heardAtMs >= silenceMs)
        linkLost(QStringLiteral("sem resposta ha %1 ms").arg(silenceMs),
                 QStringLiteral("silent for %1 s").arg(silenceMs / 1000.0));
}

void CBoxConnection::linkLost(const QString &reason, const QString &detail)
{
    m_passLog.release();
    m_passLog.forgetLastReply();
    // A link that was up and had answered is tried again at once: a network connection that drops
    // is usually back on the next try. One that keeps failing waits the interval.
    const bool retryAtOnce = m_deviceUp && !m_lost;
    if (!m_lost) {
        m_lost = true;
        qCDebug(importantLog, "CVorlaneRemoteControl - Ligacao perdida [%s]: %s; nova tentativa a cada %d ms",
                qPrintable(logEscaped(m_portName)), qPrintable(logEscaped(reason)), m_timings.reconnectIntervalMs);
    }
    m_lastError = reason;
    setProblem(classifyFailure(detail.isEmpty() ? reason : detail));
    m_deviceUp = false;
    m_connectTimer.stop();
    m_silenceTimer.stop();
    emit lost(reason);
    if (m_device) {
        // The object stays until the next try, so that code still holding it sees a closed device;
        // a wait on it ends at once.
        if (m_socket)
            m_socket->abort();
        else
            m_device->close();
        ++m_generation;
    }
    if (m_kept) {
        const bool network = CPortAddress::parse(m_portName).kind() != CPortAddress::Kind::Serial;
        if (network && retryAtOnce)
            m_lostSince.start();
        else if (!network)
            m_lostSince.invalidate();
        m_reconnectTimer.start(network ? networkRetryDelay(retryAtOnce) : m_timings.reconnectIntervalMs);
        if (!network && !m_deviceWatch.isWatching())
            m_deviceWatch.start(m_portName);
        setState(State::Retrying);
    }
}

int CBoxConnection::networkRetryDelay(bool atOnce) const
{
    if (atOnce)
        return 0;
    if (m_lostSince.isValid() && m_lostSince.elapsed() < m_timings.quickRetryWindowMs)
        return m_timings.quickRetryMs;
    return m_timings.reconnectIntervalMs;
}

void CBoxConnection::deviceAppeared()
{
    if (!m_kept || m_state != State::Retrying)
        return;
    const qint64 since = m_lastTry.isValid() ? m_lastTry.elapsed() : qint64(ImmediateRetrySpacingMs);
    m_reconnectTimer.start(int(qMax<qint64>(0, ImmediateRetrySpacingMs - since)));
}

void CBoxConnection::retryOpen()
{
    if (!m_kept)
        return;
    m_lastTry.start();
    discardDevice();
    openDevice(false);
}

void CBoxConnection::discardDevice()
{
    if (!m_device)
        return;
    QIODevice *device = m_device;
    m_device = nullptr;
    m_socket = nullptr;
    ++m_generation;
    m_failed = false;
    device->disconnect(this);
    // Its queued notifications die with it.
    device->deleteLater();
}

CLinkProblem CBoxConnection::classifyFailure(const QString &reason) const
{
    if (CLinkProblem::isInTheWay(m_lockInTheWay))
        return CLinkProblem::notALock(m_portName, m_lockInTheWay);
    if (m_socket || CPortAddress::parse(m_portName).kind() != CPortAddress::Kind::Serial)
        return CLinkProblem::fromSocketError(m_portName, m_socket ? int(m_socket->error()) : -1, reason);
    if (auto *serial = qobject_cast<QSerialPort *>(m_device)) {
        if (serial->error() != QSerialPort::NoError)
            return CLinkProblem::fromSerialError(m_portName, serial->error(), serial->errorString());
    }
    // A device of a test's factory: lost once it was up, otherwise it did not open.
    return CLinkProblem(m_deviceUp ? CLinkProblem::Kind::Lost : CLinkProblem::Kind::Other, m_portName, reason);
}

void CBoxConnection::setProblem(const CLinkProblem &problem)
{
    const bool changed = problem.kind() != m_problem.kind() || problem.text() != m_problem.text();
    m_problem = problem;
    if (changed)
        emit problemChanged();
}

bool CBoxConnection::takeOverStaleLock()
{
    auto *serial = qobject_cast<QSerialPort *>(m_device);
    if (!serial || serial->error() != QSerialPort::PermissionError)
        return false;
    const CLinkProblem::LockFile lock = CLinkProblem::findLockFile(m_portName);
    if (lock.path.isEmpty() || lock.processAlive || !CLinkProblem::takeOverStaleLock(lock))
        return false;
    qDebug("CVorlaneRemoteControl::open() - Trava [%s] do processo %lld, que terminou, removida",
           qPrintable(logEscaped(lock.path)), lock.pid);
    return true;
}

void CBoxConnection::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// ---------------------------------------------------------------------------------------------
// Writing

bool CBoxConnection::write(const QByteArray &programBytes, int waitMs)
{
    if (!m_device)
        return false;
    ++m_writesTried;
    const QByteArray wire = CReplyCodec::toWire(programBytes);
    // A command fits in the serial driver's buffer: handed to it straight away, it needs no write
    // notification from the event loop (whose switching on and off costs the loop two wake-ups)
    // and no wait. What the driver does not take now, or an error, goes the device's own way.
    qint64 direct = 0;
    if (auto *serial = qobject_cast<QSerialPort *>(m_device))
        direct = writeDirectly(serial, wire);
    qint64 accepted = direct;
    bool written = direct == wire.size();
    if (!written) {
        const qint64 rest = m_device->write(wire.constData() + direct, wire.size() - direct);
        accepted = rest < 0 ? (direct > 0 ? direct : rest) : direct + rest;
        written = m_device->waitForBytesWritten(waitMs) && accepted == wire.size();
    }
    if (!written) {
        // Never taken for sent: the box may not have had a byte of it.
        qDebug("CVorlaneRemoteControl - FALHA ao enviar [%s]: %lld de %d bytes aceitos; %s",
               programBytes.trimmed().constData(), qMax<qint64>(0, accepted), int(wire.size()),
               qPrintable(m_device->errorString()));
    }
    if (m_failed)
        handleFailure();
    return written;
}

qint64 CBoxConnection::writeDirectly(QSerialPort *serial, const QByteArray &wire)
{
#ifdef Q_OS_UNIX
    // Bytes the port still holds go first.
    if (!serial->isOpen() || serial->bytesToWrite() > 0 || serial->handle() < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::write(serial->handle(), wire.constData(), size_t(wire.size()));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return 0;
    }
#else
    Q_UNUSED(serial)
    Q_UNUSED(wire)
    return 0;
#endif
}

bool CBoxConnection::reportClosedPort()
{
    const bool first = !m_closedPortReported;
    m_closedPortReported = true;
    return first;
}

void CBoxConnection::clearClosedPortReport()
{
    m_closedPortReported = false;
}

bool CBoxConnection::closedPortReported() const
{
    return m_closedPortReported;
}
