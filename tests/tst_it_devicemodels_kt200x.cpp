// The single-rotor controller with its own panel, against the simulated rotor box.
#include <QtTest>

#include <QFile>
#include <QShortcut>

#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicekt200x.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "support/mainwindowtesting.h"
#include "widgets/cantennabutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

namespace {
// The log is matched by prefix, so the dots and both arrows have to equal what the controller
// writes, character for character.
const QString Leader = QStringLiteral("......................................>>");

// Builds the whole turn command as it appears on the wire: 45 gives "M045" followed by CR CR LF CR
// LF. The padding fills up to three digits but does not shorten a longer number, so callers pass 0
// to 359.
QByteArray turnBytes(int heading)
{
    return QByteArray("M") + QByteArray::number(heading).rightJustified(3, '0') + "\r\r\n\r\n";
}

// Same line ending as a turn command, after a single letter: 'R' starts a clockwise turn, 'L' a
// counterclockwise one, 'S' stops.
QByteArray motionBytes(char letter)
{
    return QByteArray(1, letter) + "\r\r\n\r\n";
}

// Has the form of the factory that CMainWindow takes, so the window can build this model itself
// instead of getting a finished controller.
CVorlaneRemoteControl *createKT200X(const CSettingsRecord &config)
{
    return new CDeviceKT200X(config);
}

// Lets the last test run the real main window with this model, whatever model the window would
// otherwise choose.
class KT200XWindow : public CMainWindow
{
public:
    KT200XWindow() : CMainWindow(&createKT200X, nullptr) {}
};
} // namespace

// Two rigs share this class. Most tests call start(), which builds simulator, controller and
// panel; the main window test fills only m_sim and m_window, because the window makes its own
// controller. QtTest uses one object for all tests and rows, so cleanup() has to leave nothing
// behind for the next.
class TestKT200XWithBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandBytes_data();
    void commandBytes();
    void healthyPassReadsTheHeading();
    void turnToHeadingMovesAndStops();
    void directionHeldThenReleased_data();
    void directionHeldThenReleased();
    void arrowKeysActLikeTheDirectionButtons();
    void headingChosenDuringManualTurnWaitsForTheStop();
    void rotorNumbersAreFixed();
    void mainWindowAdaptsToTheSinglePanel();

private:
    // Returns false when the simulator or the port does not open. The objects are stored in the
    // members as soon as they are made, so cleanup() can also release a half-built rig.
    bool start(const QStringList &arguments, bool ownPasses);

    BoxSimProcess *m_sim = nullptr;
    CDeviceKT200X *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CMainWindow *m_window = nullptr;
};

void TestKT200XWithBox::init()
{
    mainwindowtesting::removeApplicationFiles();
}

// The window goes first, while the simulator its controller talks to still runs. Members a test
// did not use are null here: the rotor number test has only a controller, the window test only a
// simulator.
void TestKT200XWithBox::cleanup()
{
    if (m_window) {
        mainwindowtesting::destroyWindow(m_window);
    }
    destroyDeviceRig(m_controller, m_panel, m_sim);
    mainwindowtesting::removeApplicationFiles();
}

// With ownPasses the timer never falls due after the initial sweep; the test makes each pass.
bool TestKT200XWithBox::start(const QStringList &arguments, bool ownPasses)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "kt200x", "--relay", "0", "--rotor", "0"} + arguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    CSettingsRecord config;
    m_controller = new CDeviceKT200X(config);
    m_panel = new CVorlaneRemoteControlWidget();
    // The panel is attached before open(), because the initial sweep runs inside open() and the
    // tests expect its heading on the display straight afterwards.
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(600, 90);
    m_panel->show();
    if (ownPasses)
        m_controller->setMonitoringInterval(24 * 3600 * 1000);
    return m_controller->open(m_sim->portName());
}

