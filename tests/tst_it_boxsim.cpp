// The simulator as a program: its pty seen through QSerialPort, the record file, the control
// lines, hang-ups and the ways it ends.

#include "device/protocol/cboxlink.h"
#include "device/link/cportfactory.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {

// The settings go to the port once it is open, so one the terminal refuses shows in the result as
// well as a failed open. After such a refusal the port stays open until the caller closes or
// destroys it.
bool openPort(QSerialPort &port, const QString &name)
{
    port.setPortName(name);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    return port.setBaudRate(CBoxLink::BaudRate) &&
           port.setDataBits(static_cast<QSerialPort::DataBits>(CBoxLink::DataBits)) &&
           port.setParity(CPortFactory::lineParity()) &&
           port.setStopBits(static_cast<QSerialPort::StopBits>(CBoxLink::StopBits)) &&
           port.setFlowControl(CPortFactory::lineFlowControl());
}

// Writes `command` and reads until `expected` bytes have come (or 5 s pass), then a little longer
// so that an echo or a surplus byte would show.
QByteArray exchange(QIODevice &port, const QByteArray &command, int expected)
{
    // With `expected` 0 the loop is skipped and only the last short wait runs. That is how the
    // tests show that a command such as K3 gets no answer: an empty result means nothing came
    // within those 50 ms.
    port.write(command);
    port.waitForBytesWritten(1000);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of 100 ms because a reply may arrive in pieces. One read may also bring more
    // than `expected`; the surplus is kept, so the caller's exact comparison fails on it.
    while (reply.size() < expected && timer.elapsed() < 5000) {
        if (port.waitForReadyRead(100))
            reply += port.readAll();
    }
    if (port.waitForReadyRead(50))
        reply += port.readAll();
    return reply;
}

// Connects to the simulator's listener ("127.0.0.1:40123" or "[::1]:40123").
bool connectTo(QTcpSocket &socket, const QString &networkName)
{
    // The last colon is the one before the port, since an IPv6 address has colons of its own.
    // "[::1]:40123" splits at index 5 into "[::1]" and 40123, and dropping the brackets leaves
    // "::1", the form QTcpSocket takes.
    const int colon = networkName.lastIndexOf(QLatin1Char(':'));
    QString host = networkName.left(colon);
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    socket.connectToHost(host, quint16(networkName.mid(colon + 1).toUInt()));
    return socket.waitForConnected(5000);
}

// True when the peer closes the connection within the time (it was turned away or dropped).
bool closedByPeer(QTcpSocket &socket, int timeoutMs = 5000)
{
    // No event loop runs here, so the wait inside the loop is what lets the socket notice the
    // close. Bytes that arrive meanwhile do not end the loop; only the change of state or the time
    // does.
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
        socket.waitForReadyRead(100);
    return socket.state() != QAbstractSocket::ConnectedState;
}

// Signal 0 delivers nothing and only checks that the process exists. Any error other than ESRCH,
// such as a lack of permission, still means it is there. The guard on `pid` matters because kill()
// takes 0 and negative numbers as process groups. An ended child that was not yet waited for
// counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

// Runs the simulator as a separate process and talks to it from outside, by pty, TCP, control
// lines and signals. Each test builds its own process as a local, so nothing carries over between
// tests and their order is free. The usual path is to start, connect, pass bytes through
// exchange() and compare them exactly, then ask the simulator for its state or its record to see
// the same events from its side.
class TestItBoxSim : public QObject
{
    Q_OBJECT

private slots:
    void talksAndSurvivesReopen_data();
    void talksAndSurvivesReopen();
    void tcpTakesOneClientAtATime();
    void dropEndsOnlyTheConnection();
    void unplugComesBackAtTheSamePlaces();
    void hangupEndsTheListenerToo();
    void recordHoldsExactBytesAndTimes();
    void controlLinesChangeTheBox();
    void hangupClosesTheTerminal();
    void hangupFaultStrikesWhileTalking();
    void delayedReplyComesLate();
    void pacedReplyTakesLineTime();
    void babbleFlowsWithoutLineEnds();
    void badArgumentsFailStart_data();
    void badArgumentsFailStart();
    void endsOnlyWhenTold_data();
    void endsOnlyWhenTold();
    void helperLeavesNothingBehind();
};

