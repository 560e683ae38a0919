// The sharing server against the simulated switch box: clients in the box's own protocol (a socket
// of the test's own and a second controller that takes the server for its box) and JSON clients.
// What reaches the box, what the clients are answered, the log lines and the limits on a client.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

#include <memory>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "sharing/csharingserver.h"
#include "support/devicerig.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {
constexpr int Generous = 10000;

// A client socket of the test's own, connected to the server.
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(Generous))
        return nullptr;
    return socket;
}

// Reads until `bytes` have come (or the socket closed, or the time is up).
QByteArray readAtLeast(QTcpSocket *socket, int bytes)
{
    QByteArray got;
    QDeadlineTimer deadline(Generous);
    while (got.size() < bytes && !deadline.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->bytesAvailable() == 0)
            QTest::qWait(5);
        got += socket->readAll();
    }
    return got;
}

QJsonObject readJson(QTcpSocket *socket)
{
    QDeadlineTimer deadline(Generous);
    while (!socket->canReadLine() && !deadline.hasExpired())
        QTest::qWait(5);
    return QJsonDocument::fromJson(socket->readLine()).object();
}

QJsonObject stateOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("state")).toObject();
}

// Waits until the socket is closed by the other side.
bool waitClosed(QTcpSocket *socket)
{
    QDeadlineTimer deadline(Generous);
    while (socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        socket->readAll();
        QTest::qWait(5);
    }
    return socket->state() == QAbstractSocket::UnconnectedState;
}
} // namespace

class TestItSharingServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusIsAnsweredWithoutTheWire();
    void noAnswerWhileTheLinkIsDown();
    void commandsGoOutAsPresses_data();
    void commandsGoOutAsPresses();
    void refusedCommandWritesNothing();
    void secondControllerWorksThroughTheServer();
    void clientLimits_data();
    void clientLimits();
    void atMostEightClients();
    void clientThatNeverReadsIsClosed();
    void floodOfPollsIsAnsweredInFull();
    void clientGoneDuringItsPress_data();
    void clientGoneDuringItsPress();
    void clientThatClosesItsSideIsAnswered();

    void jsonSetGoesOutAsAPress_data();
    void jsonSetGoesOutAsAPress();
    void jsonErrorsWriteNothingAndKeepTheClient_data();
    void jsonErrorsWriteNothingAndKeepTheClient();
    void jsonGetStateTellsTheBox();
    void jsonRefusalSaysWhy();
    void jsonWatchPushesChanges();
    void watcherThatNeverReadsIsClosed();

private:
    // The switch controller on the simulator, polling every `interval` ms, and the server on the
    // loopback.
    bool start(const QStringList &simArguments = QStringList(), int interval = 50,
               const QStringList &controls = QStringList());
    // Until the server has a status from the box.
    bool waitForStatus();
    // No more passes after the running one: what reaches the box from then on is the clients'.
    // What the simulator received so far is forgotten.
    bool stopPolling();

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CSharingServer *m_server = nullptr;
};

void TestItSharingServer::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestItSharingServer::cleanup()
{
    delete m_server;
    m_server = nullptr;
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

bool TestItSharingServer::start(const QStringList &simArguments, int interval, const QStringList &controls)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "sw408k"} + simArguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    for (const QString &control : controls) {
        if (!m_sim->sendControl(control))
            return false;
    }
    m_controller = new CDeviceSW408KControl(CSettingsRecord());
    m_controller->setMonitoringInterval(interval);
    m_server = new CSharingServer(m_controller);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    return m_controller->open(m_sim->portName());
}

bool TestItSharingServer::waitForStatus()
{
    QDeadlineTimer deadline(Generous);
    while (!m_server->state().known && !deadline.hasExpired())
        QTest::qWait(10);
    return m_server->state().known;
}

bool TestItSharingServer::stopPolling()
{
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    // A pass due on the old interval may still start once.
    QTest::qWait(2 * 50);
    QDeadlineTimer deadline(Generous);
    while (m_controller->isBusy() && !deadline.hasExpired())
        QTest::qWait(10);
    m_sim->clearReceived();
    return !m_controller->isBusy();
}

void TestItSharingServer::statusIsAnsweredWithoutTheWire()
{
    // The sweep reads these bytes, and no pass follows: every K0 on the wire would be the client's.
    QVERIFY(start({}, 50, {"set status 0x05 0x48"}));
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());

    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write("K0\r\nK0\r\nK0\r\n");
    QCOMPARE(readAtLeast(client.get(), 21), QByteArray("ST=\x05\x48\r\n").repeated(3));
    QTest::qWait(100);
    QCOMPARE(commandsIn(m_sim->received()), QStringList());
}

