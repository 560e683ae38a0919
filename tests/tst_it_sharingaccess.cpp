// Who may use the sharing server. Clients from an address other than the loopback come from a
// network namespace the test makes itself (as root) with a veth pair: the server listens on one
// end, the clients bind the other. Nothing that should not may reach the simulated box.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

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
// Upper limit in milliseconds for a single wait. The waits end as soon as their condition holds,
// so the length costs time only when something is wrong.
constexpr int Generous = 10000;
// Marks the inner run. Only its presence is tested, not its value: with it set fromAnotherAddress
// skips, so the program cannot start itself again and again; without it the namespace cases skip.
const char *const InNamespace = "VORLANE_SHARING_NETNS";
// The two ends of the veth pair, in one /24. They exist only inside the namespace, so binding or
// listening on them needs the inner run.
const QString ServerAddress = QStringLiteral("10.201.0.1");
const QString ClientAddress = QStringLiteral("10.201.0.2");
// The wrong-token rows differ from this only in the last digit, and the log checks look for the
// first 24 characters, which both share. Change all of them together.
const QString Token = QStringLiteral("5f0c1e9a7b3d2468ace013579bdf8642");

// Collects until `bytes` have come, the time is up or the peer closes, so the result may be longer
// or shorter than asked. QTest::qWait keeps the event loop turning: the server lives in this
// thread and could not answer during a blocking wait. The last readAll picks up what arrived just
// before a close.
QByteArray readAtLeast(QTcpSocket *socket, int bytes)
{
    QByteArray got;
    QDeadlineTimer deadline(Generous);
    while (got.size() < bytes && !deadline.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->bytesAvailable() == 0)
            QTest::qWait(5);
        got += socket->readAll();
    }
    return got + socket->readAll();
}

// Takes one line and leaves the rest buffered, so two answers that arrive together are read by two
// calls. A timeout with nothing received, or a line that is not JSON, gives an empty object, which
// fails the caller's comparison.
QJsonObject readJson(QTcpSocket *socket)
{
    QDeadlineTimer deadline(Generous);
    while (!socket->canReadLine() && !deadline.hasExpired())
        QTest::qWait(5);
    return QJsonDocument::fromJson(socket->readLine()).object();
}

// Waits for the server to close; it never closes the socket itself. A socket still in ClosingState
// does not count as closed.
bool waitClosed(QTcpSocket *socket)
{
    QDeadlineTimer deadline(Generous);
    while (socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(5);
    return socket->state() == QAbstractSocket::UnconnectedState;
}
} // namespace

// Runs on two levels. Started normally, fromAnotherAddress launches this same program in a new
// network namespace and judges its output, while the three namespace functions skip; in the inner
// run those functions do the real checks. In each case simulator link, controller, server and
// client share one thread, so waiting has to let events through.
class TestItSharingAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fromAnotherAddress();
    void inNamespace_data();
    void inNamespace();
    void garbageInNamespace();
    void webInNamespace_data();
    void webInNamespace();
    void loopbackNeedsNoToken();

private:
    bool start(const QString &listenOn, const QStringList &allowed);
    std::unique_ptr<QTcpSocket> connectFromOutside();

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    // Stays null in these tests, which make no panel; destroyDeviceRig takes it as its second
    // argument.
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CSharingServer *m_server = nullptr;
};

void TestItSharingAccess::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

// QtTest calls this after every function and data row, also after a failure or a skip, so the
// members may be only partly set or all null.
void TestItSharingAccess::cleanup()
{
    // The server was built on the controller and goes before it. Clearing the pointer matters
    // because a following row that skips ahead of start() comes here again and would delete it
    // twice.
    delete m_server;
    m_server = nullptr;
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

// Brings up simulator, controller and server, and returns once the box state is known and the line
// is quiet. On false, what was already made stays in the members for cleanup() to destroy.
bool TestItSharingAccess::start(const QString &listenOn, const QStringList &allowed)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "sw408k"});
    if (!m_sim->start())
        return false;
    m_controller = new CDeviceSW408KControl(CSettingsRecord());
    m_server = new CSharingServer(m_controller);
    // The token and the list are in force before the port opens. Port 0 lets the system choose
    // one, which the clients read from serverPort().
    m_server->setAccess(Token, allowed);
    if (!m_server->listen(QHostAddress(listenOn), 0))
        return false;
    m_controller->open(m_sim->portName());
    // One deadline covers both waits below: a box that takes 8 s to become known leaves about 2 s
    // for the controller to become idle.
    QDeadlineTimer deadline(Generous);
    while (!m_server->state().known && !deadline.hasExpired())
        QTest::qWait(10);
    // From here on only clients' presses reach the box, never its polls.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    // A poll may already be under way when the interval changes to a day. The pause and the wait
    // for idle let it finish, so that it cannot show up after the record is cleared.
    QTest::qWait(100);
    while (m_controller->isBusy() && !deadline.hasExpired())
        QTest::qWait(10);
    // Must come last: the tests compare everything received from here on with an exact list of
    // commands.
    m_sim->clearReceived();
    return m_server->state().known;
}