// Every row is added twice, once for the pty and once for TCP, so the six rows make twelve runs
// that must give the same bytes on both ways in.
void TestItBoxSim::talksAndSurvivesReopen_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("tcp");

    struct Row
    {
        const char *name;
        QStringList args;
        QByteArray command;
        QByteArray reply;
    };
    // Replies with a zero byte need the explicit length 7: built from the bare literal,
    // "ST=\x41\x00\r\n" would stop at the zero and hold 4 bytes. The KG reply is split into two
    // literals because a hex escape takes all hex digits that follow, so "\x40" joined to "009"
    // would be read as one number.
    const Row rows[] = {
        {"switch K0", {}, "K0\r\n", QByteArray("ST=\x41\x00\r\n", 7)},
        {"switch antenna 5 radio 2", {"--antenna", "5", "--radio", "2"}, "K0\r\n", QByteArray("ST=\x90\x00\r\n", 7)},
        {"rotor K0", {"--model", "generic", "--relay", "3", "--rotor", "1"}, "K0\r\n", QByteArray("ST=\x31\x20\r\n", 7)},
        {"rotor C", {"--model", "generic", "--heading0", "271"}, "C\r\n", "AZ=271\r\n"},
        {"rotor KG",
         {"--model", "generic", "--heading0", "9"},
         "KG\r\n",
         "T=\x11\x40"
         "009\r\n"},
        {"sw405 K0", {"--model", "sw405p", "--send"}, "K0\r\n", "ST=\x81\r\n"},
    };
    for (const Row &row : rows) {
        QTest::addRow("%s pty", row.name) << row.args << row.command << row.reply << false;
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The port it got is read back from networkName().
        QTest::addRow("%s tcp", row.name) << (QStringList(row.args) << "--tcp"
                                                                    << "0")
                                          << row.command << row.reply << true;
    }
}

void TestItBoxSim::talksAndSurvivesReopen()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(bool, tcp);

    BoxSimProcess sim(args);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(QFileInfo::exists(sim.portName()));
    // The network name must be there exactly when --tcp was given: empty for a pty run, filled for
    // a TCP run.
    QCOMPARE(sim.networkName().isEmpty(), !tcp);

    // Port and socket are locals of the round, so each round is a full open, exchange and close.
    // Closing the last user of a pty looks like a hang-up to the side that holds it, and the
    // simulator has to outlive that and serve the next round.
    for (int round = 0; round < 3; ++round) {
        if (tcp) {
            QTcpSocket socket;
            QVERIFY2(connectTo(socket, sim.networkName()), qPrintable(socket.errorString()));
            QCOMPARE(exchange(socket, command, reply.size()), reply);
            socket.disconnectFromHost();
        } else {
            QSerialPort port;
            QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));
            // Exact bytes: no echo of the command, CR LF not translated.
            QCOMPARE(exchange(port, command, reply.size()), reply);
            port.close();
        }
    }
    QVERIFY(sim.isRunning());
    // The record runs on across reconnects: three rounds of K0 leave exactly "K0\r\nK0\r\nK0\r\n".
    // The connection count covers TCP clients only, so it stays 0 after three openings of the pty.
    QCOMPARE(sim.received(), command + command + command);
    QCOMPARE(sim.state().value("connections"), QString::number(tcp ? 3 : 0));
}

void TestItBoxSim::tcpTakesOneClientAtATime()
{
    BoxSimProcess sim({"--tcp", "0", "--antenna", "2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTcpSocket first;
    QVERIFY2(connectTo(first, sim.networkName()), qPrintable(first.errorString()));
    QCOMPARE(exchange(first, "K0\r\n", 7), QByteArray("ST=\x42\x00\r\n", 7));

    QTcpSocket second;
    QVERIFY(connectTo(second, sim.networkName())); // the kernel accepts, the box turns it away
    QVERIFY(closedByPeer(second));
    // Turning the second client away must not disturb the first, which gets the same answer as
    // before.
    QCOMPARE(exchange(first, "K0\r\n", 7), QByteArray("ST=\x42\x00\r\n", 7));

    // The pty and the TCP client reach the same box; each gets the replies to its own commands.
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));
    // K5 has no reply of its own, so the 7 bytes expected are all K0's. The status byte goes from
    // 0x42 to 0x50, and the TCP client then reads the same 0x50, although the change came in
    // through the pty.
    QCOMPARE(exchange(port, "K5\r\nK0\r\n", 7), QByteArray("ST=\x50\x00\r\n", 7));
    QCOMPARE(exchange(first, "K0\r\n", 7), QByteArray("ST=\x50\x00\r\n", 7));
    // Still 1: the client that was turned away is not counted, and neither is the opening of the
    // pty.
    QCOMPARE(sim.state().value("connections"), QString("1"));
}

