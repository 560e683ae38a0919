#include "sharing/csharingserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

#include "antenna/cvorlaneantenna.h"
#include "app/logtext.h"
#include "device/cvorlaneremotecontrol.h"

using namespace CSharingProtocol;

namespace {
QString addressOf(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString addressOf(const QTcpSocket *socket)
{
    return addressOf(socket->peerAddress(), socket->peerPort());
}

// The panel's files, by the path they are asked for under.
struct PageFile
{
    const char *path;
    const char *resource;
    const char *type;
};
constexpr PageFile PageFiles[] = {
    {"/", ":/web/panel.html", "text/html; charset=utf-8"},
    {"/panel.css", ":/web/panel.css", "text/css; charset=utf-8"},
    {"/panel.js", ":/web/panel.js", "text/javascript; charset=utf-8"},
    {"/favicon.ico", ":/images/Vorlane.png", "image/png"},
};
constexpr char WebSocketPath[] = "/ws";

// An IPv4 client of a dual-stack listener shows as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// The token line's token, or an empty text when the line is something else.
QByteArray tokenIn(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (object.size() != 1 || !object.value(QStringLiteral("token")).isString())
        return QByteArray();
    return object.value(QStringLiteral("token")).toString().toUtf8();
}

// K0, with or without its CRs: the one line answered without a parse.
bool isStatusLine(const QByteArray &line)
{
    int size = line.size();
    while (size > 0 && line.at(size - 1) == '\r')
        --size;
    return size == 2 && line.at(0) == 'K' && line.at(1) == '0';
}

QString printable(const QByteArray &line)
{
    return logEscaped(QString::fromLatin1(line));
}
} // namespace

CSharingServer::CSharingServer(CVorlaneRemoteControl *device, QObject *parent)
    : QObject(parent), m_device(device), m_webServer(QStringLiteral("vorlane"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CSharingServer::onNewConnection);
    // Only handshakes this server has read and let through come to it.
    m_webServer.setMaxPendingConnections(MaxClients);
    m_webServer.setHandshakeTimeout(HttpRequestMs);
    connect(&m_webServer, &QWebSocketServer::newConnection, this, &CSharingServer::onWebConnection);
    connect(m_device, &CVorlaneRemoteControl::statusDecoded, this, &CSharingServer::onStatusDecoded);
    connect(m_device, &CVorlaneRemoteControl::linkStateChanged, this, &CSharingServer::onLinkStateChanged);
    m_status = m_device->lastStatus();
    updateStatusReply();
    m_pushed = state();
}

CSharingServer::~CSharingServer()
{
    close();
}

bool CSharingServer::listen(const QHostAddress &address, quint16 port)
{
    close();
    const QString where = QStringLiteral("%1:%2").arg(address.toString()).arg(port);
    if (!m_server.listen(address, port)) {
        qDebug("CSharingServer - Nao foi possivel escutar em %s: %s", qUtf8Printable(where),
               qUtf8Printable(m_server.errorString()));
        return false;
    }
    qDebug("CSharingServer - A escutar em %s:%d", qUtf8Printable(address.toString()), int(m_server.serverPort()));
    return true;
}

void CSharingServer::close()
{
    if (m_server.isListening()) {
        m_server.close();
        qDebug("CSharingServer - Deixou de escutar");
    }
    const QList<Client *> clients = m_clients.values();
    for (Client *client : clients)
        drop(client, "servidor fechado");
}

void CSharingServer::setAccess(const QString &token, const QStringList &allowed)
{
    m_token = token.toUtf8();
    m_allowed.clear();
    for (const QString &entry : allowed) {
        const QString text = entry.trimmed();
        const QPair<QHostAddress, int> subnet =
            QHostAddress::parseSubnet(text.contains(QLatin1Char('/')) ? text : text + QStringLiteral("/128"));
        if (!subnet.first.isNull())
            m_allowed << subnet;
        else if (!QHostAddress(text).isNull())
            m_allowed << qMakePair(QHostAddress(text), QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
        else
            qDebug("CSharingServer - Endereco ignorado na lista: %s", qUtf8Printable(logEscaped(text.left(64))));
    }
}

bool CSharingServer::sameSecret(const QByteArray &given, const QByteArray &expected)
{
    // Every byte of the expected text is looked at, whatever the guess.
    unsigned difference = unsigned(given.size() ^ expected.size());
    for (int i = 0; i < expected.size(); ++i)
        difference |= unsigned(quint8(i < given.size() ? given.at(i) : 0) ^ quint8(expected.at(i)));
    return difference == 0 && !expected.isEmpty();
}

int CSharingServer::refusalDelayMs(int failures)
{
    return qMin(250 << qBound(0, failures, 5), 8000);
}

bool CSharingServer::allowedForBoxProtocol(const QHostAddress &peer) const
{
    for (const QPair<QHostAddress, int> &subnet : m_allowed) {
        if (peer.isInSubnet(subnet))
            return true;
    }
    return false;
}

void CSharingServer::refuse(Client *client, const char *why, const QByteArray &answer)
{
    const QString key = client->peer.toString();
    const int failures = ++m_failures[key];
    qDebug("CSharingServer - Cliente %s recusado: %s (%d tentativas falhadas deste endereco)",
           qUtf8Printable(client->address), why, failures);
    client->refused = true;
    client->buffer.clear();
    if (!answer.isEmpty())
        send(client, answer);
    flush(client);
    QPointer<QObject> endpoint = client->key;
    QTimer::singleShot(refusalDelayMs(failures - 1), this, [this, endpoint]() {
        if (Client *c = m_clients.value(endpoint.data()))
            drop(c, "depois da pausa");
    });
}

void CSharingServer::setRadioNames(const QStringList &names)
{
    m_radioNames = names;
    pushStateIfChanged();
}

void CSharingServer::setBandSource(std::function<SharedBandFollowing()> source)
{
    m_bandSource = std::move(source);
    pushStateIfChanged();
}

void CSharingServer::bandFollowingChanged()
{
    pushStateIfChanged();
}

SharedState CSharingServer::state() const
{
    SharedState s;
    s.linkUp = m_device->isLinkOk();
    if (!s.linkUp)
        s.linkReason = m_device->linkProblem().text();
    s.known = s.linkUp && m_status.valid;
    if (s.known) {
        s.send = m_status.send;
        s.split = m_status.split;
        for (int i = 0; i < m_device->antennaCount() && i < 8; ++i) {
            if (m_status.antennaSelected[i]) {
                s.antenna = i + 1;
                break;
            }
        }
        for (int i = 0; i < m_device->radioCount() && i < 8; ++i) {
            if (m_status.radioSelected[i]) {
                s.radio = i + 1;
                break;
            }
        }
    }
    const QList<CVorlaneAntenna *> antennas = m_device->antennas();
    for (int i = 0; i < m_device->antennaCount() && i < antennas.size(); ++i)
        s.antennaNames << antennas.at(i)->name();
    for (int i = 0; i < m_device->radioCount(); ++i)
        s.radioNames << m_radioNames.value(i, QStringLiteral("Radio %1").arg(i + 1));
    if (m_bandSource)
        s.bandFollowing = m_bandSource();
    return s;
}

bool CSharingServer::hasPlaceFor(const QString &address) const
{
    int refused = 0;
    for (const Client *c : qAsConst(m_clients))
        refused += c->refused ? 1 : 0;
    // Clients waiting out a refusal do not take the places of the others; they are bounded
    // apart.
    if (m_clients.size() - refused >= MaxClients || refused >= MaxRefusedWaiting) {
        qDebug("CSharingServer - Cliente %s recusado: ja ha %d clientes", qUtf8Printable(address), MaxClients);
        return false;
    }
    return true;
}

bool CSharingServer::alive(const Client *client)
{
    return client->web || client->socket;
}

void CSharingServer::flush(Client *client)
{
    if (client->web)
        client->web->flush();
    else if (client->socket)
        client->socket->flush();
}

void CSharingServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString address = addressOf(socket);
        if (!hasPlaceFor(address)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A read at a time stays small, so that a client flooding polls is served in short turns
        // between the box's passes and the window's events.
        socket->setReadBufferSize(ReadChunkBytes);
        // What a client that never reads can hold in the kernel, beside MaxUnsentBytes here.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(MaxUnsentBytes));
        auto *client = new Client;
        client->key = socket;
        client->socket = socket;
        client->address = address;
        client->peer = plain(socket->peerAddress());
        client->trusted = client->peer.isLoopback();
        m_clients.insert(socket, client);
        qDebug("CSharingServer - Cliente %s ligado", qUtf8Printable(address));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            if (Client *c = m_clients.value(socket))
                drop(c, nullptr);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket]() {
            Client *c = m_clients.value(socket);
            if (c && socket->bytesToWrite() > MaxUnsentBytes)
                drop(c, "nao le as respostas");
        });
    }
}

