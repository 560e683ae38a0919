// The generic controller's slots, reached through the signals of the switch panel, its digital
// display and its dial as in the program, against the simulated rotor box: what each one sends on
// the wire and what it changes in the map, the antennas and the panel.
#include <QtTest>

#include <QFile>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/devicerig.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
const char *const ToggleFirst = "CVorlaneRemoteControl::onToggleRotorButtonChange() - 1";
const char *const ToggleDone = "CVorlaneRemoteControl::onToggleRotorButtonChange() - FIM";
} // namespace

class TestControllerSlots : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toggleRotorButton_data();
    void toggleRotorButton();
    void toggleRotorButtonDuringAQueryWaitsForIt();
    void txButtonSendsItsToggle_data();
    void txButtonSendsItsToggle();
    void rotationStartedMakesTheInputsBusy();
    void rotationTargetChangingShowsTheChoice();
    void rotationTargetChangedTurnsTheCurrentAntenna_data();
    void rotationTargetChangedTurnsTheCurrentAntenna();
    void rotationTargetChangedWithoutMapDoesNothing();

private:
    // The generic controller with map and panel: antenna 1 on rotor 0, antenna 2 on rotor 0 too,
    // antenna 3 on rotor 1, antenna 4 fixed. The position of the antenna on rotor 1 (3) differs
    // from the rotor's number (1), which is what the rotor button's map update shows.
    bool start(const QStringList &arguments, bool withMap = true);

    BoxSimProcess *m_sim = nullptr;
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneAzimuthalWidget *m_map = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestControllerSlots::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestControllerSlots::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    delete m_map;
    m_map = nullptr;
    QFile::remove(CSettingsRecord::filePath());
}

bool TestControllerSlots::start(const QStringList &arguments, bool withMap)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "generic"} + arguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    CSettingsRecord config;
    config.rotorIds[0] = 0;
    config.rotorIds[1] = 0;
    config.rotorIds[2] = 1;
    config.rotorIds[3] = -1;
    m_controller = new CVorlaneRemoteControl(config);
    if (withMap) {
        m_map = new CVorlaneAzimuthalWidget();
        m_map->setController(m_controller);
        m_controller->setAzimuthalWiget(m_map);
    }
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    // The timer never falls due: nothing but the slots talks to the box after the sweep.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    if (!m_controller->open(m_sim->portName()))
        return false;
    m_sim->clearReceived();
    return true;
}

void TestControllerSlots::toggleRotorButton_data()
{
    QTest::addColumn<QStringList>("controls"); // box state before the press
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("logLine"); // between the "1" and the "FIM" line, empty for none
    QTest::addColumn<QString>("rotorAfter");
    QTest::addColumn<int>("currentAntenna"); // list position on the map afterwards, -1: unchanged

    QTest::newRow("rotor already active")
        << QStringList{"set rotor 0"} << 0 << QStringList{"K0"}
        << "CVorlaneRemoteControl::onToggleRotorButtonChange() - Este rotor [0] ja esta ativo"
        << "0" << -1;
    // The map goes to the antenna at list position 1, not to the antenna on rotor 1 (position 2).
    QTest::newRow("other rotor selected") << QStringList{"set rotor 0"} << 1 << QStringList{"K0", "K9", "K0"} << ""
                                          << "1" << 1;
    QTest::newRow("back to rotor 0") << QStringList{"set rotor 1"} << 0 << QStringList{"K0", "K9", "K0"} << ""
                                     << "0" << 0;
    // A box that reports no rotor after the toggle gets the toggle undone.
    QTest::newRow("no rotor after the toggle: undone")
        << QStringList{"set rotor 0", "set status 0x01 0x00"} << 1 << QStringList{"K0", "K9", "K0", "K9"}
        << "CVorlaneRemoteControl::onToggleRotorButtonChange() - Nao foi possivel selecionar rotor"
        << "0" << -1;
    QTest::newRow("silent box: nothing more")
        << QStringList{"set rotor 0", "fault silent"} << 1 << QStringList{"K0"} << ""
        << "0" << -1;
}

void TestControllerSlots::toggleRotorButton()
{
    QFETCH(QStringList, controls);
    QFETCH(int, index);
    QFETCH(QStringList, commands);
    QFETCH(QString, logLine);
    QFETCH(QString, rotorAfter);
    QFETCH(int, currentAntenna);

    QVERIFY(start({"--rotor", "0"}));
    for (const QString &control : controls)
        QVERIFY(m_sim->sendControl(control));
    // A current antenna none of the rows picks, so that a change shows.
    CVorlaneAntenna *before = m_controller->antennas().at(3);
    m_map->setCurrentAntenna(before);
    m_sim->clearReceived();
    LogCapture log;

    emit m_panel->onToggleRotorButtonChange(index);

    QCOMPARE(commandsIn(m_sim->received()), commands);
    QCOMPARE(m_sim->state().value("rotor"), rotorAfter);
    QCOMPARE(m_map->currentAntenna(), currentAntenna < 0 ? before : m_controller->antennas().at(currentAntenna));
    QCOMPARE(log.count(ToggleFirst), 1);
    QCOMPARE(log.count(ToggleDone), 1);
    if (!logLine.isEmpty())
        QCOMPARE(log.count(logLine), 1);
}