void TestItBoxSim::dropEndsOnlyTheConnection()
{
    BoxSimProcess sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    QVERIFY2(connectTo(socket, sim.networkName()), qPrintable(socket.errorString()));
    QCOMPARE(exchange(socket, "K3\r\n", 0), QByteArray());
    QVERIFY(sim.sendControl("drop"));
    QVERIFY(closedByPeer(socket));

    QTcpSocket again;
    QVERIFY2(connectTo(again, sim.networkName()), qPrintable(again.errorString()));
    // The K3 sent before the drop still shows in the status, so losing the connection does not
    // reset the box.
    QCOMPARE(exchange(again, "K0\r\n", 7), QByteArray("ST=\x44\x00\r\n", 7));
    QCOMPARE(sim.state().value("connections"), QString("2"));
    QCOMPARE(sim.state().value("unplugged"), QString("0"));
}

void TestItBoxSim::unplugComesBackAtTheSamePlaces()
{
    // Declared before the simulator so that it is destroyed after it: the simulator can still
    // remove its link while the directory exists. The other tests with a link keep this order.
    QTemporaryDir dir;
    const QString link = dir.filePath("box");
    BoxSimProcess sim({"--link", link, "--tcp", "0", "--antenna", "6"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Taken before the unplug, so that the later connection proves the listener came back on the
    // same port and not merely on some port.
    const QString networkName = sim.networkName();
    QSerialPort port;
    QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
    QTcpSocket socket;
    QVERIFY2(connectTo(socket, networkName), qPrintable(socket.errorString()));

    // The checks of absence below have to fit into these 1500 ms. The wait for a reply that must
    // not come can use up to 300 ms of them.
    QVERIFY(sim.sendControl("unplug:1500"));
    // Gone at once from both places: the link, the open terminal, the connection, the listener.
    QVERIFY(!QFileInfo(link).isSymLink());
    port.write("K0\r\n");
    QVERIFY(!port.waitForReadyRead(300));
    // QSerialPort refuses to open while it is already open, so the dead port is closed here to be
    // used again after the replug.
    port.close();
    QVERIFY(closedByPeer(socket));
    QTcpSocket refused;
    QVERIFY(!connectTo(refused, networkName));
    // Refused means that nothing listens on the port any more. A listener that was merely silent
    // would have accepted the connection.
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(sim.state().value("unplugged"), QString("1"));

    // Back behind the same link and on the same TCP port, with the box as it was.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
    QCOMPARE(sim.state().value("replugs"), QString("1"));
    QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
    // Antenna 6 was set on the command line, and both ways in still report it, so the box kept its
    // state while unplugged.
    QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x60\x00\r\n", 7));
    QTcpSocket back;
    QVERIFY2(connectTo(back, networkName), qPrintable(back.errorString()));
    QCOMPARE(exchange(back, "K0\r\n", 7), QByteArray("ST=\x60\x00\r\n", 7));
}

void TestItBoxSim::hangupEndsTheListenerToo()
{
    BoxSimProcess sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    QVERIFY2(connectTo(socket, sim.networkName()), qPrintable(socket.errorString()));
    QVERIFY(sim.sendControl("hangup"));
    QVERIFY(closedByPeer(socket));
    QTcpSocket refused;
    QVERIFY(!connectTo(refused, sim.networkName()));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
    // Unlike a drop, a hang-up takes the listener with it, yet the process itself must go on
    // running.
    QVERIFY(sim.isRunning());
}

void TestItBoxSim::recordHoldsExactBytesAndTimes()
{
    BoxSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));

    const QByteArray first("K3\r\n");
    // The stray CR and the empty line are deliberate: a record that tidied line ends or kept only
    // whole commands would differ from these bytes.
    const QByteArray second("M045\r\r\n\r\n");
    port.write(first);
    QVERIFY(port.waitForBytesWritten(1000));
    QVERIFY(sim.waitForReceived(first));
    // Sets the two writes apart in the record. The check below asks for 250 of these 300 ms, which
    // leaves some room for when each chunk was read.
    QTest::qWait(300);
    port.write(second);
    QVERIFY(port.waitForBytesWritten(1000));
    QVERIFY(sim.waitForReceived(second));

    QCOMPARE(sim.received(), first + second);
    const QList<BoxSimProcess::Chunk> chunks = sim.receivedChunks();
    // At least two, not exactly two, because the second command may be read in several pieces. Its
    // last chunk is therefore the one timed against the first.
    QVERIFY(chunks.size() >= 2);
    QCOMPARE(chunks.first().bytes, first);
    for (int i = 1; i < chunks.size(); ++i)
        QVERIFY(chunks.at(i).ms >= chunks.at(i - 1).ms);
    QVERIFY2(chunks.last().ms - chunks.first().ms >= 250,
             qPrintable(QStringLiteral("%1 .. %2").arg(chunks.first().ms).arg(chunks.last().ms)));

    QFile file(sim.recordPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting at the line feeds leaves an empty last element only if the file ends with one. A
    // half-written line would show up here instead.
    QCOMPARE(lines.last(), QByteArray()); // every line complete
    // A line is a decimal time followed by the bytes as pairs of lower-case hex digits, so K3 with
    // its CR LF might read "12 4b 33 0d 0a".
    const QRegularExpression format(QStringLiteral("^\\d+( [0-9a-f]{2})+$"));
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(format.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
    QVERIFY(lines.first().endsWith(" 4b 33 0d 0a"));

    sim.clearReceived();
    QCOMPARE(sim.received(), QByteArray());
    port.write("K0\r\nK0\r\n");
    QVERIFY(sim.waitForReceived("K0\r\n", 5000, 2));
    QCOMPARE(sim.received(), QByteArray("K0\r\nK0\r\n"));
    // Two K0 were sent after the clearing, so a third must not turn up. This wait is meant to run
    // out, hence the short time.
    QVERIFY(!sim.waitForReceived("K0\r\n", 200, 3));
}

void TestItBoxSim::controlLinesChangeTheBox()
{
    BoxSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));

    QVERIFY(sim.sendControl("set antenna 4"));
    QVERIFY(sim.sendControl("set radio 3"));
    QVERIFY(sim.sendControl("set send 1"));
    QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x08\x05\r\n", 7));

    // A value out of range is refused with a reason in the reply. The status read further down is
    // still \x08\x05, so the refused line changed nothing.
    QVERIFY(!sim.sendControl("set antenna 9"));
    QVERIFY(!sim.lastReply().isEmpty());
    // The fault is good for one command: the next K0 gets the error reply and the one after it a
    // normal status. That is also why the state reports no fault at the end.
    QVERIFY(sim.sendControl("fault error 1"));
    QCOMPARE(exchange(port, "K0\r\n", 4), QByteArray("?>\r\n"));
    QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x08\x05\r\n", 7));

    // Commands from the port show in the state.
    QCOMPARE(exchange(port, "K2\r\nK7\r\nKB\r\n", 0), QByteArray());
    QVERIFY(sim.waitForReceived("KB\r\n"));
    const QMap<QString, QString> state = sim.state();
    QCOMPARE(state.value("antenna"), QString("2"));
    QCOMPARE(state.value("radio"), QString("1"));
    QCOMPARE(state.value("splitantenna"), QString("2"));
    QCOMPARE(state.value("fault"), QString("none"));
    // Three K0, then K2, K7 and KB make 6. The K0 answered with an error counts too.
    QCOMPARE(state.value("commands"), QString("6"));
}