void CSharingServer::onWebConnection()
{
    while (QWebSocket *web = m_webServer.nextPendingConnection()) {
        const QString address = addressOf(web->peerAddress(), web->peerPort());
        if (!hasPlaceFor(address)) {
            web->abort();
            web->deleteLater();
            continue;
        }
        web->setMaxAllowedIncomingMessageSize(MaxJsonLineLength);
        web->setMaxAllowedIncomingFrameSize(MaxJsonLineLength);
        auto *client = new Client;
        client->key = web;
        client->web = web;
        client->address = address;
        client->peer = plain(web->peerAddress());
        client->trusted = client->peer.isLoopback();
        client->mode = Mode::Json;
        m_clients.insert(web, client);
        qDebug("CSharingServer - Cliente %s: WebSocket", qUtf8Printable(address));
        connect(web, &QWebSocket::textMessageReceived, this,
                [this, web](const QString &message) { onWebMessage(web, message); });
        connect(web, &QWebSocket::binaryMessageReceived, this, [this, web]() {
            if (Client *c = m_clients.value(web))
                drop(c, "mensagem binaria");
        });
        connect(web, &QWebSocket::disconnected, this, [this, web]() {
            if (Client *c = m_clients.value(web))
                drop(c, nullptr);
        });
        connect(web, &QWebSocket::bytesWritten, this, [this, web]() {
            Client *c = m_clients.value(web);
            if (c && web->bytesToWrite() > MaxUnsentBytes)
                drop(c, "nao le as respostas");
        });
    }
}

