// The link survives the box going away, through the full window: an adapter unplugged and
// plugged in again (the simulator's pty behind its link path), a network connection dropped or
// its server restarted, a port that is missing or refused at start, a host that does not
// resolve, a network link gone silent, a port changed in the settings and a box that comes back
// with another identity. While the link is down POWER is dark and the buttons keep the last real
// state; the controller tries again every 2 s, and at once when the adapter is back or a connection
// dropped, and logs one line for the loss and one for the return, never one per try; on the return
// the panel follows the box within one pass.

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/csettingsdialog.h"
#include "support/faultwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {

const QString LinkLines = QStringLiteral("CVorlaneRemoteControl - Ligacao");

QString lostLine(const QString &name)
{
    return QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: ").arg(name);
}

QString backLine(const QString &name)
{
    return QStringLiteral("CVorlaneRemoteControl - Ligacao de volta [%1]").arg(name);
}

// Shorter link upkeep for the tests that wait through a retry interval or a silence: what they show
// is the window around a loss and a return, while tst_cboxconnection holds the intervals themselves.
CBoxConnection::Timings shortLinkTimings()
{
    CBoxConnection::Timings timings;
    timings.reconnectIntervalMs = 500;
    timings.quickRetryMs = 100;
    timings.quickRetryWindowMs = 1500;
    timings.networkSilenceMs = 1500;
    timings.silenceLookMs = 100;
    return timings;
}

bool ipv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

} // namespace

class TestItReconnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceComesBack_data();
    void deviceComesBack();
    void reopenedTheMomentItIsBack_data();
    void reopenedTheMomentItIsBack();
    void unreachableAtStart_data();
    void unreachableAtStart();
    void silentNetworkLinkIsOpenedAgain();
    void portChangeStopsRetriesOnOldName();
    void otherBoxFoundOnReturnSwitchesProfile();

private:
    // The INI file for `portName` and the window, without waiting for the link.
    void buildWindow(const QString &portName, int relayBoxId = 0, bool genericModel = false);
    // Waits until the panel shows `wanted` with POWER lit. Until then every look at the panel must
    // show either POWER dark with the buttons as `before`, or POWER lit with the buttons as
    // `wanted`: the buttons never move while the link is down, and the pass that lights POWER
    // again is the one that sets them.
    bool followsBoxOnReturn(const PanelView &before, const PanelView &wanted, int timeoutMs = 30000);

    CMainWindow *m_window = nullptr;
};

void TestItReconnect::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItReconnect::cleanup()
{
    destroyWindowAndAntennas(m_window);
    removeApplicationFiles();
}

void TestItReconnect::buildWindow(const QString &portName, int relayBoxId, bool genericModel)
{
    CSettingsRecord record;
    record.comPortName = portName;
    record.relayBoxId = relayBoxId;
    record.relayBoxName = QStringLiteral("Remote");
    record.save();
    m_window = genericModel ? new GenericModelWindow : new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

bool TestItReconnect::followsBoxOnReturn(const PanelView &before, const PanelView &wanted, int timeoutMs)
{
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const PanelView now = viewOf(panel);
        if (now.sameButtons(wanted) && now.power)
            return true;
        const bool down = !now.power && now.sameButtons(before);
        if (!down && !(now.power && now.sameButtons(wanted))) {
            qWarning("panel shows %s (before %s, wanted %s)", qPrintable(now.toString()), qPrintable(before.toString()),
                     qPrintable(wanted.toString()));
            return false;
        }
        if (clock.elapsed() > timeoutMs) {
            qWarning("still %s after %d ms", qPrintable(now.toString()), timeoutMs);
            return false;
        }
        QTest::qWait(10);
    }
}

void TestItReconnect::deviceComesBack_data()
{
    QTest::addColumn<QString>("transport"); // "pty" (through the link path), "tcp", "tcp6"
    QTest::addColumn<QString>("control");

    QTest::newRow("adapter unplugged and plugged in again") << "pty"
                                                            << "unplug:2500";
    QTest::newRow("network connection dropped") << "tcp"
                                                << "drop";
    QTest::newRow("network server restarts") << "tcp"
                                             << "unplug:2500";
    QTest::newRow("network server on IPv6 restarts") << "tcp6"
                                                     << "unplug:2500";
}