void TestItSharingServer::noAnswerWhileTheLinkIsDown()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write("K0\r\n");
    QVERIFY(readAtLeast(client.get(), 7).startsWith("ST="));

    QVERIFY(m_sim->sendControl(QStringLiteral("unplug")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isLinkOk(), Generous);
    client->readAll();
    client->write("K0\r\n");
    // A silent box: the client's own timeout is what tells its operator.
    QTest::qWait(300);
    QCOMPARE(client->readAll(), QByteArray());
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

void TestItSharingServer::commandsGoOutAsPresses_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("wire");

    QTest::newRow("antenna 3") << QByteArray("K3\r\n") << QStringList{"K3"};
    // As this program's own link sends it: every LF as CR LF.
    QTest::newRow("antenna 5, doubled line ends") << QByteArray("K5\r\r\n\r\n") << QStringList{"K5"};
    QTest::newRow("radio 2") << QByteArray("K8\n") << QStringList{"K8"};
    QTest::newRow("split 4") << QByteArray("KD\r\n") << QStringList{"KD"};
    QTest::newRow("two in one write, in order") << QByteArray("K2\r\nK9\r\n") << QStringList{"K2", "K9"};
    QTest::newRow("unknown goes nowhere") << QByteArray("M045\r\nKZ\r\n") << QStringList{};
}

void TestItSharingServer::commandsGoOutAsPresses()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, wire);
    QVERIFY(start());
    QVERIFY(waitForStatus());
    // Polled as in use: a command kept behind another's gap goes out after the next pass.
    LogCapture log;
    m_sim->clearReceived();

    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(client->localPort());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("CSharingServer - Cliente %1 ligado").arg(address)), 1, Generous);
    client->write(sent);
    if (!wire.isEmpty())
        QVERIFY(m_sim->waitForReceived(wire.last().toLatin1(), Generous));
    QTest::qWait(wire.isEmpty() ? 300 : 0);
    QCOMPARE(commandsIn(m_sim->received(), true), wire);
    for (const QString &command : wire)
        QCOMPARE(log.count(QStringLiteral("CSharingServer - Cliente %1: comando %2").arg(address, command)), 1);

    client->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("CSharingServer - Cliente %1 desligado").arg(address)), 1,
                              Generous);
}

void TestItSharingServer::refusedCommandWritesNothing()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    m_controller->setPressGate([]() { return QStringLiteral("Bloqueado: a emitir"); });
    LogCapture log;
    QSignalSpy refused(m_controller, &CVorlaneRemoteControl::pressRefused);
    m_sim->clearReceived();

    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write("K3\r\nK8\r\nKA\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 3, Generous);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(client->localPort());
    for (const char *command : {"K3", "K8", "KA"})
        QCOMPARE(log.count(QStringLiteral("CSharingServer - Cliente %1: comando %2 recusado: Bloqueado: a emitir")
                               .arg(address, QLatin1String(command))),
                 1);
    // The controller's own refusal line, as for the operator's press.
    QCOMPARE(log.count(QStringLiteral("CVorlaneRemoteControl - Comando nao enviado: Bloqueado: a emitir")), 3);
    QTest::qWait(100);
    QCOMPARE(commandsIn(m_sim->received()), QStringList());
}

void TestItSharingServer::secondControllerWorksThroughTheServer()
{
    QVERIFY(start({"--antenna", "1", "--radio", "1"}));
    QVERIFY(waitForStatus());

    // Another copy, with the server's host:port as its port.
    CDeviceSW408KControl other{CSettingsRecord()};
    const QList<CVorlaneAntenna *> otherAntennas = other.antennas();
    other.setMonitoringInterval(50);
    // A network link may still be connecting when open() returns.
    other.open(QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(other.isLinkOk() && other.lastStatus().valid, Generous);
    QVERIFY(other.lastStatus().antennaSelected[0]);

    // A press in the other copy reaches the box once, and both see the box's answer.
    m_sim->clearReceived();
    other.pressAntenna(4);
    QVERIFY(m_sim->waitForReceived("K5", Generous));
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->lastStatus().antennaSelected[4], Generous);
    QTRY_VERIFY_WITH_TIMEOUT(other.lastStatus().antennaSelected[4], Generous);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"K5"});

    // A change at the box shows in the other copy too.
    QVERIFY(m_sim->sendControl(QStringLiteral("set radio 3")));
    QTRY_VERIFY_WITH_TIMEOUT(other.lastStatus().radioSelected[2], Generous);

    // The box gone: the other copy sees a silent box and goes down by itself.
    QVERIFY(m_sim->sendControl(QStringLiteral("unplug")));
    QTRY_VERIFY_WITH_TIMEOUT(!other.isLinkOk(), 3 * Generous);

    other.close();
    qDeleteAll(otherAntennas);
}