void CSharingServer::onWebMessage(QWebSocket *web, const QString &message)
{
    Client *client = m_clients.value(web);
    if (!client || client->refused)
        return;
    // A message is a line; a line end inside one only splits it.
    client->buffer.append(message.toUtf8());
    client->buffer.append('\n');
    if (client->pressing && client->buffer.count('\n') > MaxWaitingLines) {
        drop(client, "linhas demais por servir");
        return;
    }
    serveLines(client);
}

void CSharingServer::serveHttp(Client *client)
{
    QTcpSocket *socket = client->socket;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->readAll(); // answered and closing: one request a connection
        return;
    }
    const HttpRequest request = parseHttpRequest(socket->peek(MaxHttpRequestBytes));
    if (request.status == HttpRequest::Status::Incomplete)
        return;
    if (request.status == HttpRequest::Status::Bad) {
        drop(client, request.error);
        return;
    }
    if (request.path == WebSocketPath && request.webSocket) {
        // A page elsewhere in the operator's browser must not drive the box: the browser names the
        // page that opens the socket, and only the panel's own is let through. A client that is no
        // browser sends no Origin; it is held to the token as every other.
        if (request.hasOrigin && !isOwnOrigin(request.origin, request.host)) {
            refuse(client, "origem de outra pagina",
                   httpResponse(403, "text/plain; charset=utf-8", "foreign origin\n", request.host));
            return;
        }
        // A name that a hostile name server points at the loopback would make any page its own origin.
        if (client->peer.isLoopback() && !isLoopbackHost(request.host)) {
            refuse(client, "Host que nao e o deste computador",
                   httpResponse(403, "text/plain; charset=utf-8", "use localhost or 127.0.0.1\n", request.host));
            return;
        }
        socket->disconnect(this);
        m_clients.remove(socket);
        delete client;
        socket->setParent(nullptr);
        m_webServer.handleConnection(socket);
        return;
    }
    socket->read(request.length);
    for (const PageFile &file : PageFiles) {
        if (request.path != file.path)
            continue;
        QFile page(QString::fromLatin1(file.resource));
        page.open(QIODevice::ReadOnly);
        qDebug("CSharingServer - Cliente %s: pagina %s", qUtf8Printable(client->address), file.path);
        client->socket->write(httpResponse(200, file.type, page.readAll(), request.host));
        client->socket->disconnectFromHost();
        return;
    }
    qDebug("CSharingServer - Cliente %s: pagina %s nao existe", qUtf8Printable(client->address),
           qUtf8Printable(printable(request.path.left(64))));
    client->socket->write(httpResponse(404, "text/plain; charset=utf-8", "not found\n", request.host));
    client->socket->disconnectFromHost();
}

