// The device hangs up (the adapter is pulled, the pty closes) while the window runs: the window
// stays up, POWER goes dark, the buttons keep the last real state, the operator's presses do not
// hang or crash it, and the event loop idles instead of spinning on the dead descriptor.

#include <QtTest>

#include <cstdio>

#include "support/faultwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace faultwindow;
using namespace mainwindowtesting;

class TestItFaultsHangup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hangupLeavesWindowIdleAndDark_data();
    void hangupLeavesWindowIdleAndDark();

private:
    CMainWindow *m_window = nullptr;
};

void TestItFaultsHangup::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItFaultsHangup::cleanup()
{
    destroyWindowAndAntennas(m_window);
    removeApplicationFiles();
}

void TestItFaultsHangup::hangupLeavesWindowIdleAndDark_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("hang-up now") << "hangup";
    // The pty closes in the middle of the next exchange.
    QTest::newRow("hang-up during a poll") << "fault hangup:30";
}

void TestItFaultsHangup::hangupLeavesWindowIdleAndDark()
{
    QFETCH(QString, control);

    BoxSimProcess sim({"--model", "switch", "--antenna", "3", "--radio", "2"});
    QVERIFY(startWindow(sim, m_window));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    const PanelView live = expectedView({3}, 2, true);
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(live) && viewOf(panel).power, 20000);

    LogCapture log;
    QVERIFY2(sim.sendControl(control), qPrintable(sim.lastReply()));
    QTRY_VERIFY_WITH_TIMEOUT(!g_device->isOpen(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(panel).power, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.state().value(QStringLiteral("hungup")), QStringLiteral("1"), 10000);
    QVERIFY(viewOf(panel).sameButtons(live));
    QVERIFY(!g_device->isLinkOk());
    QVERIFY(m_window->isVisible());

    // Idle: with the descriptor gone, a few seconds of event loop cost a small part of that in CPU.
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(3000);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    const double wallUsed = wall.elapsed() / 1000.0;
    // The log is captured here; the figure goes to the test's own output.
    std::fprintf(stderr, "after the hang-up: %.3f s CPU in %.3f s\n", cpuUsed, wallUsed);
    QVERIFY2(cpuUsed < 0.5 * wallUsed, qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpuUsed).arg(wallUsed)));

    // The closed port was logged once for the loss, not on every pass of those seconds; the panel
    // still shows the last real state.
    QCOMPARE(log.count(
                 QStringLiteral("................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta")),
             1);
    const int fails = log.count(QStringLiteral("................. monitoring has fail"));
    QVERIFY2(fails >= 1 && fails <= 2, qPrintable(QString::number(fails)));
    QVERIFY(viewOf(panel).sameButtons(live));
    QVERIFY(!viewOf(panel).power);

    // The operator presses buttons on a dead link: the window answers and nothing reaches a port.
    QTest::mouseClick(panel->antennaButtons().at(4), Qt::LeftButton);
    QTest::mouseClick(panel->radioButtons().at(0), Qt::LeftButton);
    QTest::keyClick(m_window, Qt::Key_F1);
    QTest::qWait(300);
    QVERIFY(m_window->isVisible());
    QVERIFY(!g_device->isOpen());
    QVERIFY(!viewOf(panel).power);
    QCOMPARE(sim.state().value(QStringLiteral("antenna")), QStringLiteral("3"));
}

QTEST_MAIN(TestItFaultsHangup)
#include "tst_it_faultshangup.moc"
