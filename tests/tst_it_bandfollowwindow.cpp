// What the window shows of band following and of a refused press, against the simulated switch box and
// rigctld's dummy rig: the line under the panel, the radio buttons' tool tips, the buttons after a press
// the transmit lock refused, the SEND LED's flash, and an automatic switch while the split is armed.

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "bandfollow/crigctldclient.h"
#include "bandfollow/cbandfollowdialog.h"
#include "bandfollow/cbandfollowing.h"
#include "mainwindow/cmainwindow.h"
#include "support/dummyrig.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"
#include "ui_cmainwindow.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace mainwindowtesting;

class TestItBandFollowWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineHiddenWhileNothingIsSet();
    void lineAndToolTipsShowEachRig();
    void refusedPressLeavesTheBoxState();
    void automaticSwitchLeavesTheSplitArmed();
    void dialogOkAppliesAtOnce();
    void switchDueWhileTheBoxIsAwayGoesOutWhenItAnswers();
    void lineSaysWhenTheOperatorsChoiceOverrides();
    void pauseKeyStopsAndResumesFollowing();

private:
    // The window on the simulator's box, with radio 1 on the dummy rig (40m antenna 2) when `rig`;
    // through `port` when given (the simulator's link path), else its pty.
    bool startWindow(BoxSimProcess &sim, bool rig, bool enabled, bool lock, const QString &port = QString());
    QLabel *line() const { return m_window->bandFollowLine(); }
    CVorlaneRemoteControlWidget *panel() const { return g_device->remoteControlWidget(); }

    DummyRig m_rig;
    CMainWindow *m_window = nullptr;
};

void TestItBandFollowWindow::initTestCase()
{
    if (!DummyRig::available())
        QSKIP("needs rigctld and rigctl (libhamlib-utils; scripts/setup installs it)");
}

void TestItBandFollowWindow::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
    QVERIFY2(m_rig.start(), "rigctld did not come up on a free port");
}

void TestItBandFollowWindow::cleanup()
{
    destroyWindow(m_window);
    removeApplicationFiles();
    m_rig.stop();
}

bool TestItBandFollowWindow::startWindow(BoxSimProcess &sim, bool rig, bool enabled, bool lock, const QString &port)
{
    if (!prepareBoxFor(sim, 0))
        return false;
    CSettingsRecord record;
    if (!port.isEmpty())
        record.comPortName = port;
    record.bandFollow.enabled = enabled;
    record.bandFollow.lockWhileTransmitting = lock;
    if (rig)
        record.bandFollow.rigs[0] = m_rig.address();
    record.bandFollow.setAntennaFor(0, QStringLiteral("40m"), 2);
    record.save();
    m_window = new CMainWindow;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window) && QTest::qWaitFor([]() { return g_device->isOpen(); }, 10000) &&
           sim.waitForReceived("K0\r\n", 10000);
}

void TestItBandFollowWindow::lineHiddenWhileNothingIsSet()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, false, false, false));
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 5));
    QVERIFY(line()->isHidden());
    QCOMPARE(panel()->radioButtons().at(0)->toolTip(), QStringLiteral("Radio 1\tF7"));
    // Off, nothing is read and nothing is refused.
    QVERIFY(!m_window->bandFollowing()->rig(0)->isRunning());
    QVERIFY(g_device->pressRefusal().isEmpty());
}

void TestItBandFollowWindow::lineAndToolTipsShowEachRig()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, true, true, true));
    const QString separator = QStringLiteral("  \u00b7  ");
    // The dummy rig starts on 145 MHz.
    QTRY_COMPARE_WITH_TIMEOUT(line()->text(),
                              QStringList({"Band following on", "Radio 1: 2m", "TX lock"}).join(separator), 20000);
    QVERIFY(line()->isVisible());
    QCOMPARE(panel()->radioButtons().at(0)->toolTip(),
             QStringLiteral("Radio 1\tF7\nRig %1: 145.000000 MHz, 2m").arg(m_rig.address()));
    QCOMPARE(panel()->radioButtons().at(1)->toolTip(), QStringLiteral("Radio 2\tF8"));

    QVERIFY(m_rig.set({"F", "10136000"}));
    QTRY_COMPARE_WITH_TIMEOUT(line()->text(),
                              QStringList({"Band following on", "Radio 1: 30m", "TX lock"}).join(separator), 20000);

    // Transmitting with a switch due: the line says it is held, emphasised.
    const QString plain = line()->styleSheet();
    QVERIFY(m_rig.set({"T", "1"}));
    QVERIFY(m_rig.set({"F", "7074000"}));
    QTRY_VERIFY_WITH_TIMEOUT(line()->text().endsWith(separator + QStringLiteral("Antenna 2 waits: transmitting")),
                             20000);
    QVERIFY(line()->styleSheet() != plain);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->radioButtons().at(0)->toolTip().endsWith(", 40m, transmitting"), 20000);
    QVERIFY(m_rig.set({"T", "0"}));
    QVERIFY(sim.waitForReceived("K2\r\n", 20000));
    QTRY_COMPARE_WITH_TIMEOUT(line()->text(),
                              QStringList({"Band following on", "Radio 1: 40m", "TX lock"}).join(separator), 20000);
    QCOMPARE(line()->styleSheet(), plain);

    // The rig goes away: the line and the tool tip say so.
    m_rig.stop();
    QTRY_COMPARE_WITH_TIMEOUT(
        line()->text(), QStringList({"Band following on", "Radio 1: no answer", "TX lock"}).join(separator), 20000);
    QVERIFY2(panel()->radioButtons().at(0)->toolTip().startsWith(
                 QStringLiteral("Radio 1\tF7\nRig 127.0.0.1:%1: no answer (").arg(m_rig.port())),
             qPrintable(panel()->radioButtons().at(0)->toolTip()));
}

