// The antenna follows the band, end to end: the real executable on an X server of the test's own (its
// function keys pressed through XTest), the simulated switch box on a pseudo-terminal, and Debian's
// rigctld with its dummy rig as radio 1, moved and keyed with rigctl as another program would.
#include "bandfollow/cbandfollower.h"
#include "support/dummyrig.h"
#include "support/portablecopy.h"
#include "support/wirecommands.h"
#include "support/xserver.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QByteArray Poll = "K0\r\n";
const QString Held = QStringLiteral("aguarda o fim da transmissao");
const QString Refused = QStringLiteral(
    " - CVorlaneRemoteControl - Comando nao enviado: Transmitting: antenna, radio and split are locked\n");

// A rig that takes the connection and then misbehaves: never answers, answers nonsense, or errors.
class BadRig : public QObject
{
public:
    enum Mode { Silent, Garbage, Error };

    explicit BadRig(Mode mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this, mode]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, mode]() {
                    const int lines = socket->readAll().count('\n');
                    for (int i = 0; i < lines && mode != Silent; ++i)
                        socket->write(mode == Garbage ? "\x1b[2J\r\x07hello\n" : "RPRT -1\n");
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};
} // namespace

class TestItBandFollow : public QObject
{
    Q_OBJECT

private:
    XServer m_x;
    DummyRig m_rig;
    std::unique_ptr<BoxSimProcess> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_app;
    QString m_window;

    // Radio 1 follows rig 1 (40m antenna 2, 20m antenna 3); the box starts on antenna 1, radio 1.
    static QByteArray bandFollowGroup(const QString &rig, bool lock)
    {
        return "[BandFollow]\nenabled=true\nlockWhileTransmitting=" + QByteArray(lock ? "true" : "false") +
               "\nrig1=" + rig.toUtf8() + "\nradio1_40m=2\nradio1_20m=3\n";
    }

    // The program in a scratch directory with its own INI, on the test's X server.
    bool startProgram(const QByteArray &bandFollow)
    {
        m_sim = std::make_unique<BoxSimProcess>(QStringList{"--model", "sw408k", "--antenna", "1", "--radio", "1"});
        if (!m_sim->start())
            return false;
        m_dir = std::make_unique<QTemporaryDir>();
        const QString exe = portableCopy(*m_dir, simulatorIni(*m_sim, "relayBoxId=0\n" + bandFollow));
        if (exe.isEmpty())
            return false;

        m_app = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        m_x.setUpChild(env, XServer::Leaks::Checked);
        m_app->setProcessEnvironment(env);
        m_app->setStandardOutputFile(QProcess::nullDevice());
        m_app->setStandardErrorFile(QProcess::nullDevice());
        m_app->start(exe, QStringList());
        if (!m_app->waitForStarted(10000))
            return false;
        m_window = m_x.visibleWindow(m_app->processId(), QStringLiteral("Vorlane"));
        return !m_window.isEmpty() && m_sim->waitForReceived(Poll, 20000, 3);
    }

