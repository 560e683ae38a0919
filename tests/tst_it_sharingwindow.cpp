// Sharing as the window runs it: off by default, on from the [Sharing] group or the "Sharing…"
// dialog, and a client's press drawn on the window's panel like the operator's own.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "dialogs/csharingdialog.h"
#include "sharing/csharingserver.h"
#include "support/faultwindow.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {
// A loopback port free a moment ago.
quint16 freePort()
{
    // Port 0 lets the system pick the number; the probe closes on return, after the port was read,
    // so the window's server can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QAction *sharingAction(CMainWindow *window)
{
    // The search covers the whole object tree and matches the exact label, so a reworded or
    // translated menu entry gives nullptr, which the callers check.
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Sharing…"))
            return action;
    }
    return nullptr;
}
} // namespace

class TestItSharingWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offByDefault();
    void onFromTheFile();
    void onFromTheDialog();

private:
    // A member, not a local, so that cleanup() still gets the window when a failed QVERIFY has
    // returned from the test early.
    CMainWindow *m_window = nullptr;
};

void TestItSharingWindow::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItSharingWindow::cleanup()
{
    destroyWindowAndAntennas(m_window);
    removeApplicationFiles();
}

void TestItSharingWindow::offByDefault()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, m_window));
    QVERIFY(sharingAction(m_window));
    const CSharingServer *server = m_window->findChild<CSharingServer *>();
    // Both ways of being off pass: no server object at all, or one that does not listen.
    QVERIFY(!server || !server->isListening());
}

void TestItSharingWindow::onFromTheFile()
{
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1"});
    QVERIFY(sim.start());
    const quint16 port = freePort();
    CSettingsRecord record;
    record.sharing.enabled = true;
    record.sharing.port = port;
    record.sharing.token = CSharingSettings::newToken();
    // Saved before the window starts, because this test is about what it finds at its start.
    QVERIFY(record.save());
    QVERIFY(startWindow(sim, m_window));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    // Antenna 1 must be on the panel first; the later change to 3 can then be put down to the
    // client's press.
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel) == expectedView({1}, 1, true), 20000);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(10000));
    client.write("K3\r\n");
    QVERIFY(sim.waitForReceived("K3\r\n", 10000));
    // The window's panel shows the box's answer to the client's press.
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel) == expectedView({3}, 1, true), 10000);
    client.write("K0\r\n");
    // The client and the window's server share this thread, so the wait has to keep the event loop
    // running for the answer to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= 7, 10000);
    QVERIFY(client.readAll().startsWith("ST="));
}

void TestItSharingWindow::onFromTheDialog()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, m_window));
    QAction *action = sharingAction(m_window);
    QVERIFY(action);
    // trigger() returns only when its slots have, so the dialog must open without an exec() loop,
    // which would block here.
    action->trigger();
    CSharingDialog *dialog = m_window->findChild<CSharingDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
    const quint16 port = freePort();
    dialog->findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    // QSpinBox clamps to its range; a port outside it would fail the serverPort() comparison
    // below.
    dialog->findChild<QSpinBox *>(QStringLiteral("sharingPort"))->setValue(port);
    dialog->accept();

    const CSharingServer *server = m_window->findChild<CSharingServer *>();
    QVERIFY(server);
    // Checked without waiting: the server must already listen when accept() returns.
    QVERIFY(server->isListening());
    QCOMPARE(server->serverPort(), port);
    // The test chose no address, so loopback is what the dialog gives by itself.
    QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    // A newly built record shows that the port was stored, not just used by the running server.
    QCOMPARE(CSettingsRecord().sharing.port, port);
}

QTEST_MAIN(TestItSharingWindow)
#include "tst_it_sharingwindow.moc"