void CSharingServer::drop(Client *client, const char *why)
{
    QTcpSocket *socket = client->socket;
    QWebSocket *web = client->web;
    m_clients.remove(client->key);
    if (why)
        qDebug("CSharingServer - Cliente %s fechado: %s", qUtf8Printable(client->address), why);
    else
        qDebug("CSharingServer - Cliente %s desligado", qUtf8Printable(client->address));
    if (socket) {
        socket->disconnect(this);
        // A client that closed its side still gets what it was answered; one closed here gets no more.
        if (why)
            socket->abort();
        else
            socket->disconnectFromHost();
    }
    if (web) {
        web->disconnect(this);
        if (why)
            web->abort();
        else
            web->close();
    }
    if (client->pressing) {
        // A press of this client's is running further up the stack, inside a signal of this very
        // socket: both are deleted when it returns (a deferred delete asked for inside the press's
        // wait would run in that wait).
        client->socket = nullptr;
        client->web = nullptr;
        client->closedSocket = web ? static_cast<QObject *>(web) : socket;
        return;
    }
    if (socket)
        socket->deleteLater();
    if (web)
        web->deleteLater();
    delete client;
}

void CSharingServer::forget(Client *client)
{
    if (client->closedSocket)
        client->closedSocket->deleteLater();
    delete client;
}

void CSharingServer::onReadyRead(QTcpSocket *socket)
{
    Client *client = m_clients.value(socket);
    if (!client)
        return;
    if (client->refused) {
        socket->readAll(); // nothing more is served; the pause runs out
        return;
    }
    if (client->mode == Mode::Undecided) {
        const QByteArray head = socket->peek(4);
        static const QByteArray get("GET ");
        if (head.size() < get.size() && get.startsWith(head))
            return; // may yet be a page's request
        if (head == get) {
            client->mode = Mode::Http;
            QPointer<QTcpSocket> guarded = socket;
            QTimer::singleShot(HttpRequestMs, this, [this, guarded]() {
                Client *c = m_clients.value(guarded.data());
                if (guarded && c && c->mode == Mode::Http)
                    drop(c, "pedido HTTP incompleto");
            });
        }
    }
    if (client->mode == Mode::Http) {
        serveHttp(client);
        return;
    }
    client->buffer.append(socket->readAll());
    if (client->mode == Mode::Undecided && !client->buffer.isEmpty()) {
        client->mode = client->buffer.startsWith('{') ? Mode::Json : Mode::Box;
        if (client->mode == Mode::Box && !client->trusted && !allowedForBoxProtocol(client->peer)) {
            refuse(client, "protocolo da caixa fora da lista de enderecos");
            return;
        }
    }
    if (client->pressing && client->buffer.count('\n') > MaxWaitingLines) {
        drop(client, "linhas demais por servir");
        return;
    }
    serveLines(client);
}