// Each action is a word that commandBytes() interprets, with the heading after a space for
// "turnTo". Empty expected bytes mean that the box must hear nothing.
void TestKT200XWithBox::commandBytes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("turnTo 45.9") << "turnTo 45.9" << turnBytes(45);
    QTest::newRow("turnTo 0") << "turnTo 0" << turnBytes(0);
    // The heading is cut to whole degrees, not rounded: 359.99 goes out as M359, where rounding
    // would give 360.
    QTest::newRow("turnTo 359.99") << "turnTo 359.99" << turnBytes(359);
    // Only the initial sweep has read a heading, so there is no earlier one to tell a movement
    // from, and the stop goes out as a plain "S".
    QTest::newRow("stop, previous heading unknown") << "stop" << motionBytes('S');
    QTest::newRow("CW pressed") << "cw" << motionBytes('R');
    QTest::newRow("CCW pressed") << "ccw" << motionBytes('L');
    QTest::newRow("rotor selection") << "rotor" << QByteArray();
}

void TestKT200XWithBox::commandBytes()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, expected);
    QVERIFY(start({"--heading0", "100"}, true));
    // Drops the queries of the initial sweep; the comparison at the end is against the complete
    // buffer.
    m_sim->clearReceived();

    QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);
    if (action.startsWith("turnTo")) {
        // Takes all that follows the first space, so "turnTo 45.9" gives 45.9. The signal and the
        // antenna's target keep that fraction, although the wire carries only M045.
        const double heading = action.section(' ', 1).toDouble();
        QVERIFY(m_controller->turnTo(heading));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().toDouble(), heading);
        QCOMPARE(m_controller->antennas().first()->target(), heading);
    } else if (action == "stop") {
        QVERIFY(m_controller->stopRotation());
        // Without a known movement the target falls back to the heading.
        QCOMPARE(m_controller->antennas().first()->target(), 100.0);
    } else if (action == "cw") {
        // The button is pressed and not released, since a release would add a stop command to the
        // bytes compared below.
        QTest::mousePress(m_controller->cwButton(), Qt::LeftButton);
        QCOMPARE(m_controller->manualDirection(), 1);
    } else if (action == "ccw") {
        QTest::mousePress(m_controller->ccwButton(), Qt::LeftButton);
        QCOMPARE(m_controller->manualDirection(), -1);
    } else {
        QVERIFY(m_controller->setCurrentRotor(0));
    }

    // With nothing expected there is no arrival to wait for, so a fixed 300 ms gives an unwanted
    // command time to show up.
    if (expected.isEmpty())
        QTest::qWait(300);
    else
        QVERIFY(m_sim->waitForReceived(expected));
    QCOMPARE(m_sim->received(), expected);
}

void TestKT200XWithBox::healthyPassReadsTheHeading()
{
    LogCapture log;
    QVERIFY(start({"--heading0", "100"}, true));
    CVorlaneAntenna *antenna = m_controller->antennas().first();
    // The initial sweep already read the heading.
    QCOMPARE(antenna->angle(), 100.0);
    QCOMPARE(m_controller->headingDisplay()->rotation(), 100);
    QVERIFY(m_controller->isLinkOk());

    // Puts the simulated rotor at 150 without a turn command. The next pass then sees 100 become
    // the previous heading and 150 the current one, and the antenna must still not count as
    // rotating.
    QVERIFY(m_sim->sendControl("heading 0 150"));
    m_sim->clearReceived();
    log.clear();
    // The pass returns only after its replies have been handled, so the checks below need no
    // waiting.
    m_controller->monitore();
    QCOMPARE(commandLines(m_sim->received()), (QStringList{"K0", "C"}));
    QVERIFY(m_controller->isLinkOk());
    QCOMPARE(antenna->angle(), 150.0);
    QCOMPARE(m_controller->previousHeading(), 100.0);
    QCOMPARE(m_controller->currentHeading(), 150.0);
    QCOMPARE(m_controller->headingDisplay()->rotation(), 150);
    QCOMPARE(m_controller->headingDial()->rotation(), 150);
    QVERIFY(!antenna->isRotating());
    QVERIFY(log.countStartingWith(Leader + " CDeviceKT200X::updateFromStatus()") == 1);

    // A second pass asks again: the heading is read every pass.
    m_sim->clearReceived();
    m_controller->monitore();
    QCOMPARE(commandLines(m_sim->received()), (QStringList{"K0", "C"}));
}

