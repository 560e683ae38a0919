// The whole window against the simulated switch box: what the operator's keys send, what the
// box's status lights, and the switch to another relay box's profile (and one that cannot be stored).

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "bandfollow/cbandfollowdialog.h"
#include "mainwindow/cmainwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace mainwindowtesting;

namespace {

const QByteArray Poll("K0\r\n");

// Keys as "F3", "Shift+F1" or "F12,F5" (pressed one after the other).
QList<QKeySequence> keySequences(const QString &keys)
{
    QList<QKeySequence> list;
    for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << QKeySequence(key);
    return list;
}

} // namespace

class TestItMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowShowsTheBoxState_data();
    void windowShowsTheBoxState();
    void shortcutsReachTheBox_data();
    void shortcutsReachTheBox();
    void relayNumberZeroSwitchesProfile();
    void failedSwapWaitsForAnotherNumberOrASave();
    void openBandFollowDialogFollowsTheSwap();

private:
    // Over the simulator's pty, or with tcp over its TCP listener (the arguments then need --tcp).
    bool startWindow(BoxSimProcess &sim, int relayBoxId, bool tcp = false);

    CMainWindow *m_window = nullptr;
};

void TestItMainWindow::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItMainWindow::cleanup()
{
    destroyWindow(m_window);
    removeApplicationFiles();
}

bool TestItMainWindow::startWindow(BoxSimProcess &sim, int relayBoxId, bool tcp)
{
    if (!prepareBoxFor(sim, relayBoxId, QStringLiteral("Station")))
        return false;
    if (tcp) {
        CSettingsRecord record;
        record.comPortName = sim.networkName();
        record.save();
    }
    m_window = new CMainWindow;
    m_window->show();
    m_window->activateWindow();
    // A network connection comes up after the window is built.
    return QTest::qWaitForWindowActive(m_window) && QTest::qWaitFor([]() { return g_device->isOpen(); }, 10000);
}

static QStringList withTransport(QStringList args, bool tcp)
{
    if (tcp)
        args << "--tcp"
             << "0";
    return args;
}

void TestItMainWindow::windowShowsTheBoxState_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("serial port") << false;
    QTest::newRow("network serial server") << true;
}

void TestItMainWindow::windowShowsTheBoxState()
{
    QFETCH(bool, tcp);
    BoxSimProcess sim(withTransport({"--model", "sw408k", "--antenna", "2", "--radio", "3", "--send"}, tcp));
    QVERIFY(startWindow(sim, 0, tcp));

    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->tabText(0), QStringLiteral("A1"));
    QCOMPARE(tabs->tabText(5), QStringLiteral("A6"));
    QCOMPARE(m_window->interfaceMode(), 1);
    QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("azimuthalWidget"))->isHidden());
    QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("memoryButtonsFrame"))->isHidden());
    // The title names the box's port or network name.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - Station [%1]").arg(g_device->portName()));
    QVERIFY(!g_device->portName().isEmpty());

    QVERIFY(sim.waitForReceived(Poll, 10000));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(panel->antennaButtons().at(1)->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->radioButtons().at(2)->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->powerLed()->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->sendLed()->isChecked(), 10000);
    QVERIFY(!panel->antennaButtons().at(0)->isChecked());

    // A change at the box shows on the next polls.
    QVERIFY(sim.sendControl(QStringLiteral("set antenna 5")));
    QVERIFY(sim.sendControl(QStringLiteral("set send 0")));
    QTRY_VERIFY_WITH_TIMEOUT(panel->antennaButtons().at(4)->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->antennaButtons().at(1)->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->sendLed()->isChecked(), 10000);
}

void TestItMainWindow::shortcutsReachTheBox_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("forbidden");
    QTest::addColumn<QString>("stateKey");
    QTest::addColumn<QString>("stateValue");
    QTest::addColumn<bool>("tcp");

    struct Row
    {
        const char *name;
        const char *keys;
        QByteArray expected;
        QByteArray forbidden;
        const char *stateKey;
        const char *stateValue;
    };
    const Row rows[] = {
        {"F3 antenna 3", "F3", "K3\r\n", QByteArray(), "antenna", "3"},
        {"F6 antenna 6", "F6", "K6\r\n", QByteArray(), "antenna", "6"},
        {"F8 radio 2", "F8", "K8\r\n", QByteArray(), "radio", "2"},
        // With no rotors F9 is the third radio, not the rotor toggle.
        {"F9 radio 3", "F9", "K9\r\n", QByteArray(), "radio", "3"},
        // F12 arms the split: the next antenna key sends the split command instead of switching.
        {"F12 F5 split", "F12,F5", "KE\r\n", "K5\r\n", "split", "1"},
    };
    for (bool tcp : {false, true}) {
        for (const Row &row : rows) {
            QTest::addRow("%s%s", row.name, tcp ? " over TCP" : "")
                << row.keys << row.expected << row.forbidden << row.stateKey << row.stateValue << tcp;
        }
    }
}