void CSharingServer::serveLines(Client *client)
{
    if (client->pressing)
        return; // the running press serves the rest when it returns
    const int maxLine = client->mode == Mode::Json ? MaxJsonLineLength : MaxBoxLineLength;
    while (!client->refused) {
        // Lines are taken from the front by an offset: a flood of polls in one read would
        // otherwise move the whole buffer for every line.
        int at = 0;
        bool served = false;
        while (true) {
            const int end = client->buffer.indexOf('\n', at);
            if (end < 0 || end - at > maxLine)
                break;
            const QByteArray line = client->buffer.mid(at, end - at);
            at = end + 1;
            // Polls need no press and leave the buffer alone until the end; anything else may run
            // the event loop, during which more bytes arrive.
            const bool poll = client->mode == Mode::Box && isStatusLine(line);
            if (!poll) {
                client->buffer.remove(0, at);
                at = 0;
                served = true;
            }
            QObject *key = client->key;
            client->pressing = true;
            if (client->mode == Mode::Json)
                serveJsonLine(client, line);
            else if (poll)
                answerPoll(client);
            else
                serveBoxLine(client, line);
            client->pressing = false;
            if (!alive(client) || m_clients.value(key) != client) {
                // Dropped while its line was served.
                forget(client);
                return;
            }
            if (served)
                break;
        }
        if (served)
            continue; // the buffer may have grown while the line was served
        client->buffer.remove(0, at);
        const int end = client->buffer.indexOf('\n');
        if ((end < 0 && client->buffer.size() > maxLine) || end > maxLine) {
            drop(client, "linha longa demais");
            return;
        }
        // The polls' answers out now, in one write: one left to the event loop costs a second wake-up
        // per poll. The client is not touched after it (its bytesWritten may drop it).
        if (client->socket && client->socket->bytesToWrite() > 0)
            client->socket->flush();
        return;
    }
}

QString CSharingServer::press(Client *client, BoxRequestKind kind, int index, const QByteArray &what)
{
    // Asked first for the answer; the press itself asks again and logs and shows the refusal as
    // for the operator's press.
    const QString refusal = m_device->pressRefusal();
    if (refusal.isEmpty())
        qDebug("CSharingServer - Cliente %s: comando %s", qUtf8Printable(client->address), qUtf8Printable(printable(what)));
    else
        qDebug("CSharingServer - Cliente %s: comando %s recusado: %s", qUtf8Printable(client->address),
               qUtf8Printable(printable(what)), qUtf8Printable(logEscaped(refusal)));
    switch (kind) {
    case BoxRequestKind::Antenna:
        m_device->pressAntenna(index);
        break;
    case BoxRequestKind::Radio:
        m_device->pressRadio(index);
        break;
    case BoxRequestKind::Split:
        m_device->pressSplit(index);
        break;
    default:
        break;
    }
    return refusal;
}

void CSharingServer::answerPoll(Client *client)
{
    // A silent box while the link is down: the client's own timeout tells its operator.
    if (!m_statusReply.isEmpty())
        send(client, m_statusReply);
}

void CSharingServer::serveBoxLine(Client *client, const QByteArray &line)
{
    const BoxRequest request = parseBoxLine(line, m_device->antennaCount(), m_device->radioCount());
    switch (request.kind) {
    case BoxRequestKind::Empty:
        return;
    case BoxRequestKind::Status:
        answerPoll(client);
        return;
    case BoxRequestKind::Unknown:
        qDebug("CSharingServer - Cliente %s: comando desconhecido %s", qUtf8Printable(client->address),
               qUtf8Printable(printable(line.left(MaxBoxLineLength))));
        return;
    default:
        press(client, request.kind, request.index, line.trimmed());
        return;
    }
}