    QString log() const
    {
        QFile f(m_dir->filePath(QStringLiteral("VorlaneRemoteControl0.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    int logCount(const QString &text) const { return log().count(text); }

    // What the program sent besides its polls.
    QStringList actions() const { return commandsIn(m_sim->received(), true); }

    // Lets the program poll the box `polls` more times (each poll takes over 100 ms, so the rig
    // client has read the rig several times meanwhile); false if the polling stopped.
    bool letItPoll(int polls = 15)
    {
        const int before = m_sim->received().count(Poll);
        return m_sim->waitForReceived(Poll, 30000, before + polls);
    }

    void press(const QString &key)
    {
        m_x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
        m_x.xdotool({QStringLiteral("key"), key});
    }

    // "rig <command>" to rigctld over the test's own connection, "box <control line>" to the simulator.
    bool transmit(const QByteArray &what)
    {
        if (what.startsWith("rig "))
            return m_rig.setNow(what.mid(4));
        return m_sim->sendControl(QString::fromLatin1(what.mid(4)));
    }

    // The rig on the box's selected radio is heard (its first frequency is the dummy's 145 MHz:
    // 2m, which the table leaves alone).
    bool rigHeard() const { return log().contains(QStringLiteral(" - CRigctldClient - Ligacao aberta [")); }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs Xvfb and xdotool (scripts/setup installs them)");
        if (!DummyRig::available())
            QSKIP("needs rigctld and rigctl (libhamlib-utils; scripts/setup installs it)");
        QVERIFY(m_x.start());
    }

    void init() { QVERIFY2(m_rig.start(), "rigctld did not come up on a free port"); }

    void cleanup()
    {
        if (m_app)
            stopProcess(*m_app, 10000);
        m_app.reset();
        m_sim.reset();
        m_rig.stop();
        // Keep the log of a failed test for a look.
        if (QTest::currentTestFailed() && m_dir) {
            m_dir->setAutoRemove(false);
            qWarning("program's files kept in %s", qPrintable(m_dir->path()));
        }
        m_dir.reset();
    }

    void switchesOncePerMappedBand()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList()); // 2m: no antenna in the table

        // Into 40m: antenna 2, exactly the bytes of an operator's press, and one log line.
        QVERIFY(m_rig.set({"F", "7074000"}));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QByteArray besidesPolls = m_sim->received();
        besidesPolls.replace(Poll, QByteArray());
        QCOMPARE(besidesPolls, QByteArray("K2\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("2"), 10000);
        QCOMPARE(logCount(QStringLiteral(" - CBandFollower - Radio 1 em 7074000 Hz (40m): antena 2")), 1);

        // Within the same band, and into a band without an antenna: nothing.
        QVERIFY(m_rig.set({"F", "7150000"}));
        QVERIFY(letItPoll());
        QVERIFY(m_rig.set({"F", "21074000"}));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList{"K2"});

        // Into 20m while the box already reports its antenna: nothing either.
        QVERIFY(m_sim->sendControl("set antenna 3"));
        QVERIFY(letItPoll(5));
        QVERIFY(m_rig.set({"F", "14074000"}));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList{"K2"});

        // Back to 40m: antenna 2 again, once.
        QVERIFY(m_rig.set({"F", "7030000"}));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000, 2));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), (QStringList{"K2", "K2"}));
        QCOMPARE(log().count(QStringLiteral(" - CBandFollower - Radio 1 em ")), 2);
    }

    void operatorPressStands()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(m_rig.set({"F", "7074000"}));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("2"), 10000);

        // The operator takes antenna 4 in 40m: it stays, also when the rig moves within the band.
        press(QStringLiteral("F4"));
        QVERIFY(m_sim->waitForReceived("K4\r\n", 20000));
        QVERIFY(letItPoll());
        QVERIFY(m_rig.set({"F", "7100000"}));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), (QStringList{"K2", "K4"}));
        QCOMPARE(m_sim->state().value("antenna"), QStringLiteral("4"));

        // The next band change is followed again.
        QVERIFY(m_rig.set({"F", "14074000"}));
        QVERIFY(m_sim->waitForReceived("K3\r\n", 20000));
        QCOMPARE(actions(), (QStringList{"K2", "K4", "K3"}));
    }

    void heldWhileTransmitting_data()
    {
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::newRow("rig PTT") << "rig T 1"
                                 << "rig T 0";
        QTest::newRow("box SEND") << "box set send 1"
                                  << "box set send 0";
    }

    void heldWhileTransmitting()
    {
        QFETCH(QString, on);
        QFETCH(QString, off);
        auto apply = [this](const QString &what) {
            const QStringList words = what.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("rig"))
                return m_rig.set(words.mid(1));
            return m_sim->sendControl(words.mid(1).join(QLatin1Char(' ')));
        };
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(letItPoll(5));

        QVERIFY(apply(on));
        QVERIFY(letItPoll(5));
        QVERIFY(m_rig.set({"F", "7074000"}));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(Held), 1, 20000);
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList());

        // Transmit ends: the switch follows once, for the band as it is then.
        QVERIFY(m_rig.set({"F", "14074000"}));
        QVERIFY(letItPoll(5));
        QCOMPARE(actions(), QStringList());
        QVERIFY(apply(off));
        QVERIFY(m_sim->waitForReceived("K3\r\n", 20000));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList{"K3"});
        QCOMPARE(logCount(QStringLiteral(" - CBandFollower - Radio 1 em 14074000 Hz (20m): antena 3 [")), 1);
    }

    // The race of a switch that falls due while a pass runs whose reply carries SEND: the box's
    // replies come 330 ms late, and the band changes right after the program asked. The switch
    // waits for that pass; the reply decoded before its bytes would go out says SEND, so it is
    // held, and goes out once SEND has gone.
    void switchBehindAPassThatReportsSendIsHeld()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(m_sim->sendControl(QStringLiteral("fault delay:330")));
        QVERIFY(letItPoll(3));

        // SEND goes on once a question has been answered without it (the simulator makes its reply when
        // the question arrives); the next one's reply carries SEND, and the band changes while it is
        // on its way.
        const int polls = m_sim->received().count(Poll);
        QVERIFY(m_sim->waitForReceived(Poll, 20000, polls + 1));
        QVERIFY(m_sim->sendControl(QStringLiteral("set send 1")));
        QVERIFY(m_sim->waitForReceived(Poll, 20000, polls + 2));
        QVERIFY(m_rig.setNow("F 7074000"));
        QVERIFY(letItPoll(5));
        QCOMPARE(actions(), QStringList());
        QCOMPARE(logCount(Held), 1);

        QVERIFY(m_sim->sendControl(QStringLiteral("fault none")));
        QVERIFY(m_sim->sendControl(QStringLiteral("set send 0")));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList{"K2"});
    }

    // The operator's antenna while a switch is held stands when transmit ends (the lock is off).
    void operatorPressDuringAHoldStands_data()
    {
        QTest::addColumn<QByteArray>("on");
        QTest::addColumn<QByteArray>("off");
        QTest::newRow("rig PTT") << QByteArray("rig T 1") << QByteArray("rig T 0");
        QTest::newRow("box SEND") << QByteArray("box set send 1") << QByteArray("box set send 0");
    }

    void operatorPressDuringAHoldStands()
    {
        QFETCH(QByteArray, on);
        QFETCH(QByteArray, off);
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(transmit(on));
        QVERIFY(letItPoll(5));
        QVERIFY(m_rig.setNow("F 7074000"));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(Held), 1, 20000);

        press(QStringLiteral("F4"));
        QVERIFY(m_sim->waitForReceived("K4\r\n", 20000));
        QVERIFY(letItPoll(5));
        QVERIFY(transmit(off));
        QVERIFY(letItPoll(15));
        QCOMPARE(actions(), QStringList{"K4"});
        QCOMPARE(m_sim->state().value("antenna"), QStringLiteral("4"));
        QCOMPARE(logCount(QStringLiteral(" - CBandFollower - Troca automatica para a antena 2 cancelada: o operador "
                                         "escolheu a antena 4")),
                 1);

        // The next band change is followed again.
        QVERIFY(m_rig.setNow("F 14074000"));
        QVERIFY(m_sim->waitForReceived("K3\r\n", 20000));
        QCOMPARE(actions(), (QStringList{"K4", "K3"}));
    }

    // The rig unkeys and keys again within the quiet time, round after round: the held switch never
    // goes out meanwhile, and does once the rig stays unkeyed.
    void rekeyingInsideTheQuietTimeSendsNothing()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(m_rig.setNow("T 1"));
        QVERIFY(letItPoll(5));
        QVERIFY(m_rig.setNow("F 7074000"));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(Held), 1, 20000);
        for (int round = 0; round < 8; ++round) {
            QVERIFY(m_rig.setNow("T 0"));
            QTest::qWait(CBandFollower::QuietMs / 2);
            QVERIFY(m_rig.setNow("T 1"));
            QVERIFY(letItPoll(3));
            QCOMPARE(actions(), QStringList());
        }
        QVERIFY(m_rig.setNow("T 0"));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList{"K2"});
    }

    // Just past the band's top edge and back: the same band, no band change, the operator's antenna
    // stands.
    void outOfTheBandAndBackSendsNothing()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(m_rig.setNow("F 7074000"));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("2"), 10000);
        press(QStringLiteral("F4"));
        QVERIFY(m_sim->waitForReceived("K4\r\n", 20000));
        QVERIFY(letItPoll(5));

        QVERIFY(m_rig.setNow("F 7300001"));
        QVERIFY(letItPoll());
        QVERIFY(m_rig.setNow("F 7299999"));
        QVERIFY(letItPoll());
        QCOMPARE(actions(), (QStringList{"K2", "K4"}));
        QCOMPARE(m_sim->state().value("antenna"), QStringLiteral("4"));
    }

    void lockRefusesPresses_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("on");
        QTest::newRow("lock, box SEND") << true << "set send 1";
        QTest::newRow("lock, rig PTT") << true << "T 1";
        QTest::newRow("no lock, box SEND") << false << "set send 1";
    }

    void lockRefusesPresses()
    {
        QFETCH(bool, lock);
        QFETCH(QString, on);
        const bool byRig = on.startsWith(QLatin1String("T "));
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), lock)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        QVERIFY(letItPoll(5));

        // The split is armed before transmitting (F12), then the radio transmits.
        press(QStringLiteral("F12"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(" - CDeviceSW408KControl::activateSplit()")), 10000);
        QVERIFY(byRig ? m_rig.set(on.split(QLatin1Char(' '))) : m_sim->sendControl(on));
        QVERIFY(letItPoll(5));

        // Antenna 5, radio 2, the armed split's antenna 3.
        press(QStringLiteral("F5"));
        press(QStringLiteral("F8"));
        press(QStringLiteral("F3"));
        if (!lock) {
            // As ever: the armed split goes out with the first antenna pressed, then radio 2, antenna 3.
            QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"KE", "K8", "K3"}), 20000);
            QCOMPARE(log().count(Refused), 0);
            return;
        }
        // One line for each press.
        QTRY_COMPARE_WITH_TIMEOUT(log().count(Refused), 3, 20000);
        QVERIFY(letItPoll());
        QCOMPARE(actions(), QStringList());
        QCOMPARE(log().count(Refused), 3);
        const QMap<QString, QString> box = m_sim->state();
        QCOMPARE(box.value("antenna"), QStringLiteral("1"));
        QCOMPARE(box.value("radio"), QStringLiteral("1"));
        QCOMPARE(box.value("split"), QStringLiteral("0"));

        // Transmit over: the split is still armed and the next press of antenna 3 sends it.
        QVERIFY(byRig ? m_rig.set({"T", "0"}) : m_sim->sendControl(QStringLiteral("set send 0")));
        QVERIFY(letItPoll(5));
        press(QStringLiteral("F3"));
        QVERIFY(m_sim->waitForReceived("KC\r\n", 20000));
        press(QStringLiteral("F8"));
        QVERIFY(m_sim->waitForReceived("K8\r\n", 20000));
        QCOMPARE(actions(), (QStringList{"KC", "K8"}));
        QCOMPARE(log().count(Refused), 3);
    }

    void rigKilledAndRestarted()
    {
        QVERIFY(startProgram(bandFollowGroup(m_rig.address(), false)));
        QTRY_VERIFY_WITH_TIMEOUT(rigHeard(), 20000);
        const quint16 port = m_rig.port();
        const QString loss = QStringLiteral(" - CRigctldClient - Ligacao perdida [%1]").arg(m_rig.address());

        m_rig.stop();
        QTRY_COMPARE_WITH_TIMEOUT(logCount(loss), 1, 20000);
        // The box's polling goes on as before, and the retries do not log again.
        QVERIFY(letItPoll(30));
        QCOMPARE(logCount(loss), 1);
        QCOMPARE(actions(), QStringList());

        QVERIFY(m_rig.start(port));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(" - CRigctldClient - Ligacao de volta [")), 20000);
        QVERIFY(m_rig.set({"F", "7074000"}));
        QVERIFY(m_sim->waitForReceived("K2\r\n", 20000));
        QCOMPARE(actions(), QStringList{"K2"});
    }

    void misbehavingRigLeavesTheBoxAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("never answers") << int(BadRig::Silent);
        QTest::newRow("garbage") << int(BadRig::Garbage);
        QTest::newRow("RPRT -1") << int(BadRig::Error);
    }

    void misbehavingRigLeavesTheBoxAlone()
    {
        QFETCH(int, mode);
        BadRig rig(static_cast<BadRig::Mode>(mode));
        QVERIFY(startProgram(bandFollowGroup(rig.address(), false)));
        const QString loss = QStringLiteral(" - CRigctldClient - Ligacao perdida [%1]").arg(rig.address());
        // Well over two of its retries: one loss line, the box polled throughout, nothing switched.
        QTRY_COMPARE_WITH_TIMEOUT(logCount(loss), 1, 20000);
        QVERIFY(letItPoll(40));
        QCOMPARE(logCount(loss), 1);
        QCOMPARE(actions(), QStringList());
        QCOMPARE(m_app->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestItBandFollow)
#include "tst_it_bandfollow.moc"