void TestItBandFollowWindow::refusedPressLeavesTheBoxState()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1", "--send"});
    QVERIFY(startWindow(sim, true, false, true));
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sendLed()->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->antennaButtons().at(0)->isChecked(), 10000);
    QCOMPARE(g_device->pressRefusal(), CBandFollowing::lockReason());
    sim.clearReceived();

    QSignalSpy refusals(g_device, &CVorlaneRemoteControl::pressRefused);
    QTest::mouseClick(panel()->antennaButtons().at(4), Qt::LeftButton);
    // Straight after the click, before any poll: the box's antenna, not the pressed one.
    QVERIFY(panel()->antennaButtons().at(0)->isChecked());
    QVERIFY(!panel()->antennaButtons().at(4)->isChecked());
    QCOMPARE(refusals.count(), 1);
    QCOMPARE(line()->text(), CBandFollowing::lockReason());
    QVERIFY(panel()->isSendLedFlashing());
    // The LED blinks although the box keeps reporting SEND.
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sendLed()->isChecked(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sendLed()->isChecked(), 5000);

    QTest::mouseClick(panel()->radioButtons().at(1), Qt::LeftButton);
    QVERIFY(panel()->radioButtons().at(0)->isChecked());
    QVERIFY(!panel()->radioButtons().at(1)->isChecked());
    QCOMPARE(refusals.count(), 2);

    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 10));
    QCOMPARE(commandsIn(sim.received(), true), QStringList());
    // The flash ends and the LED shows the box's SEND again; the line its usual text.
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->isSendLedFlashing(), 10000);
    QVERIFY(panel()->sendLed()->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(line()->text().startsWith(QStringLiteral("Band following off")), 10000);

    // SEND off: the same press goes out.
    QVERIFY(sim.sendControl(QStringLiteral("set send 0")));
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sendLed()->isChecked(), 10000);
    QTest::mouseClick(panel()->antennaButtons().at(4), Qt::LeftButton);
    QVERIFY(sim.waitForReceived("K5\r\n", 10000));
    QCOMPARE(refusals.count(), 2);
}

void TestItBandFollowWindow::automaticSwitchLeavesTheSplitArmed()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(sim, true, true, false));
    auto *box = qobject_cast<CDeviceSW408KControl *>(g_device);
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->bandFollowing()->rig(0)->isAnswering(), 20000);
    box->activateSplit();
    QVERIFY(box->isSplitArmed());
    sim.clearReceived();

    QVERIFY(m_rig.set({"F", "7074000"}));
    QVERIFY(sim.waitForReceived("K2\r\n", 20000));
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 5));
    // The plain antenna command, no split letter, and the split still waits for the operator.
    QCOMPARE(commandsIn(sim.received(), true), QStringList{"K2"});
    QVERIFY(box->isSplitArmed());
}

void TestItBandFollowWindow::dialogOkAppliesAtOnce()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(sim, false, false, false));
    QVERIFY(line()->isHidden());

    m_window->form()->actionBandFollow->trigger();
    CBandFollowDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<CBandFollowDialog *>()) && dialog->isVisible(), 10000);
    CBandFollowSettings settings = dialog->settings();
    settings.enabled = true;
    settings.rigs[0] = m_rig.address();
    settings.setAntennaFor(0, QStringLiteral("40m"), 2);
    dialog->setSettings(settings, QStringList());
    dialog->accept();

    // No restart: the rig is read, the line shows it, and a band change switches.
    QVERIFY(m_window->bandFollowing()->settings().enabled);
    QVERIFY(m_window->bandFollowing()->rig(0)->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(line()->text().startsWith(QStringLiteral("Band following on")), 20000);
    QVERIFY(!line()->isHidden());
    sim.clearReceived();
    QVERIFY(m_rig.set({"F", "7074000"}));
    QVERIFY(sim.waitForReceived("K2\r\n", 20000));
    QCOMPARE(commandsIn(sim.received(), true), QStringList{"K2"});
}