// Gives a connected client whose source address is ClientAddress, or null when the address cannot
// be bound or the connection is not up in time. Without the bind the kernel would pick the source
// itself, and the rows depend on which address the server sees. The source port is left to the
// system; the tests read it back to find their own log lines.
std::unique_ptr<QTcpSocket> TestItSharingAccess::connectFromOutside()
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(ClientAddress)))
        return nullptr;
    socket->connectToHost(QHostAddress(ServerAddress), m_server->serverPort());
    // The event loop runs meanwhile: the server in this same thread must accept.
    QDeadlineTimer deadline(Generous);
    while (socket->state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QTest::qWait(1);
    if (socket->state() != QAbstractSocket::ConnectedState)
        return nullptr;
    return socket;
}

// Proves the namespace cases by running them in a child process. Lack of root, of the tools or of
// permission to make a namespace is a skip; anything else that stops the child from passing is a
// failure.
void TestItSharingAccess::fromAnotherAddress()
{
    if (qEnvironmentVariableIsSet(InNamespace))
        QSKIP("the namespace's own run");
    if (::geteuid() != 0)
        QSKIP("a network namespace with a veth pair needs root");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (unshare.isEmpty() || ip.isEmpty())
        QSKIP("unshare (util-linux) or ip (iproute2) is missing");

    // This program again, in a network namespace of its own: only there do the inner cases run.
    const QString setup = QStringLiteral("%1 link set lo up && %1 link add v0 type veth peer name v1 && "
                                         "%1 addr add %2/24 dev v0 && %1 addr add %3/24 dev v1 && "
                                         "%1 link set v0 up && %1 link set v1 up && exec \"$0\" inNamespace garbageInNamespace "
                                         "webInNamespace")
                              .arg(ip, ServerAddress, ClientAddress);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(InNamespace), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The argument after the script becomes `$0` in sh, so the program's path needs no quoting
    // inside the script. The && chain stops at the first ip command that fails, and exec puts the
    // tests in the shell's place, so their exit code is the one read here.
    run.start(unshare, {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"), setup,
                        QCoreApplication::applicationFilePath()});
    QVERIFY(run.waitForStarted(Generous));
    if (!run.waitForFinished(300000))
        run.kill();
    const QByteArray output = run.readAll();
    const QList<QByteArray> lines = output.split('\n');
    // Keeps only the result lines and their details, for a readable failure message; the checks
    // for passed cases below search it too.
    QByteArray summary;
    for (const QByteArray &line : lines) {
        if (line.startsWith("PASS") || line.startsWith("FAIL") || line.startsWith("SKIP") || line.contains("Loc:")
            || line.startsWith("Totals") || line.contains("Actual") || line.contains("Expected"))
            summary += line + '\n';
    }
    // Looked at before the exit code, since a namespace that cannot be made also ends with a
    // nonzero code and would otherwise count as a failure.
    if (output.contains("Cannot open network namespace") || output.contains("Operation not permitted"))
        QSKIP(qPrintable(QStringLiteral("no network namespace here: ") + QString::fromLocal8Bit(output.left(200))));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, summary.constData());
    // Skipped tests also exit with 0, so one case of each inner function must be seen to pass. The
    // texts follow QtTest's output with its padding: renaming a function or one of these rows
    // means changing them here.
    QVERIFY2(summary.contains("PASS   : TestItSharingAccess::inNamespace(JSON with the token)"), summary.constData());
    QVERIFY2(summary.contains("PASS   : TestItSharingAccess::garbageInNamespace()"), summary.constData());
    QVERIFY2(summary.contains("PASS   : TestItSharingAccess::webInNamespace(WebSocket with the token)"),
             summary.constData());
}

