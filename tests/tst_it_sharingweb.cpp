// The panel's page and its WebSocket on the sharing server, without a browser: the page's headers,
// the bounds on a request, who may open the WebSocket, and that what it carries reaches the box as a
// press (and nothing when it is refused).
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <memory>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "sharing/csharingserver.h"
#include "support/devicerig.h"
#include "support/logcapture.h"
#include "support/rawwebsocket.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {
// Milliseconds. It bounds the waits below and is no fixed delay: each loop stops as soon as its
// condition holds, so only a failing run spends the ten seconds.
constexpr int Generous = 10000;

// Returns null when the connection isn't up in time, so callers must check the pointer before use.
// The caller owns the socket, which goes when the test function returns, ahead of cleanup().
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    QDeadlineTimer deadline(Generous);
    // qWait runs the event loop. The server under test lives in this process too, so a blocking
    // wait here could keep it from answering.
    while (socket->state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QTest::qWait(1);
    if (socket->state() != QAbstractSocket::ConnectedState)
        return nullptr;
    return socket;
}

// Everything until the server closes the connection.
QByteArray readToClose(QTcpSocket *socket, int timeoutMs = Generous)
{
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    // Leaves on the close or on the deadline, and the result doesn't tell which. A caller that
    // needs the close itself checks the socket's state afterwards.
    while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        QTest::qWait(5);
        got += socket->readAll();
    }
    // Picks up bytes still buffered when the loop ends, such as those of a connection that was
    // closed before the first check.
    return got + socket->readAll();
}

// The response's head, once it has come whole.
QByteArray readHead(QTcpSocket *socket, QByteArray *rest)
{
    QByteArray got;
    QDeadlineTimer deadline(Generous);
    while (!got.contains("\r\n\r\n") && !deadline.hasExpired()) {
        QTest::qWait(5);
        got += socket->readAll();
    }
    // Bytes behind the blank line go to the caller through rest, since a WebSocket frame can
    // arrive in the same read as the head. On a timeout the partial head is returned and rest is
    // left alone.
    const int end = got.indexOf("\r\n\r\n");
    if (end < 0)
        return got;
    *rest = got.mid(end + 4);
    return got.left(end + 4);
}

// The name is matched without regard to case and the first match wins. The status line has no
// colon in "HTTP/1.1 200", so it is skipped. A missing header and an empty one both give an empty
// array.
QByteArray header(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        // Splitting at '\n' leaves a '\r' on each line; trimming the value removes it.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// Waits for the next text frame and parses it as a JSON object. The buffer belongs to the caller
// and must carry over whatever readHead() put in rest, or a frame that came with the head would be
// lost. On a timeout the empty payload parses to an empty object, so the caller's comparison fails
// instead of hanging.
QJsonObject nextMessage(QTcpSocket *socket, QByteArray &buffer)
{
    QByteArray payload;
    QDeadlineTimer deadline(Generous);
    // The buffer is tried before the socket is read, so a frame already in it is found without
    // waiting.
    while (!RawWebSocket::takeTextFrame(buffer, &payload) && !deadline.hasExpired()) {
        QTest::qWait(5);
        buffer += socket->readAll();
    }
    return QJsonDocument::fromJson(payload).object();
}
} // namespace

// Every test function, and every row of its table, calls start() for a fresh simulator, controller
// and server, and cleanup() takes them down again. No state passes from one row to the next except
// through the settings file, which is removed on both sides.
class TestItSharingWeb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageIsServedWithItsHeaders_data();
    void pageIsServedWithItsHeaders();
    void requestBounds_data();
    void requestBounds();
    void webSocketOrigin_data();
    void webSocketOrigin();
    void webSocketCarriesTheJson();

private:
    // Builds the rig and returns true only once the server knows the box's state. It can fail
    // halfway with some of the pointers set, so it must be called inside QVERIFY and the teardown
    // left to cleanup().
    bool start();

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CSharingServer *m_server = nullptr;
};

