// The generic two-rotor controller watching the simulated rotor box: the initial sweep,
// heading smoothing, the end of a movement and rotor selection, with the real map attached.
#include <QtTest>

#include <QFile>

#include <cmath>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "tools/boxsim/boxsimprocess.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

// One poll interval of 1500 ms divided by 88, about 17.05. It converts between degrees per pass
// and the map's animation step: 10 degrees in one pass is a step of 10 / 17.05 = 0.59, and a step
// of 1.0 carries the heading 17.05 degrees on. It holds only while the controller's interval is
// 1500, which openController() restores after opening.
const double TicksPerPoll = 1500 / 88.0;
} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init() and cleanup() around every row. Each row therefore builds its own
// simulator, controller, map and panel, and nothing carries over.
class TestRotorMonitoring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialSweepOfTwoAntennasOnOneRotor();
    void timerPassHeadings_data();
    void timerPassHeadings();
    void movementRunsToRotationDone();
    void setCurrentRotor_data();
    void setCurrentRotor();
    void fixedAntennaTurnsAtOnce();

private:
    // The generic controller with the map and the panel attached (the panel's heading display is
    // what makes a pass ask the box for the heading): antenna 1 on rotor 0, antenna 2 on the given
    // rotor, the others fixed.
    void buildController(int secondAntennaRotor);
    // buildController(0), then the link, with the timer started at a period that never falls due:
    // every timer pass is one the test calls itself; the passes still reckon with 1500 ms.
    bool openController(BoxSimProcess &sim);

    // Raw pointers owned by the test object: buildController() creates all three together and
    // cleanup() deletes them. They stay null when a test stops before buildController().
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneAzimuthalWidget *m_map = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestRotorMonitoring::init()
{
    // Settings left behind by a run that never reached cleanup() would otherwise still be there
    // for this test.
    QFile::remove(CSettingsRecord::filePath());
}

void TestRotorMonitoring::cleanup()
{
    // Also runs after a failed check, so the controller may not exist yet. The simulator is a
    // local of the test function and is already destroyed at this point.
    if (m_controller) {
        // The list has to be fetched while the controller still exists. The antennas are deleted
        // last, after the controller, map and panel that work with them.
        const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
        delete m_controller;
        delete m_map;
        delete m_panel;
        qDeleteAll(antennas);
    }
    // Without the reset, a following row whose simulator fails to start would delete the same
    // objects again.
    m_controller = nullptr;
    m_map = nullptr;
    m_panel = nullptr;
    QFile::remove(CSettingsRecord::filePath());
}

void TestRotorMonitoring::buildController(int secondAntennaRotor)
{
    CSettingsRecord config;
    config.rotorIds[0] = 0;
    config.rotorIds[1] = secondAntennaRotor;
    config.rotorIds[2] = -1;
    config.rotorIds[3] = -1;
    m_controller = new CVorlaneRemoteControl(config);
    m_map = new CVorlaneAzimuthalWidget();
    // The link is made in both directions: the map gets the controller, and the controller gets
    // the map.
    m_map->setController(m_controller);
    m_controller->setAzimuthalWiget(m_map);
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
}

bool TestRotorMonitoring::openController(BoxSimProcess &sim)
{
    // On this early return m_controller is still null, so callers must stop at once, which their
    // QVERIFY2 does.
    if (!sim.start())
        return false;
    buildController(0);
    // Must come before open(), which starts the timer. 24 hours is 86,400,000 ms, which still fits
    // an int.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    const bool opened = m_controller->open(sim.portName());
    m_controller->setMonitoringInterval(1500);
    return opened;
}