void TestControllerSlots::toggleRotorButtonDuringAQueryWaitsForIt()
{
    QVERIFY(start({"--rotor", "0"}));
    QVERIFY(m_sim->sendControl("set rotor 0"));
    m_sim->clearReceived();
    LogCapture log;

    // Clicked while the query below waits for its reply: the click's own status read, inside that
    // wait, would take the running query's reply.
    QTimer::singleShot(0, m_panel, [this]() { emit m_panel->onToggleRotorButtonChange(1); });
    const CDeviceStatus status = m_controller->getStatus();

    QVERIFY(status.valid);
    QVERIFY(status.rotorSelected[0]);
    QCOMPARE(commandsIn(m_sim->received()), (QStringList{"K0", "K0", "K9", "K0"}));
    QCOMPARE(m_sim->state().value("rotor"), QStringLiteral("1"));
    QCOMPARE(log.count(ToggleDone), 1);
}

void TestControllerSlots::txButtonSendsItsToggle_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("txAfter");
    QTest::newRow("TX 1") << 0 << QByteArray("K5\r\n") << "1";
    QTest::newRow("TX 4") << 3 << QByteArray("K8\r\n") << "4";
}

void TestControllerSlots::txButtonSendsItsToggle()
{
    QFETCH(int, index);
    QFETCH(QByteArray, wire);
    QFETCH(QString, txAfter);
    QVERIFY(start({}));
    emit m_panel->onAtennaTXButtonChange(index);
    QVERIFY(m_sim->waitForReceived(wire));
    QCOMPARE(m_sim->received(), wire);
    QCOMPARE(m_sim->state().value("tx"), txAfter);
}

void TestControllerSlots::rotationStartedMakesTheInputsBusy()
{
    QVERIFY(start({}));
    emit m_panel->dial()->onRotationStarted();
    QVERIFY(m_panel->dial()->isBusy());
    QVERIFY(m_panel->digitalDisplay()->isBusy());
    QTest::qWait(100);
    QCOMPARE(m_sim->received(), QByteArray());
}

void TestControllerSlots::rotationTargetChangingShowsTheChoice()
{
    QVERIFY(start({"--heading0", "10"}));
    CVorlaneAntenna *antenna = m_controller->antennas().at(0);
    m_map->setCurrentAntenna(antenna);
    m_sim->clearReceived();
    // The operator turns the dial: the dial, the display and the antenna's target follow, even
    // while they are busy; nothing goes to the box yet. (The panel's display also feeds the map,
    // which selects the rotor itself; the dial reaches the controller alone.)
    emit m_panel->dial()->onRotationStarted();
    emit m_panel->dial()->onRotationChanging(275);
    QCOMPARE(antenna->target(), 275.0);
    QCOMPARE(m_panel->digitalDisplay()->rotation(), 275);
    QCOMPARE(m_panel->dial()->rotation(), 275);
    QCOMPARE(antenna->angle(), 10.0);
    QTest::qWait(100);
    QCOMPARE(m_sim->received(), QByteArray());
}

void TestControllerSlots::rotationTargetChangedTurnsTheCurrentAntenna_data()
{
    QTest::addColumn<int>("antenna");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<double>("angleAfter");
    // Antenna 1 on rotor 0, which is selected: a status read, then the turn.
    QTest::newRow("rotor selected") << 0 << QStringList{"K0", "M120"} << 10.0;
    // Antenna 3 on rotor 1: selected first with K9, confirmed, then turned.
    QTest::newRow("other rotor") << 2 << QStringList{"K0", "K9", "K0", "M120"} << 0.0;
    // A fixed antenna takes the heading at once and the box hears nothing.
    QTest::newRow("fixed antenna") << 3 << QStringList{} << 120.0;
}

void TestControllerSlots::rotationTargetChangedTurnsTheCurrentAntenna()
{
    QFETCH(int, antenna);
    QFETCH(QStringList, commands);
    QFETCH(double, angleAfter);
    QVERIFY(start({"--rotor", "0", "--heading0", "10"}));
    CVorlaneAntenna *current = m_controller->antennas().at(antenna);
    m_map->setCurrentAntenna(current);
    if (!current->hasRotor())
        current->setAngle(0.0);
    m_sim->clearReceived();
    QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);

    emit m_panel->dial()->onRotationStarted();
    emit m_panel->dial()->onRotationChanged(120);

    QVERIFY(!m_panel->dial()->isBusy());
    QVERIFY(!m_panel->digitalDisplay()->isBusy());
    QCOMPARE(m_panel->dial()->rotation(), 120);
    QCOMPARE(m_panel->digitalDisplay()->rotation(), 120);
    QCOMPARE(current->target(), 120.0);
    QCOMPARE(current->angle(), angleAfter);
    if (!commands.isEmpty())
        QVERIFY(m_sim->waitForReceived("M120\r\r\n\r\n"));
    else
        QTest::qWait(100);
    QCOMPARE(commandsIn(m_sim->received()), commands);
    QCOMPARE(started.size(), commands.isEmpty() ? 0 : 1);
}

void TestControllerSlots::rotationTargetChangedWithoutMapDoesNothing()
{
    QVERIFY(start({}, false));
    m_panel->dial()->setBusy(true);
    m_panel->dial()->setRotation(40, true);
    emit m_panel->digitalDisplay()->onRotationChanged(120);
    QVERIFY(m_panel->dial()->isBusy());
    QCOMPARE(m_panel->dial()->rotation(), 40);
    QTest::qWait(100);
    QCOMPARE(m_sim->received(), QByteArray());
}

QTEST_MAIN(TestControllerSlots)
#include "tst_it_cvorlaneremotecontrol_slots.moc"