void TestItReconnect::deviceComesBack()
{
    QFETCH(QString, transport);
    QFETCH(QString, control);
    if (transport == QLatin1String("tcp6") && !ipv6Loopback())
        QSKIP("no IPv6 loopback on this machine");

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    QStringList args{"--model", "sw408k", "--antenna", "3", "--radio", "2", "--link", link};
    if (transport != QLatin1String("pty"))
        args << "--tcp"
             << "0";
    if (transport == QLatin1String("tcp6"))
        args << "--tcp-host"
             << "::1";
    BoxSimProcess sim(args);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString name = transport == QLatin1String("pty") ? link : sim.networkName();
    if (transport == QLatin1String("tcp6"))
        QVERIFY2(name.startsWith(QLatin1String("[::1]:")), qPrintable(name));
    QVERIFY(startWindow(sim, m_window, name));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    const PanelView live = expectedView({3}, 2, true);
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(live) && viewOf(panel).power, 20000);

    LogCapture log;
    QVERIFY2(sim.sendControl(control), qPrintable(sim.lastReply()));
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(panel).power, 10000);
    QVERIFY(!g_device->isLinkOk());
    // A pass may find the connection gone before the link has noticed: that failed pass darkens
    // POWER, the link's loss draws the buttons unknown.
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(unknownView()), 10000);

    // The box changes while the link is down; the panel shows it once the link is back.
    QVERIFY(sim.sendControl(QStringLiteral("set antenna 5")));
    QVERIFY(sim.sendControl(QStringLiteral("set radio 1")));
    QVERIFY(followsBoxOnReturn(unknownView(), expectedView({5}, 1, true)));
    QVERIFY(g_device->isOpen());
    QVERIFY(!g_device->isRetrying());
    QVERIFY(m_window->isVisible());

    // One line for the loss, one for the return, whatever the number of tries between them.
    const QStringList lines = log.linesStartingWith(LinkLines);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(lostLine(name)), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), backLine(name));

    // The polls go on over the new link, and the operator's keys reach the box again.
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 2));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F2);
    QVERIFY(sim.waitForReceived("K2\r\n", 10000));
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(expectedView({2}, 1, true)), 10000);
}

void TestItReconnect::reopenedTheMomentItIsBack_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("control");
    // The device's directory tells when the adapter is back; a dropped connection is tried again
    // at once. Either way the link is back well before the next periodic try.
    QTest::newRow("adapter back after 400 ms") << "pty"
                                               << "unplug:400";
    QTest::newRow("network connection dropped") << "tcp"
                                                << "drop";
}

void TestItReconnect::reopenedTheMomentItIsBack()
{
    QFETCH(QString, transport);
    QFETCH(QString, control);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    QStringList args{"--model", "sw408k", "--antenna", "3", "--link", link};
    if (transport == QLatin1String("tcp"))
        args << "--tcp"
             << "0";
    BoxSimProcess sim(args);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString name = transport == QLatin1String("pty") ? link : sim.networkName();
    QVERIFY(startWindow(sim, m_window, name));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).power, 20000);

    QElapsedTimer clock;
    clock.start();
    qint64 lostAt = -1;
    qint64 openedAt = -1;
    connect(&g_device->link(), &CBoxConnection::lost, this, [&]() { lostAt = clock.elapsed(); });
    connect(&g_device->link(), &CBoxConnection::opened, this, [&]() {
        if (lostAt >= 0 && openedAt < 0)
            openedAt = clock.elapsed();
    });
    LogCapture log;
    QVERIFY2(sim.sendControl(control), qPrintable(sim.lastReply()));
    QTRY_VERIFY_WITH_TIMEOUT(openedAt >= 0, 20000);
    QVERIFY2(openedAt - lostAt < CBoxConnection::ReconnectIntervalMs * 3 / 4,
             qPrintable(QStringLiteral("reopened %1 ms after the loss").arg(openedAt - lostAt)));
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).power, 10000);
    QVERIFY(!g_device->link().isWatchingForDevice());
    // The return is logged at the sweep's first good status, before the timer's passes begin.
    const int back = log.lines().indexOf(backLine(name));
    const int timer = log.lines().indexOf(QStringLiteral("CVorlaneRemoteControl::startMonitoring() - 1"));
    QVERIFY2(back >= 0 && timer > back, qPrintable(QStringLiteral("%1 %2").arg(back).arg(timer)));
}

void TestItReconnect::unreachableAtStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial port missing, then plugged in") << "missing";
    QTest::newRow("network connection refused, then the server comes") << "refused";
    QTest::newRow("host that does not resolve") << "unknown";
}