void TestRotorMonitoring::initialSweepOfTwoAntennasOnOneRotor()
{
    // The two rotors get different headings so that a reading taken from the wrong one shows: both
    // antennas sit on rotor 0 and must end at 45, not 200.
    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "45", "--heading1", "200"});
    // Created before the controller is opened, because the lines checked below are written during
    // open().
    LogCapture log;
    QVERIFY2(openController(sim), qPrintable(sim.errorString()));

    // K9 switches the rotor and the K0 after it asks for the status again. The two switches go to
    // the other rotor and back, and the last C is the extra reading of antenna 1.
    QCOMPARE(commandsIn(sim.received()), (QStringList{"K0", "K0", "C", "C", "K9", "K0", "K9", "K0", "C"}));
    QCOMPARE(log.count("x3"), 1);
    QCOMPARE(log.count("---------------------------------------------------------------------------------"), 2);

    // The two readings of rotor 0 lie at least the 500 ms pause apart.
    QList<qint64> headingQueries;
    for (const BoxSimProcess::Chunk &chunk : sim.receivedChunks()) {
        if (chunk.bytes.contains("C\r\n"))
            headingQueries << chunk.ms;
    }
    // Guards the at(0) and at(1) below; QCOMPARE leaves the function if fewer readings arrived.
    QCOMPARE(headingQueries.size(), 3);
    // 450 instead of 500 allows 50 ms of jitter in the arrival times.
    QVERIFY2(headingQueries.at(1) - headingQueries.at(0) >= 450,
             qPrintable(QString::number(headingQueries.at(1) - headingQueries.at(0))));

    const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
    for (int i : {0, 1}) {
        QCOMPARE(antennas.at(i)->angle(), 45.0);
        QCOMPARE(antennas.at(i)->target(), -1.0);
        QVERIFY(antennas.at(i)->isEnabled());
    }
    // Antenna 1 was read once more for "x3" and its target cleared a second time.
    QCOMPARE(antennas.at(0)->lastTarget(), -1.0);
    // The values fit a clear that moves the old target into lastTarget: one clear leaves the
    // initial 0, a second one leaves the -1 of the first.
    QCOMPARE(antennas.at(1)->lastTarget(), 0.0);
    QVERIFY(!antennas.at(2)->isEnabled());
    QCOMPARE(m_map->currentAntenna(), antennas.at(0));
    QCOMPARE(sim.state().value("rotor"), QString("0")); // back on the first rotor
}

void TestRotorMonitoring::timerPassHeadings_data()
{
    // The first five columns are the state set up before the pass; the other seven are what the
    // pass must leave behind.
    QTest::addColumn<double>("shown");
    QTest::addColumn<bool>("wasRotating");
    QTest::addColumn<double>("previousStep");
    QTest::addColumn<bool>("boxRotating");
    QTest::addColumn<int>("reading");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("lastTarget");
    QTest::addColumn<int>("done");
    QTest::addColumn<bool>("jump");
    QTest::addColumn<bool>("finished");

    // The reading equals the shown heading, so only the rotating flag changes.
    QTest::newRow("first rotating pass") << 100.0 << false << 0.0 << true << 100 << 100.0 << true << 100.0 << 100.0 << 0
                                         << false << false;
    // 10 degrees in one pass is a step of 0.59, close to the previous 0.5, so the reading is taken
    // as it is.
    QTest::newRow("smooth step") << 100.0 << true << 0.5 << true << 110 << 110.0 << true << 100.0 << 100.0 << 0 << false
                                 << false;
    // 80 degrees would be a step of 4.69 against the previous 1.0. The reading is not shown; the
    // heading moves on by the previous step instead, 100 + 1.0 * 17.05 = 117.05.
    QTest::newRow("jump is extrapolated")
        << 100.0 << true << 1.0 << true << 180 << 100.0 + TicksPerPoll << true << 100.0 << 100.0 << 0 << true << false;
    // The box has stopped while the antenna still counts as rotating: the reading becomes the
    // angle, onRotationDone is emitted once, and lastTarget holds the final 112 rather than the
    // 100 set by the test.
    QTest::newRow("movement ends") << 110.0 << true << 0.5 << false << 112 << 112.0 << false << -1.0 << 112.0 << 1
                                   << false << true;
    // Here the shown angle stays at 90 for this pass. The reading becomes the target instead, and
    // onRotationDone is not emitted because no rotation was under way.
    QTest::newRow("stopped rotor turned by hand")
        << 90.0 << false << 0.0 << false << 120 << 90.0 << false << 120.0 << 120.0 << 0 << false << true;
    // With nothing new to show the pass leaves the target of 100 alone, although it differs from
    // the heading.
    QTest::newRow("stopped, same heading")
        << 120.0 << false << 0.0 << false << 120 << 120.0 << false << 100.0 << 100.0 << 0 << false << false;
}