void TestItBandFollowWindow::switchDueWhileTheBoxIsAwayGoesOutWhenItAnswers()
{
    // The adapter is pulled behind its link path, as tst_it_reconnect does.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1", "--link", link});
    QVERIFY(startWindow(sim, true, true, false, link));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->bandFollowing()->rig(0)->isAnswering(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 20000);
    LogCapture log;
    QVERIFY(sim.sendControl(QStringLiteral("unplug:8000")));
    QTRY_VERIFY_WITH_TIMEOUT(!g_device->isLinkOk(), 10000);

    // The band changes while the box is away: nothing can go out, and nothing is forgotten.
    QVERIFY(m_rig.set({"F", "7074000"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->bandFollowing()->rig(0)->frequencyHz(), qint64(7074000), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(QStringLiteral("CBandFollower - Troca automatica nao enviada")),
                              1, 10000);
    QVERIFY(!g_device->isLinkOk());
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K2\r\n", 30000));
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 5));
    QCOMPARE(commandsIn(sim.received(), true), QStringList{"K2"});
    QCOMPARE(log.countStartingWith(QStringLiteral("FALHA")), 0);
    // Decided while the box was away and again when it answered; on a loaded machine the switch may also
    // meet a PTT reading older than the quiet time at its write, be held and log its decision at the release.
    QVERIFY(log.countStartingWith(QStringLiteral("CBandFollower - Radio 1 em 7074000 Hz (40m): antena 2")) >= 2);
}

void TestItBandFollowWindow::lineSaysWhenTheOperatorsChoiceOverrides()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(sim, true, true, false));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->bandFollowing()->rig(0)->isAnswering(), 20000);
    QVERIFY(m_rig.set({"F", "7074000"}));
    QVERIFY(sim.waitForReceived("K2\r\n", 20000));
    QTRY_VERIFY_WITH_TIMEOUT(panel()->antennaButtons().at(1)->isChecked(), 10000);
    const QString plain = QStringList({"Band following on", "Radio 1: 40m"}).join(QStringLiteral("  \u00b7  "));
    QCOMPARE(line()->text(), plain);

    // Antenna 4 on 40m, which the table gives antenna 2: the line says the operator's choice stands.
    QTest::mouseClick(panel()->antennaButtons().at(3), Qt::LeftButton);
    QVERIFY(sim.waitForReceived("K4\r\n", 10000));
    QCOMPARE(line()->text(), plain + QStringLiteral("  \u00b7  Operator's choice overrides following on 40m"));
    // Back on the table's antenna: nothing to say.
    QTest::mouseClick(panel()->antennaButtons().at(1), Qt::LeftButton);
    QVERIFY(sim.waitForReceived("K2\r\n", 10000, 2));
    QCOMPARE(line()->text(), plain);
}

void TestItBandFollowWindow::pauseKeyStopsAndResumesFollowing()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(sim, true, true, false));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->bandFollowing()->rig(0)->isAnswering(), 20000);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    // The File menu's entry, just before "Band following…".
    QAction *pause = m_window->pauseBandFollowAction();
    QVERIFY(pause);
    const QList<QAction *> entries = m_window->form()->menuFile->actions();
    QCOMPARE(entries.indexOf(pause) + 1, entries.indexOf(m_window->form()->actionBandFollow));
    QCOMPARE(pause->text(), QStringLiteral("&Pause band following"));
    QCOMPARE(pause->shortcut(), QKeySequence(QStringLiteral("Ctrl+F8")));

    LogCapture log;
    QTest::keyClick(m_window, Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(!m_window->bandFollowing()->settings().enabled);
    QVERIFY(!CSettingsRecord().bandFollow.enabled);
    QCOMPARE(log.countStartingWith(QStringLiteral("CMainWindow - Seguimento de banda pausado")), 1);
    QVERIFY(line()->text().startsWith(QStringLiteral("Band following off")));
    QCOMPARE(pause->text(), QStringLiteral("&Resume band following"));
    // The rest of the group is as it was.
    QCOMPARE(CSettingsRecord().bandFollow.rigs[0], m_rig.address());
    QCOMPARE(CSettingsRecord().bandFollow.antennaFor(0, QStringLiteral("40m")), 2);

    // Paused (and no lock): the rig is not read, and a band change switches nothing.
    QVERIFY(!m_window->bandFollowing()->rig(0)->isRunning());
    sim.clearReceived();
    QVERIFY(m_rig.set({"F", "7074000"}));
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 5));
    QCOMPARE(commandsIn(sim.received(), true), QStringList());

    // Resumed: following is on again, and the band as it is now is followed.
    QTest::keyClick(m_window, Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(m_window->bandFollowing()->settings().enabled);
    QVERIFY(CSettingsRecord().bandFollow.enabled);
    QCOMPARE(log.countStartingWith(QStringLiteral("CMainWindow - Seguimento de banda retomado")), 1);
    QVERIFY(sim.waitForReceived("K2\r\n", 20000));
    QCOMPARE(commandsIn(sim.received(), true), QStringList{"K2"});
}

QTEST_MAIN(TestItBandFollowWindow)
#include "tst_it_bandfollowwindow.moc"
