// The switch with two rotors: rotor change by antenna, heading displays, panel sizes.
#include <QtTest>

#include <QFile>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicert517mcontrol.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

// Drives a real controller and panel against a simulated box in its own process, then compares the
// command lines the box received with the controller's state and the widgets. Most tests go
// through start(), which builds simulator, controller and panel and opens the port; cleanup()
// takes all three down again. Opening the port already produces traffic, so a test that counts
// commands calls clearReceived() first. Monitoring passes happen only where a test calls
// monitore(). Two tests need no box and build the controller by themselves.
class TestRT517MWithBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startKeepsTheOperatorsAntenna_data();
    void startKeepsTheOperatorsAntenna();
    void toggleRotorSwitchesToAnAntennaOfTheOtherRotor_data();
    void toggleRotorSwitchesToAnAntennaOfTheOtherRotor();
    void rotorSelectionNeverSendsK9();
    void finishRotationSetsTheTargetQuietly();
    void healthyPassShowsTheSwitchState();
    void passShowsTheHeadingOfTheSelectedRotor_data();
    void passShowsTheHeadingOfTheSelectedRotor();
    void displayWheelTurnsItsRotor();
    void interfaceModeSizes_data();
    void interfaceModeSizes();

private:
    // Antennas 1 and 2 on rotor 0, 3 and 4 on rotor 1, 5 and 6 fixed unless given.
    bool start(const QStringList &arguments, QList<int> rotors = {0, 0, 1, 1, -1, -1});

    // These stay null until a test creates them, and cleanup() hands them to destroyDeviceRig() as
    // they are. A test without a box leaves m_sim null.
    BoxSimProcess *m_sim = nullptr;
    CDeviceRT517MControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

// Qt Test calls this before each test function and, with a data table, before each row, so no row
// starts from settings that an earlier one left on disk.
void TestRT517MWithBox::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

// Runs even after a failed check, because the QVERIFY and QCOMPARE macros simply return from the
// test function. That is why the objects are members and not locals of the tests.
void TestRT517MWithBox::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

