// The device hangs up for good (the adapter is pulled, the pty closes) while the window runs: the
// window stays up, POWER goes dark, the buttons keep the last real state, the operator's presses
// do not hang or crash it, and between its quiet retries of the vanished port the event loop
// idles instead of spinning on the dead descriptor.

#include <QTemporaryDir>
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

    // Through the simulator's link: the pty number it frees may go to a test running beside this
    // one, and the window keeps trying the name it was given.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "3", "--radio", "2", "--link", link});
    QVERIFY(startWindow(sim, m_window, link));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    const PanelView live = expectedView({3}, 2, true);
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(live) && viewOf(panel).power, 20000);

    LogCapture log;
    QVERIFY2(sim.sendControl(control), qPrintable(sim.lastReply()));
    QTRY_VERIFY_WITH_TIMEOUT(!g_device->isOpen(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(panel).power, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.state().value(QStringLiteral("hungup")), QStringLiteral("1"), 10000);
    QVERIFY(viewOf(panel).sameButtons(unknownView()));
    QVERIFY(!g_device->isLinkOk());
    QVERIFY(m_window->isVisible());

    // Idle: with the descriptor gone, a few seconds of event loop, with two tries of the vanished
    // port in them, cost a small part of that in CPU.
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(4500);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    const double wallUsed = wall.elapsed() / 1000.0;
    // The log is captured here; the figure goes to the test's own output.
    std::fprintf(stderr, "after the hang-up: %.3f s CPU in %.3f s\n", cpuUsed, wallUsed);
    QVERIFY2(cpuUsed < 0.5 * wallUsed, qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpuUsed).arg(wallUsed)));

    // One line for the loss, none for the tries, and no pass logs the closed port over and over;
    // the panel shows the box's state as unknown.
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: ").arg(link)), 1);
    // Named for what happened, not with the serial layer's leftover text ("Unknown error").
    QCOMPARE(log.countStartingWith(
                 QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: a porta desapareceu; ").arg(link)),
             1);
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - Ligacao")), 1);
    QVERIFY(g_device->isRetrying());
    QVERIFY(log.count(QStringLiteral(
                "................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta")) <= 1);
    const int fails = log.count(QStringLiteral("................. monitoring has fail"));
    QVERIFY2(fails <= 2, qPrintable(QString::number(fails)));
    QVERIFY(viewOf(panel).sameButtons(unknownView()));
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