void TestRotorMonitoring::timerPassHeadings()
{
    QFETCH(double, shown);
    QFETCH(bool, wasRotating);
    QFETCH(double, previousStep);
    QFETCH(bool, boxRotating);
    QFETCH(int, reading);
    QFETCH(double, angle);
    QFETCH(bool, rotating);
    QFETCH(double, target);
    QFETCH(double, lastTarget);
    QFETCH(int, done);
    QFETCH(bool, jump);
    QFETCH(bool, finished);

    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "100"});
    QVERIFY2(openController(sim), qPrintable(sim.errorString()));
    CVorlaneAntenna *antenna = m_controller->antennas().at(0);
    CVorlaneAntenna *sameRotor = m_controller->antennas().at(1);
    // The state is set only after opening, because the initial sweep sets angles and clears
    // targets itself.
    antenna->setTarget(100.0);
    antenna->setAngle(shown);
    antenna->setRotating(wasRotating);
    sameRotor->setAngle(reading); // in step with the box, so only the first antenna has news
    // The previous step is kept in the map, not in the antenna; the pass measures the new step
    // against it.
    m_map->setAnimationStep(previousStep);
    QSignalSpy doneSpy(antenna, &CVorlaneAntenna::onRotationDone);

    // The box reports rotor 0 selected (and turning or not) and the reading.
    QVERIFY(sim.sendControl(QStringLiteral("heading 0 %1").arg(reading)));
    // The two status values differ only in bit 0x80, which marks the rotor as turning.
    QVERIFY(sim.sendControl(boxRotating ? "set status 0x01 0xC0" : "set status 0x01 0x40"));
    sim.clearReceived();

    LogCapture log;
    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    // One status and one heading query: the second antenna on the rotor reads the cache.
    const QStringList commands = commandsIn(sim.received());
    QCOMPARE(commands, (QStringList{"K0", "C"}));

    // The extrapolated angle is a computed fraction, so a tiny rounding difference is accepted.
    QVERIFY2(std::fabs(antenna->angle() - angle) < 1e-9, qPrintable(QString::number(antenna->angle(), 'f', 6)));
    QCOMPARE(antenna->isRotating(), rotating);
    QCOMPARE(antenna->target(), target);
    QCOMPARE(antenna->lastTarget(), lastTarget);
    QCOMPARE(doneSpy.count(), done);
    QCOMPARE(log.countStartingWith("................. Jump "), jump ? 1 : 0);
    if (jump) {
        // For the jump row this is "Jump 4.69 interval 17.05": the rejected step, then the ticks
        // per poll.
        QCOMPARE(log.count(QStringLiteral("................. Jump %1 interval %2")
                               .arg((reading - shown) / TicksPerPoll, 0, 'f', 2)
                               .arg(TicksPerPoll, 0, 'f', 2)),
                 1);
        QCOMPARE(log.count(".................................."), 2);
        // The pass ended at once: the second antenna of the rotor was not looked at.
        QVERIFY(!sameRotor->isRotating());
    } else if (boxRotating) {
        QVERIFY(sameRotor->isRotating());
    }
    if (finished) {
        // The last field is the heading shown before the pass, not the updated one: when the
        // movement ends the line has tgt[112.00] and a[110.00].
        QCOMPARE(log.count(QStringLiteral("................. finalizando tgt[%1]ani[%2]a[%3]")
                               .arg(double(reading), 0, 'f', 2)
                               .arg(antenna->displayAngle(), 0, 'f', 2)
                               .arg(shown, 0, 'f', 2)),
                 1);
    } else {
        QCOMPARE(log.countStartingWith("................. finalizando"), 0);
    }
}

void TestRotorMonitoring::movementRunsToRotationDone()
{
    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "45", "--speed", "12"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The second antenna goes on rotor 1, so rotor 0 belongs to the moving antenna alone.
    buildController(1);
    QVERIFY(m_controller->open(sim.portName())); // the real 1500 ms timer from here on

    CVorlaneAntenna *antenna = m_controller->antennas().at(0);
    QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);
    QSignalSpy done(antenna, &CVorlaneAntenna::onRotationDone);
    sim.clearReceived();
    antenna->setTarget(90.0);
    m_controller->turnAntennaFromCurrentToTarget(antenna);
    // Checked without waiting: the signal has to be emitted before the turn call returns.
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toDouble(), 90.0);
    QVERIFY(sim.waitForReceived("M090\r\r\n\r\n"));

    // The flag is set by a timer pass that sees the box turning, not by the turn command, so the
    // test must wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(antenna->isRotating(), 15000);
    QCOMPARE(done.count(), 0);
    // wait() only notices a signal emitted after it is called; the zero count just above makes
    // sure it was not missed.
    QVERIFY(done.wait(30000));
    QCOMPARE(done.count(), 1);
    QVERIFY(!antenna->isRotating());
    QCOMPARE(antenna->angle(), 90.0);
    QCOMPARE(antenna->target(), -1.0);
    QCOMPARE(antenna->lastTarget(), 90.0);
    QVERIFY(m_controller->isLinkOk());
}