// Each row gives the allowed addresses, what the client sends and what must follow. With fewer
// answers than lines, the surplus lines are sent without waiting for a reply.
void TestItSharingAccess::inNamespace_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QList<QByteArray>>("lines");  // sent one after the other
    QTest::addColumn<QList<QByteArray>>("answers"); // expected, in order; "ST=" for a status reply
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("logged"); // the start of a line the server logs, after the address

    QTest::newRow("box protocol, address not listed")
        << QStringList() << QList<QByteArray>{"K0\r\nK3\r\n"} << QList<QByteArray>{} << true << QStringList()
        << " recusado: protocolo da caixa fora da lista de enderecos (1 tentativas";
    // The list is not empty but names .99, while the client is .2: having a list does not open the
    // server to others.
    QTest::newRow("box protocol, another address listed")
        << QStringList{"10.201.0.99"} << QList<QByteArray>{"K3\r\n"} << QList<QByteArray>{} << true << QStringList()
        << " recusado: protocolo da caixa";
    QTest::newRow("box protocol, subnet listed")
        << QStringList{"10.201.0.0/24"} << QList<QByteArray>{"K0\r\n", "K3\r\n"} << QList<QByteArray>{"ST="}
        << false << QStringList{"K3"} << ": comando K3";
    QTest::newRow("box protocol, address listed")
        << QStringList{ClientAddress} << QList<QByteArray>{"K8\r\n"} << QList<QByteArray>{} << false
        << QStringList{"K8"} << ": comando K8";
    // The subnet is listed here, which is enough for the box protocol but does not replace the
    // token for JSON.
    QTest::newRow("JSON without the token")
        << QStringList{"10.201.0.0/24"} << QList<QByteArray>{R"({"set":{"antenna":3}})" "\n"}
        << QList<QByteArray>{R"({"error":"token required","ok":false})"} << true << QStringList()
        << " recusado: sem token";
    // Only one answer is expected for the two lines: the connection ends with the refusal, and the
    // second line must not move the antenna.
    QTest::newRow("JSON with a wrong token")
        << QStringList() << QList<QByteArray>{R"({"token":"5f0c1e9a7b3d2468ace013579bdf8643"})" "\n", R"({"set":{"antenna":3}})" "\n"}
        << QList<QByteArray>{R"({"error":"token required","ok":false})"} << true << QStringList()
        << " recusado: token errado";
    // The list is empty: the token alone admits the client, and it holds for the later lines of
    // the same connection.
    QTest::newRow("JSON with the token")
        << QStringList() << QList<QByteArray>{"{\"token\":\"" + Token.toLatin1() + "\"}\n", R"({"set":{"antenna":3}})" "\n"}
        << QList<QByteArray>{R"({"ok":true})", R"({"ok":true})"} << false << QStringList{"K3"} << ": comando K3";
}

// Plays one row: sends the lines, compares the answers, then checks the closing, the commands at
// the simulator and the log.
void TestItSharingAccess::inNamespace()
{
    if (!qEnvironmentVariableIsSet(InNamespace))
        QSKIP("runs in the namespace that fromAnotherAddress makes");
    QFETCH(QStringList, allowed);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, closed);
    QFETCH(QStringList, wire);
    QFETCH(QString, logged);
    QVERIFY(start(ServerAddress, allowed));
    LogCapture log;
    auto client = connectFromOutside();
    QVERIFY(client);
    const QString address = QStringLiteral("%1:%2").arg(ClientAddress).arg(client->localPort());

    int answered = 0;
    for (const QByteArray &line : lines) {
        client->write(line);
        if (answered < answers.size()) {
            const QByteArray expected = answers.at(answered++);
            // The status depends on the box, so only its prefix is compared; the other answers are
            // compared as objects, where key order does not matter.
            if (expected == "ST=")
                QVERIFY(readAtLeast(client.get(), 7).startsWith("ST="));
            else
                QCOMPARE(readJson(client.get()), QJsonDocument::fromJson(expected).object());
        }
    }
    if (closed)
        QVERIFY(waitClosed(client.get()));
    for (const QString &command : wire)
        QVERIFY(m_sim->waitForReceived(command.toLatin1(), Generous));
    // Gives a command that should not have passed time to arrive. In the refused rows nothing was
    // waited for above, so without this pause the empty list would prove little.
    QTest::qWait(200);
    QCOMPARE(commandsIn(m_sim->received()), wire);
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(QStringLiteral("CSharingServer - Cliente %1%2").arg(address, logged)),
                              1, Generous);
    // The token never goes into the log, nor does a guess at it.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("5f0c1e9a7b3d2468ace01357")), qPrintable(line));
    QVERIFY(m_controller->isLinkOk());
}

