#include "bandfollow/crigctldclient.h"
#include "support/dummyrig.h"
#include "support/logcapture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// The rig client against Debian's rigctld with its dummy rig, and against a server in the test for
// the rigs that misbehave.
namespace {
// Both prefixes stop at the opening bracket, where the rig's address follows, so they match
// whatever port a test was given.
const QString LossPrefix = QStringLiteral("CRigctldClient - Ligacao perdida [");
const QString ReturnPrefix = QStringLiteral("CRigctldClient - Ligacao de volta [");

// Loss lines other than a reply the daemon was too slow to give within the client's timeout: on a
// loaded machine the dummy rig may answer late once, which is not what these tests are about.
QStringList lossesNotExplainedBySlowness(const LogCapture &log)
{
    // Keeps the full lines instead of a count, so a failed comparison with the empty list prints
    // the unexpected losses. A line with "]: no reply within 1000 ms" is dropped, while "]:
    // connection closed by the rig" stays.
    QStringList result;
    for (const QString &line : log.linesStartingWith(LossPrefix)) {
        if (!line.contains(QStringLiteral("]: no reply within ")) &&
            !line.contains(QStringLiteral("]: no connection within ")))
            result << line;
    }
    return result;
}

// A peer that accepts connections and answers every line as `mode` says, recording what it got.
class FakeRig : public QObject
{
public:
    // The data table carries these values as int, and misbehavingRigs casts them back.
    enum Mode { Good, Silent, Garbage, Error, LongLine, Closes };

    explicit FakeRig(Mode m) : mode(m)
    {
        // The class declares no signals or slots and connects lambdas only, so it needs no
        // Q_OBJECT. With this as the context, the connection ends with the rig.
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Counted before the mode is looked at, so connections that are closed at once
                // count as tries too.
                ++connections;
                if (mode == Closes) {
                    socket->close();
                    // The server owns its pending sockets until it is destroyed, so a closed one
                    // is released here, once control is back in the event loop.
                    socket->deleteLater();
                    continue;
                }
                // The socket is the context, so no answer is attempted for one that has been
                // deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
            }
        });
        // Port 0 lets the system choose a free port, which address() then reads back; the address
        // is therefore valid only after this call.
        server.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    void answer(QTcpSocket *socket)
    {
        // TCP may split or join lines. If "f\nt" arrives, "f" is answered now and "t" stays in the
        // buffer until its newline comes.
        pending += socket->readAll();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            received << QString::fromLatin1(line);
            // Read anew for each line, so a test can turn a bad rig into a good one while it runs.
            switch (mode) {
            case Good:
                // Only the frequency and PTT questions get a value; any other line, "\chk_vfo"
                // included, gets an error reply.
                socket->write(line == "f" ? "7074000\n" : line == "t" ? "0\n" : "RPRT -4\n");
                break;
            case Silent:
            case Closes:
                break;
            case Garbage:
                // The control bytes are there to be escaped: the client's error text must show
                // them as \x1b, \x0d and \x07 and not pass them on raw. The hex escapes end at "["
                // and "h", which are not hex digits.
                socket->write("\x1b[2J\r\x07hello\n");
                break;
            case Error:
                socket->write("RPRT -1\n");
                break;
            case LongLine:
                // With a limit of 4096 this is 12288 digits before the newline. They are all
                // digits, so it is the length and not the content that has to be refused.
                socket->write(QByteArray(3 * CRigctldClient::MaxLineBytes, '7') + '\n');
                break;
            }
        }
    }

    Mode mode;
    QTcpServer server;
    int connections = 0;
    QByteArray pending;
    QStringList received;
};
} // namespace

class TestItRigctld : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests; cleanup stops it after each one, so every test starts its own daemon.
    DummyRig m_rig;

    // Starts the dummy rig on a free port, or skips when rigctld is not installed.
    void requireDaemon(bool pttByCat = true, bool vfoMode = false)
    {
        if (!DummyRig::available())
            QSKIP("rigctld/rigctl not installed (Debian package libhamlib-utils; scripts/setup installs it)");
        QVERIFY2(m_rig.start(0, pttByCat, vfoMode), "rigctld did not come up on a free port");
    }

    // Changes the rig through the daemon and past the client, so the client can learn of it only
    // by polling.
    void rigctl(const QStringList &command) { QVERIFY(m_rig.set(command)); }