void TestItSharingServer::clientLimits_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("closed");

    QTest::newRow("64 bytes without a line end") << QByteArray(64, 'K') << false;
    QTest::newRow("65 bytes without a line end") << QByteArray(65, 'K') << true;
    QTest::newRow("line of 64 bytes") << QByteArray(64, 'x') + "\n" << false;
    QTest::newRow("line of 65 bytes") << QByteArray(65, 'x') + "\n" << true;
    QTest::newRow("JSON line of 1024 bytes") << "{" + QByteArray(1023, ' ') + "\n" << false;
    QTest::newRow("JSON line of 1025 bytes") << "{" + QByteArray(1024, ' ') + "\n" << true;
}

void TestItSharingServer::clientLimits()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, closed);
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    LogCapture log;
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    const quint16 port = client->localPort();
    client->write(sent);
    if (closed) {
        QVERIFY(waitClosed(client.get()));
        QCOMPARE(log.countStartingWith(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 fechado: linha longa demais")
                                           .arg(port)),
                 1);
    } else {
        QTest::qWait(200);
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_server->clientCount(), 1);
    }
}

void TestItSharingServer::atMostEightClients()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    LogCapture log;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < CSharingServer::MaxClients; ++i) {
        clients.push_back(connectTo(m_server->serverPort()));
        QVERIFY(clients.back());
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), CSharingServer::MaxClients, Generous);
    auto ninth = connectTo(m_server->serverPort());
    QVERIFY(ninth);
    const quint16 port = ninth->localPort();
    QVERIFY(waitClosed(ninth.get()));
    QCOMPARE(log.countStartingWith(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 recusado").arg(port)),
             1);
    // The eight still get their answers.
    for (auto &client : clients) {
        client->write("K0\r\n");
        QVERIFY(readAtLeast(client.get(), 7).startsWith("ST="));
    }
    // One gone makes room.
    clients.front()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), CSharingServer::MaxClients - 1, Generous);
    auto another = connectTo(m_server->serverPort());
    QVERIFY(another);
    another->write("K0\r\n");
    QVERIFY(readAtLeast(another.get(), 7).startsWith("ST="));
}

void TestItSharingServer::clientThatNeverReadsIsClosed()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    LogCapture log;
    QSignalSpy decoded(m_controller, &CVorlaneRemoteControl::statusDecoded);
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(client->waitForConnected(Generous));
    // Set on the connected socket: a small window keeps the kernel from taking megabytes of answers
    // off the server before its own limit can show (slow under the sanitizers otherwise).
    client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    const quint16 port = client->localPort();
    // Polls sent and never a reply read, until the server gives the client up.
    const QByteArray polls = QByteArray("K0\n").repeated(4096);
    QDeadlineTimer deadline(6 * Generous);
    while (client->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // A pass of the controller runs inside the wait: enough polls for it to answer meanwhile.
        while (client->bytesToWrite() < 1024 * 1024)
            client->write(polls);
        QTest::qWait(1);
    }
    QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(log.countStartingWith(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 fechado: nao le as respostas").arg(port)),
             1);
    // The box was polled all the while.
    QVERIFY(decoded.count() > 0);
    QVERIFY(m_controller->isLinkOk());
}

void TestItSharingServer::floodOfPollsIsAnsweredInFull()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    // Far more than one read of the server's: it must come back for the rest by itself.
    constexpr int Polls = 30000;
    client->write(QByteArray("K0\r\n").repeated(Polls));
    const QByteArray replies = readAtLeast(client.get(), Polls * 7);
    QCOMPARE(replies.size(), Polls * 7);
    QCOMPARE(replies.count("ST="), Polls);
}

void TestItSharingServer::clientGoneDuringItsPress_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("first"); // on the wire when the client goes
    QTest::addColumn<QByteArray>("wire");  // on the wire in the end

    // The split's pause is the longest: the close is served inside it.
    QTest::newRow("box protocol, split") << QByteArray("KB\r\n") << QByteArray("KB") << QByteArray("KB");
    QTest::newRow("box protocol, antenna") << QByteArray("K4\r\nK5\r\n") << QByteArray("K4") << QByteArray("K5");
    QTest::newRow("JSON") << QByteArray(R"({"set":{"split":2}})" "\n") << QByteArray("KB") << QByteArray("KB");
}