void TestItMainWindow::shortcutsReachTheBox()
{
    QFETCH(QString, keys);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, forbidden);
    QFETCH(QString, stateKey);
    QFETCH(QString, stateValue);
    QFETCH(bool, tcp);

    BoxSimProcess sim(withTransport({"--model", "sw408k", "--antenna", "1", "--radio", "1"}, tcp));
    QVERIFY(startWindow(sim, 0, tcp));
    QVERIFY(sim.waitForReceived(Poll, 10000));
    sim.clearReceived();

    for (const QKeySequence &key : keySequences(keys))
        QTest::keySequence(m_window, QKeySequence(key[0]));
    QVERIFY2(sim.waitForReceived(expected, 10000), sim.received().toHex(' ').constData());
    QTRY_COMPARE_WITH_TIMEOUT(sim.state().value(stateKey), stateValue, 10000);

    // A few more polls, then nothing else may have been commanded.
    const int polls = sim.received().count(Poll);
    QVERIFY(sim.waitForReceived(Poll, 10000, polls + 3));
    const QByteArray all = sim.received();
    QCOMPARE(all.count(expected), 1);
    if (!forbidden.isEmpty())
        QVERIFY2(!all.contains(forbidden), all.toHex(' ').constData());
    QVERIFY(!static_cast<CDeviceSW408KControl *>(g_device)->isSplitArmed());
}

void TestItMainWindow::relayNumberZeroSwitchesProfile()
{
    QTest::ignoreMessage(QtDebugMsg, "CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [0]");
    // The switch box always reports relay number 0; the INI default is 1.
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "4"});
    QVERIFY(startWindow(sim, 1));

    const QString profile = appFile(QStringLiteral("VorlaneRemoteControl.ini.1"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(profile), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(CSettingsRecord().relayBoxId, 0, 10000);
    const CSettingsRecord now;
    QCOMPARE(now.relayBoxName, QStringLiteral("0"));
    QCOMPARE(now.comPortName, sim.portName());
    QCOMPARE(g_device->relayBoxId(), 0);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - 0 [%1]").arg(sim.portName()));

    // The stored profile is the old file: box 1 with its name.
    QSettings stored(profile, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("relayBoxId")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("relayBoxName")).toString(), QStringLiteral("Station"));

    // The port was reopened and the polls go on there.
    QVERIFY(g_device->isOpen());
    sim.clearReceived();
    QVERIFY(sim.waitForReceived(Poll, 10000, 3));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(panel->antennaButtons().at(3)->isChecked(), 10000);
    // Box 0 is now the expected one: no second switch.
    QVERIFY(!QFile::exists(appFile(QStringLiteral("VorlaneRemoteControl.ini.0"))));
}