void TestRotorMonitoring::setCurrentRotor_data()
{
    QTest::addColumn<QStringList>("simulatorArguments");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("rotor");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("logLine");

    // An empty status means no control command is sent to the simulator, and an empty logLine
    // means the call must log nothing.
    QTest::newRow("already current") << QStringList{"--rotor", "0"} << QString() << 0 << true << QStringList{"K0"}
                                     << "CVorlaneRemoteControl::setCurrentRotor() - Ja era o rotor corrente...";
    // The first K0 finds the other rotor selected, K9 switches, and the second K0 reads the status
    // again.
    QTest::newRow("switches with K9") << QStringList{"--rotor", "1"} << QString() << 0 << true
                                      << QStringList{"K0", "K9", "K0"}
                                      << "CVorlaneRemoteControl::setCurrentRotor() - vai trocar rotor";
    // No K9 may follow the status query, since the rotor in use is still turning.
    QTest::newRow("refuses while the other turns")
        << QStringList{"--rotor", "1"} << "set status 0x00 0xA0" << 0 << false << QStringList{"K0"}
        << "CVorlaneRemoteControl::setCurrentRotor() - Ha um outro rotor em uso girando";
    QTest::newRow("silent box") << QStringList{"--rotor", "1"} << "fault silent" << 0 << false << QStringList{"K0"}
                                << "CVorlaneRemoteControl::setCurrentRotor() - error ao tenter rotor corrente...";
    // An unknown rotor is refused before the link is used, so not even a status query goes out.
    QTest::newRow("no such rotor") << QStringList{"--rotor", "0"} << QString() << 2 << false << QStringList{}
                                   << QString();
}

void TestRotorMonitoring::setCurrentRotor()
{
    QFETCH(QStringList, simulatorArguments);
    QFETCH(QString, status);
    QFETCH(int, rotor);
    QFETCH(bool, result);
    QFETCH(QStringList, commands);
    QFETCH(QString, logLine);

    BoxSimProcess sim(QStringList{"--model", "generic"} + simulatorArguments);
    QVERIFY2(openController(sim), qPrintable(sim.errorString()));
    // The waits below run the event loop, and a timer pass there would add its own commands to the
    // list.
    m_controller->stopMonitoring();
    if (!status.isEmpty())
        QVERIFY(sim.sendControl(status));
    sim.clearReceived();

    LogCapture log;
    QCOMPARE(m_controller->setCurrentRotor(rotor), result);
    // Gives late bytes time to arrive, so that a surplus command would be noticed.
    QTest::qWait(100);
    QCOMPARE(commandsIn(sim.received()), commands);
    if (logLine.isEmpty())
        QVERIFY(log.lines().isEmpty());
    else
        QCOMPARE(log.count(logLine), 1);

    if (QTest::currentDataTag() == QLatin1String("refuses while the other turns")) {
        // Turning an antenna of rotor 0 now only reports that the rotor does not answer.
        CVorlaneAntenna *antenna = m_controller->antennas().at(0);
        QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);
        sim.clearReceived();
        log.clear();
        antenna->setTarget(200.0);
        m_controller->turnAntennaFromCurrentToTarget(antenna);
        QCOMPARE(log.count("CVorlaneRemoteControl::turnAntennaFromCurrentToTarget() - Rotor 0 nao responde"), 1);
        QCOMPARE(started.count(), 0);
        QTest::qWait(100);
        // Only the status query went out; no movement command reached the box.
        QCOMPARE(commandsIn(sim.received()), QStringList{"K0"});
    }
}

void TestRotorMonitoring::fixedAntennaTurnsAtOnce()
{
    BoxSimProcess sim({"--model", "generic"});
    QVERIFY2(openController(sim), qPrintable(sim.errorString()));
    m_controller->stopMonitoring();
    sim.clearReceived();
    LogCapture log;
    // Index 2 has rotor id -1, so there is no movement to follow: the new angle must be in place
    // as soon as the call returns.
    CVorlaneAntenna *fixed = m_controller->antennas().at(2);
    fixed->setTarget(75.0);
    m_controller->turnAntennaFromCurrentToTarget(fixed);
    QCOMPARE(fixed->angle(), 75.0);
    // Compares the whole log, so any additional line fails the test.
    QCOMPARE(log.lines(),
             QStringList{"CVorlaneRemoteControl::turnAntennaFromCurrentToTarget() - antena mudou para 75.00"});
    QTest::qWait(100);
    QVERIFY(sim.received().isEmpty());
}

QTEST_MAIN(TestRotorMonitoring)
#include "tst_it_cvorlaneremotecontrol_rotors.moc"