void TestItSharingServer::clientGoneDuringItsPress()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, wire);
    QVERIFY(start());
    QVERIFY(waitForStatus());
    // Polled as in use: the second command, kept behind the first one's gap, goes after the next pass.
    {
        auto client = connectTo(m_server->serverPort());
        QVERIFY(client);
        client->write(sent);
        client->flush();
        // Gone while the server serves the press it sent.
        QVERIFY(m_sim->waitForReceived(first, Generous));
        client->abort();
    }
    QVERIFY(m_sim->waitForReceived(wire, Generous));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, Generous);
    // The server goes on.
    auto next = connectTo(m_server->serverPort());
    QVERIFY(next);
    next->write("K0\r\n");
    QVERIFY(readAtLeast(next.get(), 7).startsWith("ST="));
}

void TestItSharingServer::clientThatClosesItsSideIsAnswered()
{
    // As `nc -q1` does: the request, then the end of what it sends, then it reads.
    QVERIFY(start());
    QVERIFY(waitForStatus());
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write(R"({"get":"state"})" "\n");
    QVERIFY(client->waitForBytesWritten(Generous));
    QCOMPARE(::shutdown(int(client->socketDescriptor()), SHUT_WR), 0);
    const QByteArray answer = readAtLeast(client.get(), 1) + client->readAll();
    QVERIFY2(answer.startsWith("{\"state\":"), answer.constData());
}

void TestItSharingServer::jsonSetGoesOutAsAPress_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("wire");

    QTest::newRow("antenna 3") << QByteArray(R"({"set":{"antenna":3}})") << "K3";
    QTest::newRow("radio 2") << QByteArray(R"({"set":{"radio":2}})") << "K8";
    QTest::newRow("split 4") << QByteArray(R"({"set":{"split":4}})") << "KD";
}

void TestItSharingServer::jsonSetGoesOutAsAPress()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, wire);
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    m_sim->clearReceived();
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write(sent + "\n");
    QCOMPARE(readJson(client.get()), QJsonObject({{"ok", true}}));
    QVERIFY(m_sim->waitForReceived(wire.toLatin1(), Generous));
    QCOMPARE(commandsIn(m_sim->received()), QStringList{wire});
}

void TestItSharingServer::jsonErrorsWriteNothingAndKeepTheClient_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("error");

    QTest::newRow("malformed") << QByteArray(R"({"set":{"antenna":3})") << "malformed JSON";
    QTest::newRow("unknown key") << QByteArray(R"({"press":3})") << "unknown key: press";
    QTest::newRow("unknown set key") << QByteArray(R"({"set":{"rotor":1}})") << "unknown key: rotor";
    QTest::newRow("antenna out of range") << QByteArray(R"({"set":{"antenna":7}})") << "bad value: antenna takes 1 to 6";
    QTest::newRow("radio out of range") << QByteArray(R"({"set":{"radio":0}})") << "bad value: radio takes 1 to 3";
    QTest::newRow("split out of range") << QByteArray(R"({"set":{"split":-1}})") << "bad value: split takes 1 to 6";
}

void TestItSharingServer::jsonErrorsWriteNothingAndKeepTheClient()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, error);
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    m_sim->clearReceived();
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    // The first line decides JSON; a bad one after a good one is still JSON.
    client->write(QByteArray(R"({"get":"state"})") + "\n" + sent + "\n");
    QVERIFY(readJson(client.get()).contains(QStringLiteral("state")));
    QCOMPARE(readJson(client.get()), QJsonObject({{"ok", false}, {"error", error}}));
    client->write(R"({"get":"state"})" "\n");
    QVERIFY(readJson(client.get()).contains(QStringLiteral("state")));
    QCOMPARE(commandsIn(m_sim->received()), QStringList());
}

void TestItSharingServer::jsonGetStateTellsTheBox()
{
    QVERIFY(start({"--antenna", "4", "--radio", "2", "--send", "--split"}));
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    m_server->setRadioNames({QStringLiteral("IC-7300"), QStringLiteral("FT-991"), QStringLiteral("K3")});
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write(R"({"get":"state"})" "\n");
    const QJsonObject state = stateOf(readJson(client.get()));
    QCOMPARE(state.value("link").toObject(), QJsonObject({{"up", true}, {"reason", ""}}));
    QCOMPARE(state.value("power").toBool(), true);
    QCOMPARE(state.value("antenna").toInt(), 4);
    QCOMPARE(state.value("radio").toInt(), 2);
    QCOMPARE(state.value("send").toBool(), true);
    QCOMPARE(state.value("split").toBool(), true);
    QCOMPARE(state.value("antennas").toArray().size(), 6);
    QCOMPARE(state.value("antennas").toArray().at(3).toString(), QStringLiteral("Antena 4"));
    QCOMPARE(state.value("radios").toArray().at(1).toString(), QStringLiteral("FT-991"));
}