void TestItMainWindow::failedSwapWaitsForAnotherNumberOrASave()
{
    // The generic model reports the simulator's relay number. Box 1's profile cannot be stored (a
    // directory in its place), so no swap can leave the file with the box's number.
    const QString blocked = appFile(QStringLiteral("VorlaneRemoteControl.ini.1"));
    QVERIFY(QDir().mkdir(blocked));
    struct RemoveBlocked
    {
        QString path;
        ~RemoveBlocked() { QDir(path).removeRecursively(); }
    } removeBlocked{blocked};
    BoxSimProcess sim({"--model", "generic", "--relay", "4"});
    QVERIFY(prepareBoxFor(sim, 1, QStringLiteral("Station")));
    LogCapture log;
    m_window = new GenericModelWindow;
    m_window->show();
    const QString to4 = QStringLiteral("CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [4]");
    const QString to5 = QStringLiteral("CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [5]");
    const QString notInPlace =
        QStringLiteral("CMainWindow::onRotorRelayBoxIdChanged() - the settings of box %1 are not "
                       "in place: tried again when the box reports another number or a save has "
                       "worked");
    const QString openLine = QStringLiteral("CVorlaneRemoteControl::open() - ");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(to4), 1, 20000);
    QCOMPARE(log.count(notInPlace.arg(4)), 1);

    // Passes go on with the box still reporting 4: no second try, no reopening.
    sim.clearReceived();
    QVERIFY(sim.waitForReceived(Poll, 20000, 4));
    QCOMPARE(log.count(to4), 1);
    QCOMPARE(log.countStartingWith(openLine), 1);
    QCOMPARE(g_device->relayBoxId(), 1);
    QCOMPARE(CSettingsRecord().relayBoxId, 1);

    // Another number is tried once.
    QVERIFY(sim.sendControl(QStringLiteral("set relay 5")));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(to5), 1, 20000);
    QCOMPARE(log.count(notInPlace.arg(5)), 1);
    sim.clearReceived();
    QVERIFY(sim.waitForReceived(Poll, 20000, 4));
    QCOMPARE(log.count(to5), 1);
    QCOMPARE(log.countStartingWith(openLine), 1);

    // The way is clear again, but only a save that works says so: then the swap is made.
    QVERIFY(QDir(blocked).removeRecursively());
    sim.clearReceived();
    QVERIFY(sim.waitForReceived(Poll, 20000, 3));
    QCOMPARE(log.count(to5), 1);
    QVERIFY(CSettingsRecord().save());
    QTRY_COMPARE_WITH_TIMEOUT(g_device->relayBoxId(), 5, 20000);
    QCOMPARE(log.count(to5), 2);
    QCOMPARE(CSettingsRecord().relayBoxId, 5);
    QVERIFY(QFileInfo(blocked).isFile());
    QCOMPARE(log.countStartingWith(openLine), 2);
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 20000);
}

void TestItMainWindow::openBandFollowDialogFollowsTheSwap()
{
    const QString rigOf1 = QStringLiteral("127.0.0.1:4601");
    const QString rigOf2 = QStringLiteral("127.0.0.1:4602");
    const QString typed = QStringLiteral("127.0.0.1:4611");
    BoxSimProcess sim({"--model", "generic", "--relay", "1"});
    QVERIFY(prepareBoxFor(sim, 1, QStringLiteral("Station")));
    {
        CSettingsRecord record;
        record.bandFollow.rigs[0] = rigOf1;
        QVERIFY(record.save());
        // Box 2's stored profile: the same file with its own number and rig.
        const QString profile2 = appFile(QStringLiteral("VorlaneRemoteControl.ini.2"));
        QVERIFY(QFile::copy(CSettingsRecord::filePath(), profile2));
        QSettings stored(profile2, QSettings::IniFormat);
        stored.setValue(QStringLiteral("relayBoxId"), 2);
        stored.setValue(QStringLiteral("BandFollow/rig1"), rigOf2);
    }
    m_window = new GenericModelWindow;
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 20000);

    // The generic model reports the simulator's relay number but has no radios, so no menu entry:
    // the dialog is opened as the entry would.
    QVERIFY(QMetaObject::invokeMethod(m_window, "onShowBandFollowDialog"));
    CBandFollowDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<CBandFollowDialog *>()) && dialog->isVisible(), 10000);
    QCOMPARE(dialog->settings().rigs[0], rigOf1);
    CBandFollowSettings edited = dialog->settings();
    edited.rigs[0] = typed;
    dialog->setSettings(edited, QStringList());

    QVERIFY(sim.sendControl(QStringLiteral("set relay 2")));
    QTRY_COMPARE_WITH_TIMEOUT(g_device->relayBoxId(), 2, 20000);
    // The dialog shows the box now there; what was typed for box 1 went into box 1's profile, as the
    // settings dialog's edits do.
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->settings().rigs[0], rigOf2);
    QCOMPARE(CSettingsRecord().bandFollow.rigs[0], rigOf2);
    QSettings stored1(appFile(QStringLiteral("VorlaneRemoteControl.ini.1")), QSettings::IniFormat);
    QCOMPARE(stored1.value(QStringLiteral("BandFollow/rig1")).toString(), typed);
}

QTEST_MAIN(TestItMainWindow)
#include "tst_it_mainwindow.moc"
