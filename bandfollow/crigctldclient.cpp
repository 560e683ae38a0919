/*
 * Keeps one rigctld connection going from timers and socket signals alone, so nothing here blocks.
 * A connection opens with the VFO question, whose answer triggers the first poll pass; each pass
 * writes both questions at once, and the replies are matched to them by their order in m_expected.
 * Results gather in the m_pass fields and are published when a pass is complete. Every failure
 * goes through fail(), which drops the socket, publishes the reason and, while running, arms the
 * retry that leads back to connectNow().
 */
#include "bandfollow/crigctldclient.h"

#include "device/link/cportaddress.h"

#include <QTcpSocket>

#include <poll.h>

namespace {
// Counts input bytes, not output characters: an escaped byte becomes four characters, so 64
// control bytes give 256 characters before the "... +n" tail.
constexpr int PrintableLength = 64;
} // namespace

CRigctldClient::CRigctldClient(QObject *parent) : QObject(parent)
{
    m_pollTimer.setInterval(PollIntervalMs);
    m_timeoutTimer.setSingleShot(true);
    m_timeoutTimer.setInterval(ReplyTimeoutMs);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(RetryIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CRigctldClient::pollNow);
    connect(&m_retryTimer, &QTimer::timeout, this, &CRigctldClient::connectNow);
    // Serves the connection attempt, the VFO question and each poll pass alike.
    connect(&m_timeoutTimer, &QTimer::timeout, this, [this]() {
        // A reply that has come but was not read yet (the program was held up) is no silence: it
        // gets one more timeout to be read, once per question.
        if (m_socket && m_connected && !m_graceUsed && unreadBytesWaiting()) {
            m_graceUsed = true;
            m_timeoutTimer.start();
            return;
        }
        fail(m_connected ? QStringLiteral("no reply within %1 ms").arg(ReplyTimeoutMs)
                         : QStringLiteral("no connection within %1 ms").arg(ReplyTimeoutMs));
    });
}

CRigctldClient::~CRigctldClient()
{
    // Goes straight to dropSocket() rather than stop(), so no stateChanged is emitted from a
    // client being destroyed.
    dropSocket();
}

void CRigctldClient::setAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed == m_address)
        return;
    const bool wasRunning = m_running;
    // Has to precede the new address: it closes the old connection and clears m_running, without
    // which start() below would return at once.
    stop();
    m_address = trimmed;
    // The log flags belong to one address, so a new rig gets its own loss, opening and missing-PTT
    // lines.
    m_lost = false;
    m_everHeard = false;
    m_noPttLogged = false;
    m_pttAvailable = true;
    if (wasRunning)
        start();
}

QString CRigctldClient::address() const
{
    return m_address;
}

void CRigctldClient::start()
{
    if (m_running || m_address.isEmpty())
        return;
    m_running = true;
    connectNow();
}

void CRigctldClient::setFastPolling(bool fast)
{
    const int interval = fast ? FastPollIntervalMs : PollIntervalMs;
    if (m_pollTimer.interval() == interval)
        return;
    m_pollTimer.setInterval(interval);
    // A faster pace starts now, not after the slow wait already begun.
    if (fast && m_pollTimer.isActive()) {
        // Restarting the timer puts the next tick a full interval after this immediate poll.
        // pollNow() does nothing if a pass is still waiting for replies.
        m_pollTimer.start();
        pollNow();
    }
}

void CRigctldClient::stop()
{
    m_running = false;
    m_pollTimer.stop();
    m_timeoutTimer.stop();
    m_retryTimer.stop();
    dropSocket();
    // The last frequency is kept, so isAnswering() and not the frequency tells whether the reading
    // is current.
    setState(false, m_frequencyHz, false, QString());
}

CRigctldClient::Endpoint CRigctldClient::parseAddress(const QString &address)
{
    Endpoint result;
    const QString text = address.trimmed();
    if (text.isEmpty()) {
        result.problem = QStringLiteral("no address");
        return result;
    }
    CPortAddress parsed = CPortAddress::parse(text);
    if (parsed.kind() == CPortAddress::Kind::BadNetwork) {
        result.problem = parsed.problem();
        return result;
    }
    // An address without a port is not a network address at first, so "shack" is parsed again as
    // "shack:4532". Text that still fails is refused below.
    if (!parsed.isNetwork())
        parsed = CPortAddress::parse(text + QLatin1Char(':') + QString::number(DefaultPort));
    if (!parsed.isNetwork()) {
        result.problem = QStringLiteral("not a rigctld address (host:port)");
        return result;
    }
    result.valid = true;
    result.host = parsed.host();
    result.port = parsed.port();
    return result;
}