// The timer never falls due: every pass is made by the test.
bool TestRT517MWithBox::start(const QStringList &arguments, QList<int> rotors)
{
    // The simulator has to run first, since open() needs its port name. On a false return the
    // objects made so far stay in the members for cleanup().
    m_sim = new BoxSimProcess(arguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    CSettingsRecord config;
    // Index i stands for antenna i + 1, and -1 means no rotor: the default list gives rotorIds[2]
    // = 1, which puts antenna 3 on rotor 1. The record must be filled before the controller is
    // built from it.
    for (int i = 0; i < rotors.size(); ++i)
        config.rotorIds[i] = rotors.at(i);
    m_controller = new CDeviceRT517MControl(config);
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    // One day in milliseconds, 86,400,000, which still fits a 32-bit int.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    return m_controller->open(m_sim->portName());
}

void TestRT517MWithBox::startKeepsTheOperatorsAntenna_data()
{
    QTest::addColumn<int>("antenna");
    QTest::addColumn<QStringList>("commandsAfterSweep");
    // One heading per antenna, starting with antenna 1. In the last row antenna 3 shows 200 while
    // antenna 4, on the same rotor, is still at 0.
    QTest::addColumn<QList<double>>("headings");
    // The sweep reads rotor 0 through antenna 1 and rotor 1 through antenna 3; an operator on any
    // other antenna gets it back with one switch command at the end.
    const QList<double> both{100, 100, 200, 200};
    QTest::newRow("antenna 1, first of rotor 0") << 1 << QStringList{"K0"} << both;
    QTest::newRow("antenna 2, second of rotor 0") << 2 << QStringList{"K0", "K2"} << both;
    QTest::newRow("antenna 3, first of rotor 1") << 3 << QStringList{"K0"} << both;
    QTest::newRow("antenna 4, second of rotor 1") << 4 << QStringList{"K0", "K4"} << both;
    // No rotor selected at first: rotor 0 is reached by the first switch, rotor 1 only read back
    // through its first antenna.
    QTest::newRow("antenna 5, fixed") << 5 << QStringList{"K0", "K5"} << QList<double>{100, 100, 200, 0};
}

// Starting the program reads both rotors' headings and leaves the box on the operator's antenna.
void TestRT517MWithBox::startKeepsTheOperatorsAntenna()
{
    QFETCH(int, antenna);
    QFETCH(QStringList, commandsAfterSweep);
    QFETCH(QList<double>, headings);
    QVERIFY(
        start({"--model", "rt517m", "--antenna", QString::number(antenna), "--heading0", "100", "--heading1", "200"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QString::number(antenna), 5000);
    const QStringList commands = commandLines(m_sim->received());
    // "C" must match a whole line, so this finds the last heading query of the sweep. For antenna
    // 2 the lines behind it are K0 and K2. The check below rejects -1, no query at all, and 0, a
    // query with no command before it.
    const int sweepEnd = commands.lastIndexOf(QStringLiteral("C"));
    QVERIFY(sweepEnd > 0);
    QCOMPARE(commands.mid(sweepEnd + 1), commandsAfterSweep);
    // Both rotors were read: the antennas of rotor 0 show its heading, those of rotor 1 theirs.
    const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
    for (int i = 0; i < headings.size(); ++i)
        QCOMPARE(antennas.at(i)->angle(), headings.at(i));
}

void TestRT517MWithBox::toggleRotorSwitchesToAnAntennaOfTheOtherRotor_data()
{
    QTest::addColumn<QString>("statusBytes");
    QTest::addColumn<QList<int>>("rotors");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("commands");
    const QList<int> both{0, 0, 1, 1, -1, -1};
    // K0 reads the status, then one command selects the first antenna of the wanted rotor. From
    // rotor 0 that is antenna 3, so K3; from rotor 1, or with none selected, it is antenna 1, so
    // K1.
    QTest::newRow("rotor 0 selected") << "0x01 0x40" << both << true << QStringList{"K0", "K3"};
    QTest::newRow("rotor 1 selected") << "0x04 0x20" << both << true << QStringList{"K0", "K1"};
    QTest::newRow("no rotor selected") << "0x10 0x00" << both << true << QStringList{"K0", "K1"};
    // With antennas 3 and 4 set to -1 nothing leads to rotor 1: the toggle returns false after the
    // status read and sends no switch command.
    QTest::newRow("other rotor has no antenna")
        << "0x01 0x40" << QList<int>{0, 0, -1, -1, -1, -1} << false << QStringList{"K0"};
}

void TestRT517MWithBox::toggleRotorSwitchesToAnAntennaOfTheOtherRotor()
{
    QFETCH(QString, statusBytes);
    QFETCH(QList<int>, rotors);
    QFETCH(bool, result);
    QFETCH(QStringList, commands);
    QVERIFY(start({"--model", "sw408k"}, rotors));
    QVERIFY(m_sim->sendControl("set status " + statusBytes));
    // Drops what start() caused to be sent, so that the comparison below sees only the toggle.
    m_sim->clearReceived();
    QCOMPARE(m_controller->toggleRotor(), result);
    // The box runs in another process and may record a command after the call has returned, so
    // wait for the last one expected. A refused toggle has no such command; the pause gives an
    // unwanted one time to show up.
    if (result)
        QVERIFY(m_sim->waitForReceived(commands.last().toLatin1() + "\r\n"));
    else
        QTest::qWait(200);
    QCOMPARE(commandLines(m_sim->received()), commands);
}

void TestRT517MWithBox::rotorSelectionNeverSendsK9()
{
    QVERIFY(start({"--model", "sw408k"}));
    QVERIFY(m_sim->sendControl("set status 0x01 0x40"));
    m_sim->clearReceived();
    // The simulated status stays on rotor 0, so the confirmation fails; what matters is the
    // command that was used to switch and the lines that tell of it.
    LogCapture log;
    QVERIFY(!m_controller->setCurrentRotor(1));
    QVERIFY(m_sim->waitForReceived("K3\r\n"));
    // Status, the first antenna of rotor 1, the confirmation.
    QCOMPARE(commandLines(m_sim->received()), (QStringList{"K0", "K3", "K0"}));
    // Changing the rotor must leave the selected radio alone.
    QCOMPARE(m_sim->state().value("radio"), QStringLiteral("1"));
    const QString hashes(44, QLatin1Char('#'));
    const QStringList change{"CVorlaneRemoteControl::setCurrentRotor() - vai trocar rotor", hashes, "Comando K3",
                             hashes, hashes};
    // The five lines must follow each other without a gap, so the block is cut out at its first
    // line and compared whole. A missing first line gives -1, which is caught before mid() and
    // reported with the full log.
    const int at = log.lines().indexOf(change.first());
    QVERIFY2(at >= 0, qPrintable(log.lines().join('\n')));
    QCOMPARE(log.lines().mid(at, change.size()), change);
    QCOMPARE(log.countStartingWith(QStringLiteral("CDeviceRT517MControl::setCurrentRotor()")), 0);

    m_sim->clearReceived();
    log.clear();
    // The status already has rotor 0 selected, so the call succeeds after one status read and
    // sends no switch command.
    QVERIFY(m_controller->setCurrentRotor(0));
    QCOMPARE(commandLines(m_sim->received()), QStringList{"K0"});
    QCOMPARE(log.count(QStringLiteral("CVorlaneRemoteControl::setCurrentRotor() - Ja era o rotor corrente...")), 1);
    // The rotors are numbered 0 and 1, so 2 is refused.
    QVERIFY(!m_controller->setCurrentRotor(2));

    // A status that fails and a turning rotor: the lines of the rotor selection every model logs.
    QVERIFY(m_sim->sendControl("set status 0x01 0xC0"));
    log.clear();
    QVERIFY(!m_controller->setCurrentRotor(1));
    QCOMPARE(log.count(QStringLiteral("CVorlaneRemoteControl::setCurrentRotor() - Ha um outro rotor em uso girando")),
             1);
}

void TestRT517MWithBox::finishRotationSetsTheTargetQuietly()
{
    // No simulator and no open port here: finishRotation() only has to change the antenna object.
    m_controller = new CDeviceRT517MControl(CSettingsRecord());
    CVorlaneAntenna *antenna = m_controller->antennas().first();
    antenna->setAngle(90.0);
    LogCapture log;
    // The target becomes 120 while the angle stays at the 90 set above, and no line about
    // finishing is logged.
    m_controller->finishRotation(antenna, 120.0);
    QCOMPARE(antenna->target(), 120.0);
    QCOMPARE(antenna->angle(), 90.0);
    QCOMPARE(log.countStartingWith("................. finalizando"), 0);
}

void TestRT517MWithBox::healthyPassShowsTheSwitchState()
{
    QVERIFY(start({"--model", "rt517m", "--antenna", "5", "--radio", "2"}));
    // The sweep on opening visits antennas of both rotors, so make sure the box is back on 5
    // before the pass is judged.
    QCOMPARE(m_sim->state().value("antenna"), QStringLiteral("5"));
    m_sim->clearReceived();
    m_controller->monitore();
    // No rotor reported selected: the pass only polls.
    QCOMPARE(commandLines(m_sim->received()), QStringList{"K0"});
    QVERIFY(m_controller->isLinkOk());
    QVERIFY(m_panel->powerLed()->isChecked());
    // One character per button, the first button leftmost: antenna 5 gives 000010 and radio 2
    // gives 010.
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("000010"));
    QCOMPARE(checkedPattern(m_panel->radioButtons()), QStringLiteral("010"));
    QCOMPARE(m_panel->modelLabel1()->text(), QStringLiteral("RT-517"));
    QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("RT-517M"));
}

void TestRT517MWithBox::passShowsTheHeadingOfTheSelectedRotor_data()
{
    QTest::addColumn<int>("rotor");
    QTest::addColumn<int>("antenna");
    // Both rows use the second antenna of a rotor, 2 on rotor 0 and 4 on rotor 1, so the heading
    // must go by rotor and not by the antenna's number.
    QTest::newRow("rotor 0") << 0 << 2;
    QTest::newRow("rotor 1") << 1 << 4;
}

void TestRT517MWithBox::passShowsTheHeadingOfTheSelectedRotor()
{
    QFETCH(int, rotor);
    QFETCH(int, antenna);
    QVERIFY(
        start({"--model", "rt517m", "--antenna", QString::number(antenna), "--heading0", "123", "--heading1", "77"}));
    const QList<CRotationDigitalDisplayWidget *> displays = m_controller->rotorDisplays();
    QCOMPARE(displays.size(), 2);
    // 5 differs from both simulated headings, so a display the pass has written can be told from
    // one it left alone.
    for (CRotationDigitalDisplayWidget *display : displays)
        display->setRotation(5, true);
    m_sim->clearReceived();
    m_controller->monitore();
    QCOMPARE(commandLines(m_sim->received()), (QStringList{"K0", "C"}));
    const int heading = rotor == 0 ? 123 : 77;
    QCOMPARE(m_controller->lastAngle(), double(heading));
    QCOMPARE(displays.at(rotor)->rotation(), heading);
    // 1 - rotor is the index of the other display: 1 for rotor 0, and 0 for rotor 1.
    QCOMPARE(displays.at(1 - rotor)->rotation(), 5);

    // After the first sweep each display shows the first antenna of its rotor.
    m_controller->antennas().at(0)->setAngle(10.0);
    m_controller->antennas().at(2)->setAngle(250.0);
    m_controller->afterInitialSweep();
    QCOMPARE(displays.at(0)->rotation(), 10);
    QCOMPARE(displays.at(1)->rotation(), 250);
}

void TestRT517MWithBox::displayWheelTurnsItsRotor()
{
    QVERIFY(start({"--model", "rt517m", "--antenna", "4", "--heading1", "40", "--speed", "1"}));
    CVorlaneAntenna *antenna = m_controller->antennaByRotor(1);
    QVERIFY(antenna);
    m_sim->clearReceived();
    // Emitting the display's signal stands for the operator turning the wheel to 60; the heading
    // goes out padded to three digits, as M060.
    emit m_controller->rotorDisplays().at(1)->onRotationChanged(60);
    // This waits for the raw bytes with their extra line ends, while commandLines() below gives
    // the plain M060 without blank lines.
    QVERIFY(m_sim->waitForReceived("M060\r\r\n\r\n"));
    QCOMPARE(antenna->target(), 60.0);
    // Rotor 1 was already selected: one status read, then the turn.
    QCOMPARE(commandLines(m_sim->received()), (QStringList{"K0", "M060"}));
}

void TestRT517MWithBox::interfaceModeSizes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("extended") << 0 << QSize(647, 100);
    QTest::newRow("mini") << 1 << QSize(647, 112);
    QTest::newRow("super mini") << 2 << QSize(647, 100);
}