// The controller's own timer makes the passes here (ownPasses is false), because the start and the
// end of the rotation are noticed from the headings those passes read.
void TestKT200XWithBox::turnToHeadingMovesAndStops()
{
    QVERIFY(start({"--heading0", "10", "--speed", "40"}, false));
    CVorlaneAntenna *antenna = m_controller->antennas().first();
    QSignalSpy done(antenna, &CVorlaneAntenna::onRotationDone);
    m_sim->clearReceived();

    // The operator drags the dial to 90 and lets go.
    emit m_controller->headingDial()->onRotationStarted();
    QVERIFY(m_controller->headingDisplay()->isBusy());
    emit m_controller->headingDial()->onRotationChanging(90);
    QCOMPARE(m_controller->headingDisplay()->rotation(), 90);
    emit m_controller->headingDial()->onRotationChanged(90);
    QVERIFY(!m_controller->headingDisplay()->isBusy());
    QVERIFY(m_sim->waitForReceived(turnBytes(90)));
    QCOMPARE(m_controller->requestedHeading(), 90.0);
    QCOMPARE(antenna->target(), 90.0);

    QTRY_VERIFY_WITH_TIMEOUT(antenna->isRotating(), 10000);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.count(), 1);
    QVERIFY(!antenna->isRotating());
    QCOMPARE(antenna->angle(), 90.0);
    QCOMPARE(m_controller->headingDisplay()->rotation(), 90);
    QCOMPARE(m_sim->state().value("heading0"), QStringLiteral("90"));
    // Only the one turn command went out.
    QCOMPARE(commandsBesidesPolls(m_sim->received()), QStringList{"M090"});
}

void TestKT200XWithBox::directionHeldThenReleased_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("headingsKnown");
    QTest::newRow("CW, headings known") << 1 << true;
    QTest::newRow("CCW, headings known") << -1 << true;
    QTest::newRow("CW, previous unknown") << 1 << false;
    QTest::newRow("CCW, previous unknown") << -1 << false;
}

// With two headings known, the release does not send "S" but a turn to 10 degrees beyond the
// current heading, in the direction of movement. At 114 clockwise that is int(114 + 10) = 124,
// sent as M124; at 86 counterclockwise it is M076. Otherwise a plain "S" goes out.
void TestKT200XWithBox::directionHeldThenReleased()
{
    QFETCH(int, direction);
    QFETCH(bool, headingsKnown);
    QVERIFY(start({"--heading0", "100", "--speed", "20"}, true));
    CAntennaButton *button = direction > 0 ? m_controller->cwButton() : m_controller->ccwButton();
    m_sim->clearReceived();

    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(m_sim->waitForReceived(motionBytes(direction > 0 ? 'R' : 'L')));
    QVERIFY(button->isChecked());
    QCOMPARE(m_controller->manualDirection(), direction);

    QByteArray stop = motionBytes('S');
    int target = -1;
    if (headingsKnown) {
        // The rotor needs time to leave 100, so that the pass reads a different heading. That pass
        // moves the sweep's 100 to previous, which makes both headings known.
        QTest::qWait(700);
        m_controller->monitore();
        QCOMPARE(m_controller->previousHeading(), 100.0);
        const double current = m_controller->currentHeading();
        QVERIFY2(direction > 0 ? current > 100.0 : current < 100.0, qPrintable(QString::number(current)));
        target = int(current + 10 * direction);
        stop = turnBytes(target);
    }
    // Removes the start command and the polls, so that the stop is the only command left to
    // compare.
    m_sim->clearReceived();
    QTest::mouseRelease(button, Qt::LeftButton);
    QVERIFY(m_sim->waitForReceived(stop));
    QCOMPARE(commandsBesidesPolls(m_sim->received()), commandLines(stop));
    QCOMPARE(m_controller->manualDirection(), 0);
    QVERIFY(!button->isChecked());

    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("rotating0"), QStringLiteral("0"), 10000);
    if (headingsKnown)
        QCOMPARE(m_sim->state().value("heading0"), QString::number(target));
}