void TestItReconnect::unreachableAtStart()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "4", "--radio", "3", "--link", link, "--tcp", "0"});
    QString name;
    if (kind == QLatin1String("missing")) {
        name = link; // the simulator starts later
    } else if (kind == QLatin1String("refused")) {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        name = sim.networkName();
        QVERIFY(sim.sendControl(QStringLiteral("unplug:4000"))); // no listener for 4 s
    } else {
        // .invalid never resolves.
        name = QStringLiteral("nonexistent.invalid:4001");
    }

    LogCapture log;
    buildWindow(name);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(lostLine(name)), 1, 10000);
    QVERIFY(!g_device->isOpen());
    QVERIFY(!viewOf(panel).power);
    const PanelView initial = viewOf(panel);
    // Never opened: nothing is known of the box.
    QVERIFY2(initial.sameButtons(unknownView()), qPrintable(initial.toString()));

    if (kind == QLatin1String("missing"))
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    if (kind != QLatin1String("unknown")) {
        QVERIFY(followsBoxOnReturn(initial, expectedView({4}, 3, true)));
        QCOMPARE(log.linesStartingWith(LinkLines).size(), 2);
        QCOMPARE(log.linesStartingWith(LinkLines).at(1), backLine(name));
        return;
    }

    // A name that never resolves: still one line after several tries, the window alive, POWER dark.
    QTest::qWait(2 * CVorlaneRemoteControl::ReconnectIntervalMs + 500);
    QCOMPARE(log.linesStartingWith(LinkLines).size(), 1);
    QVERIFY(!g_device->isOpen());
    QVERIFY(!viewOf(panel).power);
    QVERIFY(m_window->isVisible());
    QCOMPARE(log.count(QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 0")), 1);
}

void TestItReconnect::silentNetworkLinkIsOpenedAgain()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "2", "--radio", "1", "--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString name = sim.networkName();
    QVERIFY(startWindow(sim, m_window, name));
    const CBoxConnection::Timings timings = shortLinkTimings();
    g_device->link().setTimings(timings);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    const PanelView live = expectedView({2}, 1, true);
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(live) && viewOf(panel).power, 20000);

    LogCapture log;
    QVERIFY(sim.sendControl(QStringLiteral("fault silent")));
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(panel).power, 10000);
    // A link that answered and then stays silent is given up and opened again.
    QTRY_COMPARE_WITH_TIMEOUT(sim.state().value(QStringLiteral("connections")), QStringLiteral("2"), 20000);
    QVERIFY(viewOf(panel).sameButtons(unknownView()));
    QVERIFY(!viewOf(panel).power);

    // The new connection has never answered: it is kept, and polled, however long it stays quiet.
    const int polls = sim.received().count("K0\r\n");
    // Kept means kept for longer than a link that had answered may stay silent.
    QTest::qWait(timings.networkSilenceMs + 1500);
    QCOMPARE(sim.state().value(QStringLiteral("connections")), QStringLiteral("2"));
    QVERIFY(sim.received().count("K0\r\n") > polls + 3);
    QVERIFY(viewOf(panel).sameButtons(unknownView()));

    QVERIFY(sim.sendControl(QStringLiteral("set antenna 6")));
    QVERIFY(sim.sendControl(QStringLiteral("fault none")));
    QVERIFY(followsBoxOnReturn(unknownView(), expectedView({6}, 1, true)));
    const QStringList lines = log.linesStartingWith(LinkLines);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(lostLine(name) + QStringLiteral("sem resposta")), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), backLine(name));
}

void TestItReconnect::portChangeStopsRetriesOnOldName()
{
    // The old port's server is away for 4 s; the new box answers at once.
    BoxSimProcess old({"--model", "sw408k", "--tcp", "0"});
    QVERIFY2(old.start(), qPrintable(old.errorString()));
    QVERIFY(old.sendControl(QStringLiteral("unplug:4000")));
    BoxSimProcess fresh({"--model", "sw408k", "--antenna", "5", "--radio", "2", "--tcp", "0"});
    QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));

    LogCapture log;
    buildWindow(old.networkName());
    const CBoxConnection::Timings timings = shortLinkTimings();
    g_device->link().setTimings(timings);
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(lostLine(old.networkName())), 1, 10000);

    auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("serialPortLineEdit"))->setText(fresh.networkName());
        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
    });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY(driver->ran());
    QCOMPARE(g_device->portName(), fresh.networkName());
    QCOMPARE(CSettingsRecord().comPortName, fresh.networkName());

    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(expectedView({5}, 2, true)) && viewOf(panel).power, 20000);
    // The old server comes back and nobody connects to it.
    QTRY_COMPARE_WITH_TIMEOUT(old.state().value(QStringLiteral("unplugged")), QStringLiteral("0"), 10000);
    // No try may reach it: two intervals in which one would have.
    QTest::qWait(2 * timings.reconnectIntervalMs + 500);
    QCOMPARE(old.state().value(QStringLiteral("connections")), QStringLiteral("0"));
    QCOMPARE(fresh.state().value(QStringLiteral("connections")), QStringLiteral("1"));
    QCOMPARE(log.countStartingWith(lostLine(old.networkName())), 1);
}

void TestItReconnect::otherBoxFoundOnReturnSwitchesProfile()
{
    // The generic model reports its relay box number; the box that comes back is number 4.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({"--model", "generic", "--relay", "1", "--link", link});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    buildWindow(link, 1, true);
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 30000);
    QVERIFY(sim.sendControl(QStringLiteral("unplug:2500")));
    QTRY_VERIFY_WITH_TIMEOUT(!g_device->isOpen(), 10000);
    QVERIFY(sim.sendControl(QStringLiteral("set relay 4")));

    QTest::ignoreMessage(QtDebugMsg, "CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [4]");
    QTRY_COMPARE_WITH_TIMEOUT(g_device->relayBoxId(), 4, 30000);
    QVERIFY(QFile::exists(appFile(QStringLiteral("VorlaneRemoteControl.ini.1"))));
    QCOMPARE(CSettingsRecord().relayBoxId, 4);
    QCOMPARE(g_device->portName(), link);
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 30000);
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 2));
}

QTEST_MAIN(TestItReconnect)
#include "tst_it_reconnect.moc"