void TestRT517MWithBox::interfaceModeSizes()
{
    QFETCH(int, mode);
    QFETCH(QSize, minimum);
    QWidget window;
    // Both parents start with a maximum height of 90, below each minimum in the table. The mode
    // change has to raise these limits, or the panel could not get its 100 or 112. The width of
    // 700 already exceeds 647.
    window.setMaximumSize(700, 90);
    auto *frame = new QWidget(&window);
    frame->setMaximumSize(700, 90);
    m_controller = new CDeviceRT517MControl(CSettingsRecord());
    // The panel is a child of frame and goes away with window when the test returns, so it is kept
    // out of m_panel and cleanup() does not get it.
    auto *panel = new CVorlaneRemoteControlWidget(frame);
    m_controller->setRemoteControlWidget(panel);
    m_controller->beforeInterfaceMode(mode);
    QCOMPARE(panel->minimumSize(), minimum);
    QVERIFY(frame->maximumHeight() >= minimum.height());
    QVERIFY(window.maximumHeight() >= minimum.height());
    QVERIFY(window.maximumWidth() >= minimum.width());
}

// The Q_OBJECT class is defined in this .cpp, so its generated meta-object code has to be included
// below; Qt Test finds the private slots through it.
QTEST_MAIN(TestRT517MWithBox)
#include "tst_it_devicemodels_rt517m.moc"