void TestItSharingWeb::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestItSharingWeb::cleanup()
{
    // The server was built on the controller, so it goes first. Resetting the pointer matters
    // because the next start() may fail before it makes a new server, and cleanup() would then
    // delete the old one twice.
    delete m_server;
    m_server = nullptr;
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

bool TestItSharingWeb::start()
{
    m_sim = new BoxSimProcess(QStringList{"--model", "switch"});
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    m_controller = new CDeviceSW408KControl(CSettingsRecord());
    m_controller->setMonitoringInterval(50);
    m_server = new CSharingServer(m_controller);
    // Access is set before listen(), so no client can connect ahead of it.
    m_server->setAccess(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringList());
    // Port 0 lets the system pick a free port, so runs don't collide. The tests ask serverPort()
    // for the real one.
    if (!m_server->listen(QHostAddress::LocalHost, 0) || !m_controller->open(m_sim->portName()))
        return false;
    QDeadlineTimer deadline(Generous);
    // Opening the port isn't enough: the first status arrives later through the event loop, and
    // the tests rely on a known state from their first line.
    while (!m_server->state().known && !deadline.hasExpired())
        QTest::qWait(10);
    if (!m_server->state().known)
        qWarning("no status from the box: %s", qPrintable(m_controller->linkProblem().text()));
    return m_server->state().known;
}

void TestItSharingWeb::pageIsServedWithItsHeaders_data()
{
    // The last column is a fragment expected in the body, to tell that the right file came back
    // and not just the right type.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("contains");

    QTest::newRow("page") << QByteArray("/") << QByteArray("200") << QByteArray("text/html")
                          << QByteArray("id=\"antennas\"");
    QTest::newRow("page with a query") << QByteArray("/?x=1") << QByteArray("200") << QByteArray("text/html")
                                       << QByteArray("panel.js");
    QTest::newRow("script") << QByteArray("/panel.js") << QByteArray("200") << QByteArray("text/javascript")
                            << QByteArray("WebSocket");
    QTest::newRow("style") << QByteArray("/panel.css") << QByteArray("200") << QByteArray("text/css")
                           << QByteArray("focus-visible");
    // The 404 goes through the same checks of length, type and policy as the served files.
    QTest::newRow("nothing else") << QByteArray("/etc/passwd") << QByteArray("404") << QByteArray("text/plain")
                                  << QByteArray("not found");
}

void TestItSharingWeb::pageIsServedWithItsHeaders()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, contains);
    QVERIFY(start());
    LogCapture log;
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    // Taken while connected: the socket forgets its local port on disconnecting, and the log line
    // is looked up by it.
    const quint16 port = client->localPort();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_server->serverPort());
    client->write("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n");
    const QByteArray response = readToClose(client.get());
    const int end = response.indexOf("\r\n\r\n");
    QVERIFY2(end > 0, response.constData());
    const QByteArray head = response.left(end + 2);
    const QByteArray body = response.mid(end + 4);
    QVERIFY2(head.startsWith("HTTP/1.1 " + status + ' '), head.constData());
    QVERIFY2(header(head, "Content-Type").startsWith(type), head.constData());
    // Holds only if the body was neither cut short nor followed by extra bytes.
    QCOMPARE(header(head, "Content-Length").toInt(), body.size());
    QVERIFY(body.contains(contains));
    QCOMPARE(header(head, "X-Content-Type-Options"), QByteArray("nosniff"));
    const QByteArray policy = header(head, "Content-Security-Policy");
    QVERIFY2(policy.startsWith("default-src 'none';"), policy.constData());
    // Each directive must be followed by ';' or end the policy, so a longer source list such as
    // "script-src 'self' data:" fails. The connect-src entry must name the same host and port that
    // the request sent in its Host header.
    for (const QByteArray &directive : {QByteArray("script-src 'self'"), QByteArray("style-src 'self'"),
                                        QByteArray("connect-src ws://" + host), QByteArray("frame-ancestors 'none'")})
        QVERIFY2(policy.contains(directive + ';') || policy.endsWith(directive), policy.constData());
    QVERIFY2(!policy.contains("unsafe"), policy.constData());
    // Only the bare path gets these checks. The search for " on" is meant for inline handlers such
    // as onclick, but it also matches plain text, so a page with the word "on" after a space fails
    // here.
    if (path == "/") {
        // Nothing inline, which the policy would block anyway: every script is a file of the page's own.
        QCOMPARE(body.count("<script"), body.count("<script src=\"panel.js\""));
        QVERIFY(!body.contains(" style=") && !body.contains("<style") && !body.contains(" on"));
        QVERIFY(!body.contains("http://") && !body.contains("https://"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        log.countStartingWith(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1: pagina ").arg(port)) == 1,
        Generous);
    QCOMPARE(m_server->state().known, true);
}

void TestItSharingWeb::requestBounds_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("logged");

    // Given to rows that must fail on something else, so that a missing Host can't be what closes
    // them.
    const QByteArray host = "Host: 127.0.0.1\r\n";
    // "GET /" is 5 bytes and " HTTP/1.1" is 9, hence 1025 - 14 = 1011 letters for a line of 1025
    // without its line end.
    QTest::newRow("request line of 1025 bytes")
        << "GET /" + QByteArray(1025 - 14, 'a') + " HTTP/1.1\r\n" + host + "\r\n"
        << "linha HTTP longa demais";
    // The limit has to act on a line still being received: 2005 bytes and no line end.
    QTest::newRow("request line without an end") << "GET /" + QByteArray(2000, 'a') << "linha HTTP longa demais";
    // "X-A: " is 5 bytes, so 1020 more make 1025.
    QTest::newRow("header line of 1025 bytes")
        << "GET / HTTP/1.1\r\n" + host + "X-A: " + QByteArray(1020, 'a') + "\r\n\r\n"
        << "linha HTTP longa demais";
    QByteArray many = "GET / HTTP/1.1\r\n" + host;
    // These 32 and the Host make 33. The lines are short, so neither the line limit nor the total
    // is reached first.
    for (int i = 0; i < 32; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("33 headers") << many + "\r\n"
                                << "cabecalhos HTTP demais";
    QByteArray big = "GET / HTTP/1.1\r\n" + host;
    // Each line is 5 + 600 + 2 = 607 bytes, under the line limit, and eight make 4856, over 4096.
    // With nine headers the header count isn't what trips.
    for (int i = 0; i < 8; ++i)
        big += "X-" + QByteArray::number(i) + ": " + QByteArray(600, 'b') + "\r\n";
    QTest::newRow("request of more than 4096 bytes") << big + "\r\n"
                                                     << "pedido HTTP longo demais";
    QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << "pedido HTTP sem Host valido";
    QTest::newRow("not HTTP") << QByteArray("GET /\r\n\r\n") << "pedido HTTP invalido";
    // The headers are valid but the blank line never comes, so only the time limit can close it.
    QTest::newRow("never ends") << "GET / HTTP/1.1\r\n" + host << "pedido HTTP incompleto";
}

void TestItSharingWeb::requestBounds()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, logged);
    QVERIFY(start());
    LogCapture log;
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    const quint16 port = client->localPort();
    client->write(sent);
    // Closed without an answer; the one that never ends, once its time is up.
    const QByteArray answer = readToClose(client.get(), CSharingProtocol::HttpRequestMs + Generous);
    // Tells a real close from readToClose() running out of time, which would also give an empty
    // answer.
    QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(answer, QByteArray());
    QCOMPARE(log.count(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 fechado: %2").arg(port).arg(logged)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, Generous);
}

void TestItSharingWeb::webSocketOrigin_data()
{
    // Rows are built before start() runs, when the port isn't known yet, so the test fills in the
    // placeholder.
    QTest::addColumn<QByteArray>("host"); // "%port" for the server's port
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("logged");

    QTest::newRow("the page's own") << QByteArray("127.0.0.1:%port") << QByteArray("http://127.0.0.1:%port") << true
                                    << ": WebSocket";
    QTest::newRow("by name") << QByteArray("localhost:%port") << QByteArray("http://localhost:%port") << true
                             << ": WebSocket";
    QTest::newRow("no origin, not a browser") << QByteArray("127.0.0.1:%port") << QByteArray() << true << ": WebSocket";
    QTest::newRow("another page") << QByteArray("127.0.0.1:%port") << QByteArray("http://evil.example") << false
                                  << " recusado: origem de outra pagina";
    QTest::newRow("another port") << QByteArray("127.0.0.1:%port") << QByteArray("http://127.0.0.1:1") << false
                                  << " recusado: origem de outra pagina";
    QTest::newRow("another scheme") << QByteArray("127.0.0.1:%port") << QByteArray("https://127.0.0.1:%port") << false
                                    << " recusado: origem de outra pagina";
    // Host and Origin agree here, so comparing the two would let it through. The refusal has to
    // come from the check on the Host itself.
    QTest::newRow("a name pointed at the loopback")
        << QByteArray("evil.example:%port") << QByteArray("http://evil.example:%port") << false
        << " recusado: Host que nao e o deste computador";
}

void TestItSharingWeb::webSocketOrigin()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(bool, opened);
    QFETCH(QString, logged);
    QVERIFY(start());
    const QByteArray port = QByteArray::number(m_server->serverPort());
    host.replace("%port", port);
    origin.replace("%port", port);
    LogCapture log;
    m_sim->clearReceived();
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    // A refused one sends its press straight after the handshake, not waiting for the answer.
    const QByteArray press = RawWebSocket::textFrame(R"({"set":{"antenna":3}})");
    // Handshake and press go in one write for a refused row, so the press may already be in the
    // server's hands when it refuses.
    client->write(RawWebSocket::upgradeRequest(host, origin) + (opened ? QByteArray() : press));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(client->localPort());
    QByteArray rest;
    const QByteArray head = readHead(client.get(), &rest);
    if (opened) {
        QVERIFY2(head.startsWith("HTTP/1.1 101"), head.constData());
        client->write(press);
        QCOMPARE(nextMessage(client.get(), rest), QJsonObject({{"ok", true}}));
        QVERIFY(m_sim->waitForReceived("K3", Generous));
    } else {
        QVERIFY2(head.startsWith("HTTP/1.1 403"), head.constData());
        readToClose(client.get());
        QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
        // That something doesn't arrive can't be polled for, so a press wrongly let through gets
        // time to show up at the simulator.
        QTest::qWait(300);
        QVERIFY(!commandsIn(m_sim->received(), true).contains(QStringLiteral("K3")));
    }
    QCOMPARE(log.countStartingWith(QStringLiteral("CSharingServer - Cliente %1%2").arg(address, logged)), 1);
}

void TestItSharingWeb::webSocketCarriesTheJson()
{
    QVERIFY(start());
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
    QWebSocket web(origin);
    QList<QJsonObject> messages;
    // Connected before open() so no message is missed. Answers and pushed states land in the same
    // list in order of arrival, which the checks on first() and last() rely on.
    connect(&web, &QWebSocket::textMessageReceived, this,
            [&messages](const QString &text) { messages << QJsonDocument::fromJson(text.toUtf8()).object(); });
    web.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server->serverPort())));
    QTRY_COMPARE_WITH_TIMEOUT(web.state(), QAbstractSocket::ConnectedState, Generous);

    // Watch: the answer, then the state, and a change at the box pushed.
    web.sendTextMessage(QStringLiteral(R"({"watch":true})"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, Generous);
    QCOMPARE(messages.at(0), QJsonObject({{"ok", true}}));
    QCOMPARE(messages.at(1).value("state").toObject().value("antenna").toInt(), 1);
    QCOMPARE(messages.at(1).value("state").toObject().value("antennas").toArray().size(), 6);
    // Changed at the simulator and not through the WebSocket, so the new state can only arrive as
    // a push.
    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna 5")));
    QTRY_VERIFY_WITH_TIMEOUT(messages.last().value("state").toObject().value("antenna").toInt() == 5, Generous);

    // An error keeps the connection; nothing reaches the box.
    messages.clear();
    // The record isn't cleared again below, so the later check for K8 covers everything written
    // from here on.
    m_sim->clearReceived();
    web.sendTextMessage(QStringLiteral(R"({"set":{"antenna":9}})"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, Generous);
    QCOMPARE(messages.at(0).value("ok"), QJsonValue(false));
    QVERIFY(messages.at(0).value("error").toString().startsWith("bad value"));

    // A refused press says why, and writes nothing.
    m_controller->setPressGate([]() { return QStringLiteral("Bloqueado: a emitir"); });
    messages.clear();
    web.sendTextMessage(QStringLiteral(R"({"set":{"radio":2}})"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, Generous);
    QCOMPARE(messages.at(0), QJsonObject({{"ok", false}, {"error", "Bloqueado: a emitir"}}));
    m_controller->setPressGate(nullptr);
    QTest::qWait(200);
    QVERIFY(!commandsIn(m_sim->received(), true).contains(QStringLiteral("K8")));

    // A press goes out.
    messages.clear();
    web.sendTextMessage(QStringLiteral(R"({"set":{"radio":2}})"));
    // The check above found no K8 in the record, so this one must come from the press just sent.
    QVERIFY(m_sim->waitForReceived("K8", Generous));
    // The list was cleared, and first() must not be called on an empty one. The answer has to come
    // ahead of any pushed state.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() && messages.first() == QJsonObject({{"ok", true}}), Generous);
    QTRY_VERIFY_WITH_TIMEOUT(messages.last().value("state").toObject().value("radio").toInt() == 2, Generous);

    // The link down shows with its reason.
    QVERIFY(m_sim->sendControl(QStringLiteral("unplug")));
    // The default of true makes a message without a link state count as up, so only an explicit
    // false ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        !messages.last().value("state").toObject().value("link").toObject().value("up").toBool(true), 3 * Generous);
    QVERIFY(!messages.last().value("state").toObject().value("link").toObject().value("reason").toString().isEmpty());
    // isNull() is false for a missing key, so the antenna must be present and null: with the link
    // down the last known one is no longer reported.
    QVERIFY(messages.last().value("state").toObject().value("antenna").isNull());
    web.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, Generous);
}

QTEST_MAIN(TestItSharingWeb)
#include "tst_it_sharingweb.moc"