void CSharingServer::serveJsonLine(Client *client, const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    const QByteArray token = tokenIn(line);
    if (!token.isEmpty() || !client->trusted) {
        // The token is never logged, not even a wrong one.
        if (!sameSecret(token, m_token)) {
            refuse(client, token.isEmpty() ? "sem token" : "token errado",
                   answerLine(false, QStringLiteral("token required")));
            return;
        }
        client->trusted = true;
        send(client, answerLine(true));
        return;
    }
    const JsonRequest request = parseJsonLine(line, m_device->antennaCount(), m_device->radioCount());
    switch (request.kind) {
    case JsonRequestKind::Error:
        send(client, answerLine(false, request.errorText));
        return;
    case JsonRequestKind::GetState:
        send(client, jsonLine(stateMessage(state())));
        // Out at once: a client that has closed its sending side (nc -q1) is closed by Qt as soon
        // as the end is read, and what is still buffered then is lost.
        flush(client);
        return;
    case JsonRequestKind::Watch:
        client->watching = request.watch;
        // A push right after another must not wait for the watcher's acknowledgement of the first.
        if (request.watch && client->socket)
            client->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        send(client, answerLine(true));
        if (request.watch)
            send(client, jsonLine(stateMessage(state())));
        return;
    case JsonRequestKind::Set: {
        BoxRequestKind kind = BoxRequestKind::Antenna;
        QByteArray what = "K" + QByteArray::number(request.setValue);
        if (request.setKey == QLatin1String("radio")) {
            kind = BoxRequestKind::Radio;
            what = "K" + QByteArray::number(request.setValue + 6);
        } else if (request.setKey == QLatin1String("split")) {
            kind = BoxRequestKind::Split;
            what = QByteArray("K") + char('A' + request.setValue - 1);
        }
        QObject *key = client->key;
        const QString refusal = press(client, kind, request.setValue - 1, what);
        if (alive(client) && m_clients.value(key) == client) {
            send(client, answerLine(refusal.isEmpty(), refusal));
            flush(client);
        }
        return;
    }
    }
}

void CSharingServer::send(Client *client, const QByteArray &bytes)
{
    if (!alive(client))
        return;
    if (client->web) {
        if (client->web->bytesToWrite() + bytes.size() > MaxUnsentBytes) {
            drop(client, "nao le as respostas");
            return;
        }
        client->web->sendTextMessage(QString::fromUtf8(bytes.endsWith('\n') ? bytes.chopped(1) : bytes));
        return;
    }
    QTcpSocket *socket = client->socket;
    if (socket->bytesToWrite() + bytes.size() > MaxUnsentBytes) {
        drop(client, "nao le as respostas");
        return;
    }
    qint64 sent = 0;
#ifdef Q_OS_UNIX
    // Straight to the kernel while nothing waits in the socket's own buffer: a buffered write arms and
    // disarms the socket's write notifier, which wakes the event loop twice for every answer. The
    // kernel's buffer is bounded by the send buffer size set at connect.
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const qintptr descriptor = socket->socketDescriptor();
        const ssize_t n = descriptor < 0 ? -1
                                         : ::send(int(descriptor), bytes.constData(), size_t(bytes.size()),
                                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent = n;
    }
#endif
    if (sent < bytes.size())
        socket->write(bytes.constData() + sent, bytes.size() - sent);
}

void CSharingServer::onStatusDecoded(const CDeviceStatus &status)
{
    m_status = status;
    updateStatusReply();
    pushStateIfChanged();
}

void CSharingServer::onLinkStateChanged()
{
    if (!m_device->isLinkOk())
        m_status = CDeviceStatus();
    updateStatusReply();
    pushStateIfChanged();
}

void CSharingServer::updateStatusReply()
{
    if (!m_device->isLinkOk() || !m_status.valid)
        m_statusReply.clear();
    else if (m_statusReply.size() != 7 || quint8(m_statusReply.at(3)) != m_status.statusBytes[0] ||
             quint8(m_statusReply.at(4)) != m_status.statusBytes[1])
        m_statusReply = statusReply(m_status.statusBytes[0], m_status.statusBytes[1]);
}

void CSharingServer::pushStateIfChanged()
{
    const SharedState now = state();
    if (now == m_pushed)
        return;
    m_pushed = now;
    QByteArray line;
    const QList<QObject *> keys = m_clients.keys();
    for (QObject *key : keys) {
        // Looked up again each time: a watcher that does not read is dropped (and deleted) by send().
        Client *client = m_clients.value(key);
        if (!client || !client->watching)
            continue;
        if (line.isEmpty())
            line = jsonLine(stateMessage(now)); // once for every watcher
        send(client, line);
        if (m_clients.value(key) == client)
            flush(client);
    }
}