private slots:
    void cleanup() { m_rig.stop(); }

    void readsFrequencyAndPttOfTheDummyRig_data()
    {
        QTest::addColumn<bool>("vfoMode");
        QTest::newRow("plain") << false;
        // A daemon started with --vfo reads the line after "f" as its VFO: asked plainly it answers
        // only the first question and the client would time out.
        QTest::newRow("--vfo") << true;
    }

    void readsFrequencyAndPttOfTheDummyRig()
    {
        QFETCH(bool, vfoMode);
        requireDaemon(true, vfoMode);
        LogCapture log;
        CRigctldClient client;
        QSignalSpy changes(&client, &CRigctldClient::stateChanged);
        client.setAddress(QStringLiteral("127.0.0.1:%1").arg(m_rig.port()));
        client.start();
        QTRY_VERIFY_WITH_TIMEOUT(client.isAnswering(), 10000);
        QVERIFY(client.lastError().isEmpty());
        QVERIFY(client.pttAvailable());
        QVERIFY(changes.count() >= 1);

        rigctl({"F", "7074000"});
        QTRY_COMPARE_WITH_TIMEOUT(client.frequencyHz(), qint64(7074000), 10000);
        QVERIFY(!client.ptt());
        rigctl({"T", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(client.ptt(), 10000);
        rigctl({"F", "14074000"});
        QTRY_COMPARE_WITH_TIMEOUT(client.frequencyHz(), qint64(14074000), 10000);
        rigctl({"T", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(!client.ptt(), 10000);
        QVERIFY(client.isAnswering());
        const QStringList losses = lossesNotExplainedBySlowness(log);
        QVERIFY2(losses.isEmpty(), qPrintable(losses.join(QLatin1Char('\n'))));
        QCOMPARE(log.linesStartingWith(QStringLiteral("CRigctldClient - Ligacao aberta")),
                 QStringList{QStringLiteral("CRigctldClient - Ligacao aberta [127.0.0.1:%1]").arg(m_rig.port())});
    }

    // Without a CAT PTT the dummy answers "t" with "RPRT -11": the rig still answers, its PTT reads off.
    void rigWithoutPttReading()
    {
        requireDaemon(false);
        LogCapture log;
        CRigctldClient client;
        client.setAddress(QStringLiteral("127.0.0.1:%1").arg(m_rig.port()));
        client.start();
        QTRY_VERIFY_WITH_TIMEOUT(client.isAnswering(), 10000);
        QVERIFY(!client.pttAvailable());
        QVERIFY(!client.ptt());
        rigctl({"F", "7074000"});
        QTRY_COMPARE_WITH_TIMEOUT(client.frequencyHz(), qint64(7074000), 10000);
        QVERIFY(client.isAnswering());
        const QStringList losses = lossesNotExplainedBySlowness(log);
        QVERIFY2(losses.isEmpty(), qPrintable(losses.join(QLatin1Char('\n'))));
        QCOMPARE(log.linesStartingWith(QStringLiteral("CRigctldClient - Rig [")),
                 QStringList{QStringLiteral("CRigctldClient - Rig [127.0.0.1:%1] nao informa o PTT (RPRT -11): so o "
                                            "SEND da caixa indica transmissao")
                                 .arg(m_rig.port())});
    }

    void daemonKilledAndRestarted()
    {
        requireDaemon();
        CRigctldClient client;
        client.setAddress(QStringLiteral("127.0.0.1:%1").arg(m_rig.port()));
        client.start();
        QTRY_VERIFY_WITH_TIMEOUT(client.isAnswering(), 10000);
        // Transmission is switched on before the daemon is stopped; otherwise the check that ptt()
        // falls back to false would prove nothing.
        rigctl({"T", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(client.ptt(), 10000);

        // Created after the link is up, which keeps the opening line out. The two client lines
        // expected at the end are then the loss and the return.
        LogCapture log;
        m_rig.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!client.isAnswering(), 10000);
        QVERIFY(!client.ptt()); // a rig that is gone transmits nothing we know of
        QVERIFY(!client.lastError().isEmpty());
        // Several retries fail while it is away: still one line.
        QTest::qWait(3 * CRigctldClient::RetryIntervalMs);
        QVERIFY(!client.isAnswering());
        QCOMPARE(log.countStartingWith(LossPrefix), 1);
        QVERIFY(log.linesStartingWith(LossPrefix).first().endsWith("; nova tentativa a cada 2000 ms"));

        // The same port again, because the client keeps trying the address it was given.
        QVERIFY(m_rig.start(m_rig.port()));
        QTRY_VERIFY_WITH_TIMEOUT(client.isAnswering(), 20000);
        QVERIFY(client.lastError().isEmpty());
        QCOMPARE(client.frequencyHz(), qint64(145000000)); // the restarted dummy's own frequency
        QCOMPARE(log.countStartingWith(LossPrefix), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("CRigctldClient")).size(), 2);
        QCOMPARE(log.linesStartingWith(ReturnPrefix),
                 QStringList{QStringLiteral("CRigctldClient - Ligacao de volta [127.0.0.1:%1]").arg(m_rig.port())});
    }

    void misbehavingRigs_data()
    {
        QTest::addColumn<int>("mode");
        // Compared in full with lastError() and reused to build the expected log line, so a change
        // of wording in the client must be made here too.
        QTest::addColumn<QString>("error");
        QTest::newRow("accepts and never answers") << int(FakeRig::Silent) << "no reply within 1000 ms";
        QTest::newRow("garbage") << int(FakeRig::Garbage) << "not a reply to \"f\" [\\x1b[2J\\x0d\\x07hello]";
        QTest::newRow("RPRT -1") << int(FakeRig::Error) << "the rig reports an error to \"f\" [RPRT -1]";
        QTest::newRow("line over 4 KiB") << int(FakeRig::LongLine) << "a reply line longer than 4096 bytes";
        QTest::newRow("closes at once") << int(FakeRig::Closes) << "connection closed by the rig";
    }

    void misbehavingRigs()
    {
        QFETCH(int, mode);
        QFETCH(QString, error);
        FakeRig rig{FakeRig::Mode(mode)};
        QVERIFY(rig.server.isListening());
        LogCapture log;
        CRigctldClient client;
        client.setAddress(rig.address());
        client.start();
        // The error text is awaited first, since isAnswering() is also false before anything has
        // happened.
        QTRY_COMPARE_WITH_TIMEOUT(client.lastError(), error, 10000);
        QVERIFY(!client.isAnswering());
        // Tried again (every 2 s), still without an answer, logged once.
        QTRY_VERIFY_WITH_TIMEOUT(rig.connections >= 2, 20000);
        QVERIFY(!client.isAnswering());
        // By now at least two connections have been made, yet the complete log must hold a single
        // line: a repeated failure with the same cause is not logged again.
        QCOMPARE(log.lines(),
                 QStringList{LossPrefix + rig.address() + "]: " + error + "; nova tentativa a cada 2000 ms"});
        // Only questions ever reach the rig.
        for (const QString &line : rig.received)
            QVERIFY2(line == QLatin1String("f") || line == QLatin1String("t") || line == QLatin1String("\\chk_vfo"),
                     qPrintable(line));

        // Once it answers properly it is back, with one line.
        rig.mode = FakeRig::Good;
        QTRY_VERIFY_WITH_TIMEOUT(client.isAnswering(), 20000);
        // The value that FakeRig gives to "f" in Good mode, so the reading is known to come from
        // the recovered rig.
        QCOMPARE(client.frequencyHz(), qint64(7074000));
        QVERIFY(client.lastError().isEmpty());
        QCOMPARE(log.countStartingWith(LossPrefix), 1);
        QCOMPARE(log.countStartingWith(ReturnPrefix), 1);
    }

    void stopEndsTheRetries()
    {
        FakeRig rig{FakeRig::Closes};
        CRigctldClient client;
        client.setAddress(rig.address());
        client.start();
        // Both conditions together mean that one try has failed and been noticed, so stop() is
        // called while the client is between tries.
        QTRY_VERIFY_WITH_TIMEOUT(rig.connections >= 1 && !client.lastError().isEmpty(), 10000);
        client.stop();
        // The wait that follows is one second longer than the retry interval, so a retry still
        // pending would raise this count. The error text must be gone as well.
        const int connections = rig.connections;
        QTest::qWait(CRigctldClient::RetryIntervalMs + 1000);
        QCOMPARE(rig.connections, connections);
        QVERIFY(!client.isAnswering());
        QVERIFY(client.lastError().isEmpty());
    }

    void rigNotThere()
    {
        const quint16 port = DummyRig::freePort(); // nobody listens there now
        LogCapture log;
        CRigctldClient client;
        client.setAddress(QStringLiteral("127.0.0.1:%1").arg(port));
        client.start();
        QTRY_VERIFY_WITH_TIMEOUT(!client.lastError().isEmpty(), 10000);
        // With an interval of 2000 ms this is 4500 ms, room for about two more failed tries that
        // must not add a line.
        QTest::qWait(2 * CRigctldClient::RetryIntervalMs + 500);
        QVERIFY(!client.isAnswering());
        QCOMPARE(log.countStartingWith(LossPrefix), 1);
    }

    // The tests' daemon is started on a port chosen free a moment before; when another program has
    // taken it meanwhile, the start must fail rather than hand the tests that program's listener.
    void daemonStartRefusesAPortTakenMeanwhile()
    {
        if (!DummyRig::available())
            QSKIP("rigctld/rigctl not installed (Debian package libhamlib-utils; scripts/setup installs it)");
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        QVERIFY(!m_rig.start(other.serverPort()));
        QVERIFY(m_rig.start());
        QVERIFY(m_rig.port() != other.serverPort());
    }

    void unusableAddressNeverConnects()
    {
        LogCapture log;
        CRigctldClient client;
        client.setAddress(QStringLiteral("127.0.0.1:0"));
        client.start();
        // Checked without waiting: start() itself has to reject port 0 and set the error before it
        // returns.
        QVERIFY(!client.lastError().isEmpty());
        QVERIFY(!client.isAnswering());
        QCOMPARE(log.countStartingWith(LossPrefix), 1);
        // Clearing the address must end the client without a call to stop(), and take the old
        // error with it.
        client.setAddress(QString());
        QVERIFY(!client.isRunning());
        QVERIFY(client.lastError().isEmpty());
    }
};

// Sockets and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestItRigctld)
#include "tst_it_rigctld.moc"