bool CRigctldClient::parseFrequency(const QByteArray &line, qint64 *hz)
{
    // Plain Hz; some daemons add a fraction ("7074000.000000").
    const int dot = line.indexOf('.');
    const QByteArray whole = dot < 0 ? line : line.left(dot);
    const QByteArray fraction = dot < 0 ? QByteArray() : line.mid(dot + 1);
    // Twelve digits fit easily in a qint64, so the conversion cannot overflow. "7074000.000000"
    // gives 7074000, the fraction being checked for digits and then discarded; "7074000." and ".5"
    // are refused.
    if (whole.isEmpty() || whole.size() > 12 || (dot >= 0 && fraction.isEmpty()))
        return false;
    for (const char c : whole + fraction) {
        if (c < '0' || c > '9')
            return false;
    }
    *hz = whole.toLongLong();
    return true;
}

bool CRigctldClient::parsePtt(const QByteArray &line, bool *on)
{
    // 0 off; 1 on, 2 on by microphone, 3 on for data.
    if (line.size() != 1 || line.at(0) < '0' || line.at(0) > '3')
        return false;
    *on = line.at(0) != '0';
    return true;
}

QString CRigctldClient::printable(const QByteArray &bytes)
{
    QString text;
    for (int i = 0; i < bytes.size() && i < PrintableLength; ++i) {
        const uchar c = uchar(bytes.at(i));
        // The backslash is escaped too, so a literal "\x0d" sent by the rig cannot be mistaken for
        // a carriage return, which is what \x0d stands for here.
        if (c < 0x20 || c >= 0x7f || c == '\\')
            text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(char(c));
    }
    if (bytes.size() > PrintableLength)
        text += QStringLiteral("... +%1").arg(bytes.size() - PrintableLength);
    return text;
}

void CRigctldClient::connectNow()
{
    if (!m_running)
        return;
    dropSocket();
    const Endpoint endpoint = parseAddress(m_address);
    if (!endpoint.valid) {
        // A malformed address takes the same path as a lost rig: the reason is published and the
        // retry timer armed, but only the first failure is logged.
        fail(endpoint.problem);
        return;
    }
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    m_connected = false;
    m_vfoMode = false;
    m_buffer.clear();
    m_expected.clear();
    connect(socket, &QAbstractSocket::connected, this, [this]() {
        m_connected = true;
        // The first question says how to ask the others; the polls start with its answer.
        m_expected = "v";
        m_graceUsed = false;
        m_socket->write("\\chk_vfo\n");
        m_timeoutTimer.start();
        // Ticks that come before the VFO answer do nothing, because m_expected still holds "v".
        m_pollTimer.start();
    });
    connect(socket, &QIODevice::readyRead, this, &CRigctldClient::readReplies);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket)
            return;
        fail(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("connection closed by the rig")
                                                             : socket->errorString());
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() {
        if (socket == m_socket)
            fail(QStringLiteral("connection closed by the rig"));
    });
    m_timeoutTimer.start();
    socket->connectToHost(endpoint.host, endpoint.port);
}

void CRigctldClient::pollNow()
{
    // One pass at a time: a pass still waiting for its replies is timed by m_timeoutTimer.
    if (!m_socket || !m_connected || !m_expected.isEmpty())
        return;
    // One letter per question, in the order written below. While it is not empty, further ticks
    // are skipped: if replies take 600 ms, the ticks at 250 and 500 ms send nothing.
    m_expected = "ft";
    m_graceUsed = false;
    m_socket->write(m_vfoMode ? "f currVFO\nt currVFO\n" : "f\nt\n");
    m_timeoutTimer.start();
}

bool CRigctldClient::unreadBytesWaiting() const
{
    // Asks the system directly with a zero wait, so it returns at once and sees bytes that Qt has
    // not yet read from the descriptor.
    pollfd waiting = {int(m_socket->socketDescriptor()), POLLIN, 0};
    return waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}

void CRigctldClient::readReplies()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        m_buffer += m_socket->read(MaxLineBytes + 1);
        int end;
        // handleLine() can fail and drop the socket, which also empties m_buffer, so the socket is
        // checked again before each line.
        while (m_socket && (end = m_buffer.indexOf('\n')) >= 0) {
            if (end > MaxLineBytes) {
                fail(QStringLiteral("a reply line longer than %1 bytes").arg(MaxLineBytes));
                return;
            }
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            handleLine(line);
        }
        // Catches a line whose end has not arrived, so a rig that never sends a newline cannot
        // grow the buffer without limit.
        if (m_socket && m_buffer.size() > MaxLineBytes) {
            fail(QStringLiteral("a reply line longer than %1 bytes").arg(MaxLineBytes));
            return;
        }
    }
}