// Sends random bytes over 1000 connections from an unlisted address, then checks that none became
// a command and that a client with the token is still served.
void TestItSharingAccess::garbageInNamespace()
{
    if (!qEnvironmentVariableIsSet(InNamespace))
        QSKIP("runs in the namespace that fromAnotherAddress makes");
    QVERIFY(start(ServerAddress, QStringList()));
    LogCapture log;
    // A fixed seed: each run sends the same bytes, so a failure can be repeated.
    QRandomGenerator random(31);
    std::vector<std::unique_ptr<QTcpSocket>> open;
    int connected = 0;
    for (int i = 0; i < 1000; ++i) {
        // The server may turn one away at once while many wait out their refusals.
        auto socket = std::make_unique<QTcpSocket>();
        QVERIFY(socket->bind(QHostAddress(ClientAddress)));
        socket->connectToHost(QHostAddress(ServerAddress), m_server->serverPort());
        QDeadlineTimer deadline(Generous);
        while (socket->state() != QAbstractSocket::ConnectedState
               && socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(1);
        // A connection turned away at once ends in UnconnectedState and is not counted, but it is
        // no failure either.
        connected += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        // The length is 1 to 200 bytes, never empty.
        QByteArray garbage(1 + int(random.bounded(200)), '\0');
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        // Some of them the box's own commands, some JSON: still from an address nobody allowed.
        if (i % 3 == 0)
            garbage.prepend(i % 2 ? "K3\r\n" : "{\"set\":{\"antenna\":3}}\n");
        // Every third round starts with a real command: JSON for even i (0, 6, 12), K3 for odd i
        // (3, 9, 15). The random bytes follow it.
        socket->write(garbage);
        socket->flush();
        open.push_back(std::move(socket));
        // At most 40 stay open. Dropping the oldest also makes the server face clients that vanish
        // while it is still dealing with them.
        if (open.size() > 40)
            open.erase(open.begin());
    }
    open.clear();
    // Without this the test could pass although no garbage ever reached the server.
    QVERIFY(connected > 0);
    // Refusals wait out their pauses: the one with the token may have to wait for a place.
    QTest::qWait(CSharingServer::refusalDelayMs(100));
    // The one with the token still gets in and is served.
    auto client = connectFromOutside();
    QVERIFY(client);
    // Both requests go in one write, so the server has to split them at the newline; the two
    // answers are then read one by one.
    client->write("{\"token\":\"" + Token.toLatin1() + "\"}\n" R"({"get":"state"})" "\n");
    QCOMPARE(readJson(client.get()), QJsonObject({{"ok", true}}));
    QVERIFY(readJson(client.get()).contains(QStringLiteral("state")));
    QCOMPARE(commandsIn(m_sim->received()), QStringList());
    QVERIFY(log.countStartingWith(QStringLiteral("CSharingServer - Cliente 10.201.0.2:")) > 0);
    QVERIFY(m_controller->isLinkOk());
}

// The same token rules over WebSocket. Messages carry no newline here, as the frame marks their
// end.
void TestItSharingAccess::webInNamespace_data()
{
    QTest::addColumn<QList<QByteArray>>("messages"); // after the handshake, one after the other
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("logged");

    QTest::newRow("WebSocket without the token") << QList<QByteArray>{R"({"watch":true})", R"({"set":{"antenna":3}})"}
                                                 << QList<QByteArray>{R"({"error":"token required","ok":false})"}
                                                 << true << QStringList() << " recusado: sem token";
    QTest::newRow("WebSocket with a wrong token")
        << QList<QByteArray>{R"({"token":"5f0c1e9a7b3d2468ace013579bdf8643"})", R"({"set":{"antenna":3}})"}
        << QList<QByteArray>{R"({"error":"token required","ok":false})"} << true << QStringList()
        << " recusado: token errado";
    QTest::newRow("WebSocket with the token")
        << QList<QByteArray>{"{\"token\":\"" + Token.toLatin1() + "\"}", R"({"set":{"antenna":3}})"}
        << QList<QByteArray>{R"({"ok":true})", R"({"ok":true})"} << false << QStringList{"K3"} << ": comando K3";
}

// Does the HTTP upgrade by hand, then plays the row's messages as text frames and makes the same
// final checks as inNamespace.
void TestItSharingAccess::webInNamespace()
{
    if (!qEnvironmentVariableIsSet(InNamespace))
        QSKIP("runs in the namespace that fromAnotherAddress makes");
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, closed);
    QFETCH(QStringList, wire);
    QFETCH(QString, logged);
    // The client's address is listed in all these rows, so the refusals show that the list does
    // not replace the token for a web client.
    QVERIFY(start(ServerAddress, QStringList{ClientAddress}));
    LogCapture log;
    auto client = connectFromOutside();
    QVERIFY(client);
    const QString address = QStringLiteral("%1:%2").arg(ClientAddress).arg(client->localPort());
    // The page's own origin, as a browser on the other computer sends it: only the token lets it in.
    const QByteArray host = ServerAddress.toLatin1() + ':' + QByteArray::number(m_server->serverPort());
    client->write(RawWebSocket::upgradeRequest(host, "http://" + host));
    // Kept through the whole test: bytes that arrive right behind the handshake reply, or behind a
    // frame, belong to the next answer.
    QByteArray buffer;
    QDeadlineTimer deadline(Generous);
    while (!buffer.contains("\r\n\r\n") && !deadline.hasExpired()) {
        QTest::qWait(5);
        buffer += client->readAll();
    }
    QVERIFY2(buffer.startsWith("HTTP/1.1 101"), buffer.constData());
    // Removes the reply's header with its blank line, 4 bytes, so that the buffer starts at the
    // first frame.
    buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
    int answered = 0;
    for (const QByteArray &message : messages) {
        client->write(RawWebSocket::textFrame(message));
        if (answered < answers.size()) {
            QByteArray payload;
            QDeadlineTimer frame(Generous);
            // Tries the buffer before waiting, as the frame may already be there. On a timeout the
            // payload stays empty and the comparison fails.
            while (!RawWebSocket::takeTextFrame(buffer, &payload) && !frame.hasExpired()) {
                QTest::qWait(5);
                buffer += client->readAll();
            }
            QCOMPARE(QJsonDocument::fromJson(payload).object(),
                     QJsonDocument::fromJson(answers.at(answered++)).object());
        }
    }
    if (closed)
        QVERIFY(waitClosed(client.get()));
    for (const QString &command : wire)
        QVERIFY(m_sim->waitForReceived(command.toLatin1(), Generous));
    QTest::qWait(200);
    QCOMPARE(commandsIn(m_sim->received()), wire);
    QTRY_COMPARE_WITH_TIMEOUT(
        log.countStartingWith(QStringLiteral("CSharingServer - Cliente %1%2").arg(address, logged)), 1, Generous);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("5f0c1e9a7b3d2468ace01357")), qPrintable(line));
}

// Needs neither root nor a namespace, so it also runs in the normal run. A token is set and the
// list is empty, yet a local client may command the box without either.
void TestItSharingAccess::loopbackNeedsNoToken()
{
    QVERIFY(start(QStringLiteral("127.0.0.1"), QStringList()));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    // A blocking wait is enough here: the kernel completes the connection for a listening socket
    // before the server's event loop accepts it.
    QVERIFY(client.waitForConnected(Generous));
    client.write(R"({"set":{"antenna":2}})" "\n");
    QCOMPARE(readJson(&client), QJsonObject({{"ok", true}}));
    QVERIFY(m_sim->waitForReceived("K2", Generous));
    // A wrong token is a failure on the loopback too.
    client.write(R"({"token":"nope"})" "\n");
    // The earlier command was accepted on this very connection; offering a wrong token still ends
    // it.
    QCOMPARE(readJson(&client), QJsonObject({{"ok", false}, {"error", "token required"}}));
    QVERIFY(waitClosed(&client));
}

// The generated main also reads test function names from the command line, which is how the inner
// run is limited to the namespace cases.
QTEST_MAIN(TestItSharingAccess)
#include "tst_it_sharingaccess.moc"