void TestItBoxSim::hangupClosesTheTerminal()
{
    // The pty's number is free again after the hang-up and a test running beside this one may
    // get it at once, so the checks go through the simulator's link, which it removes.
    QTemporaryDir dir;
    const QString link = dir.filePath("box");
    BoxSimProcess sim({"--link", link});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
    QCOMPARE(exchange(port, "K0\r\n", 7).size(), 7);

    QVERIFY(sim.sendControl("hangup"));
    QVERIFY(!QFileInfo(link).isSymLink());
    // The open port learns of it as soon as it is used. (Close it at once: Qt keeps polling a
    // hung-up descriptor and spins the event loop.)
    port.write("K0\r\n");
    QVERIFY(!port.waitForBytesWritten(500));
    QVERIFY(!port.waitForReadyRead(500));
    QVERIFY2(port.error() == QSerialPort::ReadError || port.error() == QSerialPort::ResourceError,
             qPrintable(QString::number(port.error())));
    port.close();
    // The link is gone, so the name the program was given can no longer be opened.
    QVERIFY(!openPort(port, link));

    // The simulator itself stays up and answers.
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.state().value("hungup"), QString("1"));
    // A second hang-up is refused, as the terminal is already gone.
    QVERIFY(!sim.sendControl("hangup"));
}