// An arrow pressed against a running turn only stops it; a second press of the same arrow starts
// the turn the other way. Argument 1 is clockwise, 0 counterclockwise.
void TestKT200XWithBox::arrowKeysActLikeTheDirectionButtons()
{
    QVERIFY(start({"--heading0", "100", "--speed", "5"}, true));
    m_sim->clearReceived();

    QVERIFY(m_controller->handleArrowKey(1));
    QVERIFY(m_sim->waitForReceived(motionBytes('R')));
    QVERIFY(m_controller->cwButton()->isChecked());
    // Key repeat keeps the turn going and sends nothing more.
    QVERIFY(m_controller->handleArrowKey(1));
    QTest::qWait(300);
    QCOMPARE(commandsBesidesPolls(m_sim->received()), QStringList{"R"});

    // The other arrow ends the turn; no heading movement is known yet, so plain "S".
    QVERIFY(m_controller->handleArrowKey(0));
    QVERIFY(m_sim->waitForReceived(motionBytes('S')));
    QCOMPARE(m_controller->manualDirection(), 0);
    QVERIFY(!m_controller->cwButton()->isChecked());

    QVERIFY(m_controller->handleArrowKey(0));
    QVERIFY(m_sim->waitForReceived(motionBytes('L')));
    QVERIFY(m_controller->ccwButton()->isChecked());
    QCOMPARE(commandsBesidesPolls(m_sim->received()), (QStringList{"R", "S", "L"}));

    // STOP ends it as well.
    QTest::mousePress(m_controller->stopButton(), Qt::LeftButton);
    QTest::mouseRelease(m_controller->stopButton(), Qt::LeftButton);
    // The buffer still holds the "S" from the arrow key above, so the wait asks for a second one.
    QVERIFY(m_sim->waitForReceived(motionBytes('S'), 5000, 2));
    QCOMPARE(m_controller->manualDirection(), 0);
    QVERIFY(!m_controller->stopButton()->isChecked());
}

// A heading chosen during a manual turn is not sent at once: turnTo() ends the manual turn with
// its usual stop and keeps the heading as pending until a pass finds the rotor at rest.
void TestKT200XWithBox::headingChosenDuringManualTurnWaitsForTheStop()
{
    QVERIFY(start({"--heading0", "100", "--speed", "20"}, true));
    QVERIFY(m_controller->handleArrowKey(1));
    QVERIFY(m_sim->waitForReceived(motionBytes('R')));
    QTest::qWait(700);
    m_controller->monitore();
    // Worked out before turnTo() from the same heading the controller holds; a pass in between
    // would change the stop target.
    const int beyond = int(m_controller->currentHeading() + 10);
    m_sim->clearReceived();

    QVERIFY(m_controller->turnTo(200));
    QVERIFY(m_sim->waitForReceived(turnBytes(beyond)));
    QCOMPARE(commandsBesidesPolls(m_sim->received()), QStringList{QString::asprintf("M%03d", beyond)});
    QCOMPARE(m_controller->manualDirection(), 0);
    QCOMPARE(m_controller->pendingHeading(), 200.0);
    QCOMPARE(m_controller->requestedHeading(), 200.0);

    // Passes while the rotor coasts to its stop send nothing new; the first pass that finds it
    // at rest sends the remembered heading.
    for (int pass = 0; pass < 40 && !m_sim->received().contains(turnBytes(200)); ++pass) {
        QTest::qWait(250);
        m_controller->monitore();
    }
    // Exactly two commands over up to 40 passes, about ten seconds: neither the stop nor the
    // remembered heading is repeated. Afterwards -1 stands for no pending heading.
    QCOMPARE(commandsBesidesPolls(m_sim->received()),
             (QStringList{QString::asprintf("M%03d", beyond), QStringLiteral("M200")}));
    QCOMPARE(m_controller->pendingHeading(), -1.0);
}