void TestItSharingServer::jsonRefusalSaysWhy()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    QVERIFY(stopPolling());
    m_controller->setPressGate([]() { return QStringLiteral("Bloqueado: a emitir"); });
    m_sim->clearReceived();
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write(R"({"set":{"antenna":2}})" "\n");
    QCOMPARE(readJson(client.get()), QJsonObject({{"ok", false}, {"error", "Bloqueado: a emitir"}}));

    // The link down is a refusal too, in the operator's words.
    m_controller->setPressGate(nullptr);
    QVERIFY(m_sim->sendControl(QStringLiteral("unplug")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isLinkOk(), Generous);
    client->write(R"({"set":{"antenna":2}})" "\n");
    const QJsonObject answer = readJson(client.get());
    QCOMPARE(answer.value("ok").toBool(true), false);
    QCOMPARE(answer.value("error").toString(), m_controller->pressRefusal());
    QVERIFY(!answer.value("error").toString().isEmpty());
    QCOMPARE(commandsIn(m_sim->received()), QStringList());
}

void TestItSharingServer::jsonWatchPushesChanges()
{
    QVERIFY(start({"--antenna", "1"}));
    QVERIFY(waitForStatus());
    auto client = connectTo(m_server->serverPort());
    QVERIFY(client);
    client->write(R"({"watch":true})" "\n");
    QCOMPARE(readJson(client.get()), QJsonObject({{"ok", true}}));
    QCOMPARE(stateOf(readJson(client.get())).value("antenna").toInt(), 1);

    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna 6")));
    QCOMPARE(stateOf(readJson(client.get())).value("antenna").toInt(), 6);
    // Unchanged passes push nothing: the next line is the next change.
    QVERIFY(m_sim->sendControl(QStringLiteral("set radio 3")));
    const QJsonObject next = stateOf(readJson(client.get()));
    QCOMPARE(next.value("radio").toInt(), 3);
    QCOMPARE(next.value("antenna").toInt(), 6);

    QVERIFY(m_sim->sendControl(QStringLiteral("unplug")));
    const QJsonObject down = stateOf(readJson(client.get()));
    QCOMPARE(down.value("link").toObject().value("up").toBool(true), false);
    QVERIFY(down.value("antenna").isNull());
}

void TestItSharingServer::watcherThatNeverReadsIsClosed()
{
    QVERIFY(start());
    QVERIFY(waitForStatus());
    // No pass's wait between two changes: they come as fast as the server takes them.
    QVERIFY(stopPolling());
    LogCapture log;
    auto watcher = std::make_unique<QTcpSocket>();
    watcher->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(watcher->waitForConnected(Generous));
    watcher->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // Nor does this process take the lines off the kernel for it.
    watcher->setReadBufferSize(16);
    const quint16 port = watcher->localPort();
    watcher->write(R"({"watch":true})" "\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 ligado").arg(port)),
                              1, Generous);
    // A watcher beside it that reads: still served once the other is gone.
    auto reader = connectTo(m_server->serverPort());
    QVERIFY(reader);
    reader->write(R"({"watch":true})" "\n");
    // Every new set of names is a change pushed to the watchers; the first one never reads its lines
    // (its process stopped, say), until the server gives it up in the middle of a push.
    const QString longName = QString(200, QLatin1Char('x'));
    const QString given =
        QStringLiteral("CSharingServer - Cliente 127.0.0.1:%1 fechado: nao le as respostas").arg(port);
    QDeadlineTimer deadline(6 * Generous);
    int change = 0;
    while (log.countStartingWith(given) == 0 && !deadline.hasExpired()) {
        m_server->setRadioNames({longName + QString::number(++change), longName, longName});
        QCoreApplication::processEvents();
        reader->readAll();
    }
    QCOMPARE(log.countStartingWith(given), 1);
    // Reading again, it finds its connection closed.
    watcher->setReadBufferSize(0);
    QVERIFY(waitClosed(watcher.get()));
    m_server->setRadioNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QByteArray read;
    QTRY_VERIFY_WITH_TIMEOUT((read += reader->readAll()).contains(R"("radios":["A","B","C"])"), Generous);
    QCOMPARE(m_server->clientCount(), 1);
}

QTEST_MAIN(TestItSharingServer)
#include "tst_it_sharingserver.moc"