void CRigctldClient::handleLine(const QByteArray &line)
{
    // A line nobody asked for means questions and replies are out of step, and later replies could
    // be credited to the wrong question. A new connection starts the count afresh.
    if (m_expected.isEmpty()) {
        fail(QStringLiteral("unexpected reply [%1]").arg(printable(line)));
        return;
    }
    const char command = m_expected.at(0);
    m_expected.remove(0, 1);
    if (command == 'v') {
        // "1" (or "CHKVFO 1" from older daemons) for --vfo; any other answer, an error to a question
        // the daemon does not know included, means the plain commands.
        m_vfoMode = line == "1" || line == "CHKVFO 1";
        m_timeoutTimer.stop();
        // Works only because "v" was removed from m_expected above. The first pass goes out now
        // instead of at the next tick.
        pollNow();
        return;
    }
    // Must be tested before the general RPRT case, which would drop the connection. For "f" the
    // same code is still a failure.
    if (command == 't' && line == "RPRT -11") {
        m_passPtt = false;
        m_passPttAvailable = false;
    } else if (line.startsWith("RPRT ")) {
        fail(QStringLiteral("the rig reports an error to \"%1\" [%2]")
                 .arg(QString(QLatin1Char(command)), printable(line)));
        return;
    } else if (command == 'f' ? !parseFrequency(line, &m_passHz) : !parsePtt(line, &m_passPtt)) {
        fail(QStringLiteral("not a reply to \"%1\" [%2]").arg(QString(QLatin1Char(command)), printable(line)));
        return;
    } else if (command == 't') {
        m_passPttAvailable = true;
    }
    // After the "f" reply the frequency waits in m_passHz until "t" is answered, so both are
    // published together. The timeout keeps running, so the two replies share one limit.
    if (!m_expected.isEmpty())
        return;
    m_timeoutTimer.stop();
    if (m_lost)
        qDebug("CRigctldClient - Ligacao de volta [%s]", qUtf8Printable(printable(m_address.toUtf8())));
    else if (!m_everHeard)
        qDebug("CRigctldClient - Ligacao aberta [%s]", qUtf8Printable(printable(m_address.toUtf8())));
    m_lost = false;
    m_everHeard = true;
    if (!m_passPttAvailable && !m_noPttLogged) {
        m_noPttLogged = true;
        qDebug("CRigctldClient - Rig [%s] nao informa o PTT (RPRT -11): so o SEND da caixa indica transmissao",
               qUtf8Printable(printable(m_address.toUtf8())));
    }
    const bool availabilityChanged = m_passPttAvailable != m_pttAvailable;
    // Set before setState() so that listeners to stateChanged read the new availability. If only
    // the availability changed, setState() returns false and the signal is emitted here, once per
    // pass at most.
    m_pttAvailable = m_passPttAvailable;
    if (!setState(true, m_passHz, m_passPtt, QString()) && availabilityChanged)
        emit stateChanged();
    emit readingTaken();
}

void CRigctldClient::fail(const QString &reason)
{
    m_pollTimer.stop();
    m_timeoutTimer.stop();
    dropSocket();
    if (!m_lost) {
        m_lost = true;
        qDebug("CRigctldClient - Ligacao perdida [%s]: %s; nova tentativa a cada %d ms",
               qUtf8Printable(printable(m_address.toUtf8())), qUtf8Printable(reason), RetryIntervalMs);
    }
    setState(false, m_frequencyHz, false, reason);
    // Checked after the signal in setState(), since a listener may have called stop(); no retry is
    // then armed.
    if (m_running)
        m_retryTimer.start();
}

void CRigctldClient::dropSocket()
{
    m_connected = false;
    m_expected.clear();
    m_buffer.clear();
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    // Disconnecting before abort() keeps the signals of our own closing from reaching fail().
    // Deletion is deferred because this often runs inside a slot called by that very socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool CRigctldClient::setState(bool answering, qint64 hz, bool ptt, const QString &error)
{
    if (answering == m_answering && hz == m_frequencyHz && ptt == m_ptt && error == m_lastError)
        return false;
    m_answering = answering;
    m_frequencyHz = hz;
    m_ptt = ptt;
    m_lastError = error;
    emit stateChanged();
    return true;
}