void TestItBoxSim::hangupFaultStrikesWhileTalking()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("box");
    BoxSimProcess sim({"--fault", "hangup:300", "--link", link});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Longer than the fault's 300 ms, so a countdown that began at the start of the simulator
    // would have removed the link by now.
    QTest::qWait(500);
    QVERIFY(QFileInfo(link).isSymLink()); // waits for the program to talk
    QSerialPort port;
    QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
    QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x41\x00\r\n", 7));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(link).isSymLink(), 5000);
    QCOMPARE(sim.state().value("hungup"), QString("1"));
}

void TestItBoxSim::delayedReplyComesLate()
{
    BoxSimProcess sim({"--fault", "delay:600"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));
    QElapsedTimer timer;
    timer.start();
    const QByteArray reply = exchange(port, "K0\r\n", 7);
    QCOMPARE(reply, QByteArray("ST=\x41\x00\r\n", 7));
    // The timer starts before the command is written, so it covers the whole delay. The bound sits
    // 50 ms under the 600 asked for, and there is no tight upper bound that a loaded machine could
    // miss.
    QVERIFY2(timer.elapsed() >= 550, qPrintable(QString::number(timer.elapsed())));
}

void TestItBoxSim::pacedReplyTakesLineTime()
{
    BoxSimProcess sim({"--pace", "--model", "generic"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));
    // Ten replies of 9 bytes each cannot all be there before the line has carried 90 bytes (the
    // bound stays a little under it for the rounding of two clocks).
    const int bytes = 90;
    // The factor 0.96 asks for the line time of 86.4 bytes instead of 90.
    const qint64 lineMs = qint64(bytes * CBoxLink::ByteTimeMs * 0.96);
    QByteArray commands;
    // All ten commands go out in one write, so the replies queue up and the pace of the line, not
    // the gaps between commands, sets the total time.
    for (int i = 0; i < 10; ++i)
        commands += "KG\r\n";
    QElapsedTimer timer;
    timer.start();
    const QByteArray replies = exchange(port, commands, bytes);
    QCOMPARE(replies.size(), bytes);
    // Ten whole replies of 9 bytes fill the 90 exactly, so pacing neither mixed nor cut them.
    QCOMPARE(replies.count("T=\x11\x40"
                           "000\r\n"),
             10);
    QVERIFY2(timer.elapsed() >= lineMs, qPrintable(QString::number(timer.elapsed())));
}

void TestItBoxSim::babbleFlowsWithoutLineEnds()
{
    BoxSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.portName()), qPrintable(port.errorString()));
    QVERIFY(sim.sendControl("fault babble"));
    const QByteArray noise = exchange(port, "K0\r\n", 200);
    QVERIFY2(noise.size() >= 200, qPrintable(QString::number(noise.size())));
    // Without a line feed a reader that waits for whole lines gets none, and no status may be
    // hidden in the noise either.
    QVERIFY(!noise.contains('\n'));
    QVERIFY(!noise.contains("ST="));
    QVERIFY(sim.sendControl("fault none"));
    // Drops what has already arrived; the wait then lets late bytes come in and the read throws
    // those away too. Any noise left over would stand before the status and fail the exact
    // comparison below.
    port.clear(QSerialPort::Input);
    QTest::qWait(100);
    port.readAll(); // whatever was in flight when the babble stopped
    QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x41\x00\r\n", 7));
}