// Needs no box, as the port is never opened. Rotor numbers of 1 are stored before the controller
// is built, yet its one antenna must be on rotor 0.
void TestKT200XWithBox::rotorNumbersAreFixed()
{
    CSettingsRecord config;
    config.rotorIds[0] = 1;
    config.rotorIds[1] = 1;
    config.save();
    m_controller = new CDeviceKT200X(CSettingsRecord());
    CVorlaneAntenna *first = m_controller->antennas().first();
    QCOMPARE(m_controller->antennas().size(), 1);
    QCOMPARE(first->rotorIndex(), 0);
    QVERIFY(first->hasRotor());

    // -1 would make the antenna a fixed one. applyRotorIds() has to bring it back to rotor 0, and
    // the stored record must read 0 in all four places as well.
    first->setRotorIndex(-1);
    m_controller->applyRotorIds(CSettingsRecord());
    QCOMPARE(first->rotorIndex(), 0);
    const CSettingsRecord stored;
    QCOMPARE((QList<int>{stored.rotorIds[0], stored.rotorIds[1], stored.rotorIds[2], stored.rotorIds[3]}),
             (QList<int>{0, 0, 0, 0}));
}

void TestKT200XWithBox::mainWindowAdaptsToTheSinglePanel()
{
    m_sim = new BoxSimProcess({"--model", "kt200x", "--rotor", "0", "--heading0", "45"});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    CSettingsRecord record;
    record.comPortName = m_sim->portName();
    record.relayBoxId = 1;
    record.interfaceMode = QStringLiteral("extended");
    // Saved before the window exists, because the window takes the port from the stored settings
    // when it opens the device.
    record.save();

    m_window = new KT200XWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The window owns this controller, so the test reaches it through the global pointer; the cast
    // gives null if another model was built.
    auto *device = qobject_cast<CDeviceKT200X *>(g_device);
    QVERIFY(device);
    QVERIFY(device->isOpen());
    QCOMPARE(device->antennas().first()->angle(), 45.0);

    QVERIFY(m_window->rotorToggleShortcut());
    QVERIFY(!m_window->rotorToggleShortcut()->isEnabled());
    for (QShortcut *shortcut : m_window->antennaShortcuts())
        QVERIFY(!shortcut->isEnabled());
    for (CVorlaneAntenna *antenna : device->antennas())
        QVERIFY(antenna->panel() && !antenna->panel()->isEnabled());
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("propertiesButton"))->isVisible());
    QVERIFY(device->headingDisplay()->isVisible());
    QVERIFY(!device->remoteControlWidget()->antennaButtons().first()->isVisible());

    // The arrow keys go to the controller.
    m_sim->clearReceived();
    QTest::keyClick(m_window, Qt::Key_Right);
    QVERIFY(m_sim->waitForReceived(motionBytes('R')));
    QCOMPARE(device->manualDirection(), 1);
    QTest::keyClick(m_window, Qt::Key_Left);
    QTRY_COMPARE_WITH_TIMEOUT(device->manualDirection(), 0, 5000);
    QCOMPARE(commandsBesidesPolls(m_sim->received()).first(), QStringLiteral("R"));
    // Two commands: the "R" and the stop. The stop's text is left open, since the timer's passes
    // run here and decide whether it is "S" or a turn to a heading.
    QCOMPARE(commandsBesidesPolls(m_sim->received()).size(), 2);
}

QTEST_MAIN(TestKT200XWithBox)
#include "tst_it_devicemodels_kt200x.moc"