void TestItBoxSim::badArgumentsFailStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown model") << QStringList{"--model", "nope"};
    QTest::newRow("antenna 7") << QStringList{"--antenna", "7"};
    QTest::newRow("unknown fault") << QStringList{"--fault", "bogus"};
    // The option itself is valid, as the rotor rows above use it with the generic model. Here no
    // model is given, so the simulator is the switch and has to refuse it.
    QTest::newRow("heading on the switch") << QStringList{"--heading0", "10"};
    QTest::newRow("unknown option") << QStringList{"--bogus"};
    QTest::newRow("relay not a number") << QStringList{"--relay", "x"};
}

void TestItBoxSim::badArgumentsFailStart()
{
    QFETCH(QStringList, args);
    BoxSimProcess sim(args);
    QVERIFY(!sim.start());
    // The error must say that the process ended by itself, which tells a rejected argument from a
    // simulator that merely did not get ready in time.
    QVERIFY(sim.errorString().contains(QLatin1String("exited")));
    QVERIFY(!sim.isRunning());
    QVERIFY(sim.portName().isEmpty());
}

void TestItBoxSim::endsOnlyWhenTold_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ends");

    QTest::newRow("stdin EOF is ignored") << QStringList() << "eof" << false;
    QTest::newRow("stdin EOF with --exit-on-eof") << QStringList{"--exit-on-eof"} << "eof" << true;
    // The empty action matches no branch in the test, so the simulator is left alone and must end
    // by its own clock.
    QTest::newRow("timeout") << QStringList{"--timeout", "0.3"} << "" << true;
    QTest::newRow("quit") << QStringList() << "quit" << true;
    QTest::newRow("SIGTERM") << QStringList() << "term" << true;
    QTest::newRow("SIGINT") << QStringList() << "int" << true;
}

void TestItBoxSim::endsOnlyWhenTold()
{
    QFETCH(QStringList, args);
    QFETCH(QString, action);
    QFETCH(bool, ends);

    QTemporaryDir dir;
    const QString link = dir.filePath("box");
    // A plain QProcess instead of the helper, because the test itself closes the input, sends the
    // signals and reads the exit code.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(BoxSimProcess::simulatorPath(), args + QStringList{"--link", link});
    QVERIFY(process.waitForStarted(5000));
    // The first line on standard output names the pty. Once it has come, the link must already
    // point there, so a program that waits for the line can use the link at once.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 5000);
    const QString device = QString::fromLocal8Bit(process.readLine()).trimmed();
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    if (action == QLatin1String("eof"))
        process.closeWriteChannel();
    else if (action == QLatin1String("quit"))
        process.write("quit\n");
    else if (action == QLatin1String("term"))
        ::kill(pid_t(process.processId()), SIGTERM);
    else if (action == QLatin1String("int"))
        ::kill(pid_t(process.processId()), SIGINT);

    if (ends) {
        QVERIFY(process.waitForFinished(5000));
        // For the two signals this shows that the simulator handles them: a process ended by an
        // unhandled signal is reported as a crash, not as a normal exit with code 0.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // (The pty's own name may already belong to another test's pty: the link is the proof.)
        QTRY_VERIFY(!QFileInfo(link).isSymLink());
    } else {
        // This wait has to run out in full: the simulator must still be up 700 ms after its input
        // was closed.
        QVERIFY(!process.waitForFinished(700));
        // Still serving after the end of its input.
        QSerialPort port;
        QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
        QCOMPARE(exchange(port, "K0\r\n", 7), QByteArray("ST=\x41\x00\r\n", 7));
        port.close();
        // Nothing else would end this simulator, so it is told to here and does not have to be
        // killed when `process` is destroyed.
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }
}

void TestItBoxSim::helperLeavesNothingBehind()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("box");
    // Pid and record path are copied out of the inner block because the helper that knows them is
    // destroyed at its end, and the checks come after that.
    qint64 pid = 0;
    QString record;
    {
        BoxSimProcess sim({"--link", link});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        pid = sim.processId();
        record = sim.recordPath();
        QVERIFY(processAlive(pid));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(record));
    }
    // Holds only if the helper's destructor ended the simulator and also waited for it, since a
    // child not yet waited for would still be found.
    QVERIFY(!processAlive(pid));
    // The simulator removed its link on the way out (the pty's name may be reused at once).
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(record));
}

// Ports, sockets and timed waits need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestItBoxSim)
#include "tst_it_boxsim.moc"
