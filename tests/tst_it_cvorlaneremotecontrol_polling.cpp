// The window keeps serving the operator while the controller polls the simulated box: what runs
// inside the waits of a pass, what has to wait for the running query, and what may happen to the
// window or the port meanwhile.
#include <QtTest>

#include <QFile>
#include <QPointer>
#include <functional>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/models/cdevicetridexms.h"
#include "dialogs/csettingsdialog.h"
#include "mainwindow/cmainwindow.h"
#include "support/devicerig.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

const QString StatusCommand = QStringLiteral("Comando [K0] receber status");
const QString StatusReply = QStringLiteral("Resposta de [K0]: 6 bytes");
const QString SweepIn = QStringLiteral("CVorlaneRemoteControl::startMonitoring() - IN");
const QString SweepOut = QStringLiteral("CVorlaneRemoteControl::startMonitoring() - OUT");

// Runs `action` once, from the event loop, while `controller` is in the sleep that follows the
// write of a status query (the last line logged is that query's command). False if that moment
// did not come within the time limit.
bool runInsideStatusWait(CVorlaneRemoteControl *controller, const LogCapture &log, const std::function<void()> &action)
{
    bool ran = false;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        if (ran || !controller->isBusy() || log.lines().isEmpty() || log.lines().constLast() != StatusCommand)
            return;
        ran = true;
        probe.stop();
        action();
    });
    probe.start();
    QElapsedTimer clock;
    clock.start();
    while (!ran && clock.elapsed() < 15000)
        QTest::qWait(1);
    return ran;
}

// Lines logged from the first occurrence of `line` on (the whole log when it is absent).
QStringList linesFrom(const LogCapture &log, const QString &line)
{
    const QStringList lines = log.lines();
    return lines.mid(qMax(0, lines.indexOf(line)));
}

// Records whether a widget painted, once armed, before the status reply was logged.
class PaintSpy : public QObject
{
public:
    PaintSpy(QWidget *widget, const LogCapture &log) : m_log(log) { widget->installEventFilter(this); }
    bool armed = false;
    bool paintedBeforeReply = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Paint && !m_log.lines().contains(StatusReply))
            paintedBeforeReply = true;
        return false;
    }

private:
    const LogCapture &m_log;
};

} // namespace

class TestResponsivePolling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressDuringAWaitGoesOutAtOnce();
    void panelPaintsDuringAWait();
    void queryingHandlerWaitsForTheRunningQuery();
    void portReopenedDuringAWaitSweepsAfterThePass();
    void windowDeletedDuringAWaitLeavesThePassSafe();
    void relayBoxSwitchSweepsBeforeTheRestOfThePass_data();
    void relayBoxSwitchSweepsBeforeTheRestOfThePass();
    void dialogAskedForDuringAWaitLetsPollingGoOn();
    void windowSweepsAfterItIsShown();

private:
    template <typename Controller> bool startController(Controller *&controller, const QStringList &simArguments);
    bool startWindow(BoxSimProcess &sim, int relayBoxId);

    BoxSimProcess *m_sim = nullptr;
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CMainWindow *m_window = nullptr;
};

void TestResponsivePolling::init()
{
    mainwindowtesting::removeApplicationFiles();
}

void TestResponsivePolling::cleanup()
{
    if (m_window)
        mainwindowtesting::destroyWindow(m_window);
    destroyDeviceRig(m_controller, m_panel, m_sim);
    mainwindowtesting::removeApplicationFiles();
}

template <typename Controller>
bool TestResponsivePolling::startController(Controller *&controller, const QStringList &simArguments)
{
    m_sim = new BoxSimProcess(simArguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    controller = new Controller(CSettingsRecord());
    m_controller = controller;
    m_panel = new CVorlaneRemoteControlWidget();
    controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_panel->show();
    return controller->open(m_sim->portName());
}

bool TestResponsivePolling::startWindow(BoxSimProcess &sim, int relayBoxId)
{
    if (!mainwindowtesting::prepareBoxFor(sim, relayBoxId))
        return false;
    m_window = new CMainWindow;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window) && g_device->isOpen();
}

void TestResponsivePolling::pressDuringAWaitGoesOutAtOnce()
{
    CDeviceSW408KControl *controller = nullptr;
    QVERIFY(startController(controller, {"--model", "sw408k", "--antenna", "1"}));
    LogCapture log;
    QVERIFY(runInsideStatusWait(controller, log, [this]() { m_panel->antennaButtons().at(2)->click(); }));
    QVERIFY(m_sim->waitForReceived("K3\r\n"));
    // The command went out inside the pass, and the pass still read its own reply.
    const QStringList pass = linesFrom(log, StatusCommand);
    QVERIFY2(pass.indexOf(QStringLiteral("Comando TogleRX")) >= 0, qPrintable(pass.join('\n')));
    QVERIFY(pass.indexOf(QStringLiteral("Comando TogleRX")) < pass.indexOf(StatusReply));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("3"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->antennaButtons().at(2)->isChecked(), 10000);
    QCOMPARE(log.count(QStringLiteral("................. monitoring has fail")), 0);
    // Byte for byte: the poll, the press, the polls after it.
    const QStringList commands = commandsIn(m_sim->received());
    const int press = commands.indexOf(QStringLiteral("K3"));
    QVERIFY(press > 0);
    QCOMPARE(commands.at(press - 1), QStringLiteral("K0"));
    QCOMPARE(commandsIn(m_sim->received(), true).count(QStringLiteral("K3")), 1);
}

void TestResponsivePolling::panelPaintsDuringAWait()
{
    CDeviceSW408KControl *controller = nullptr;
    QVERIFY(startController(controller, {"--model", "sw408k"}));
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
    LogCapture log;
    PaintSpy spy(m_panel, log);
    QVERIFY(runInsideStatusWait(controller, log, [&]() {
        spy.armed = true;
        m_panel->update();
    }));
    // The paint is served inside the same wait, before the pass reads its reply.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(StatusReply), 10000);
    QVERIFY(spy.paintedBeforeReply);
}

void TestResponsivePolling::queryingHandlerWaitsForTheRunningQuery()
{
    CDeviceTridexMS *controller = nullptr;
    QVERIFY(startController(controller, {"--model", "tridexms", "--rotor", "none", "--relay", "0"}));
    controller->setMonitoringInterval(200);
    // The initial sweep's rotor toggles leave a rotor selected; without one a pass reads only "K0".
    QVERIFY(m_sim->sendControl("set rotor none"));
    QTRY_VERIFY_WITH_TIMEOUT(controller->isLinkOk(), 10000);
    m_sim->clearReceived();
    LogCapture log;
    QVERIFY(runInsideStatusWait(controller, log, [this]() { m_panel->antennaButtons().at(1)->click(); }));
    QVERIFY(m_sim->waitForReceived("K2\r\n"));
    // The toggle went out at once; its two status reads came only after the pass's reply.
    QTRY_VERIFY_WITH_TIMEOUT(linesFrom(log, StatusCommand).count(StatusCommand) >= 3, 10000);
    const QStringList pass = linesFrom(log, StatusCommand);
    const int toggle = pass.indexOf(QStringLiteral("Comando TogleRX"));
    const int reply = pass.indexOf(StatusReply);
    QVERIFY2(toggle > 0 && toggle < reply, qPrintable(pass.join('\n')));
    QCOMPARE(pass.indexOf(StatusCommand, 1) > reply, true);
    QCOMPARE(log.countStartingWith(QStringLiteral("................. CVorlaneRemoteControl::getStatus()")), 0);
    QCOMPARE(log.count(QStringLiteral("................. monitoring has fail")), 0);
    QStringList commands = commandsIn(m_sim->received());
    commands = commands.mid(commands.indexOf(QStringLiteral("K2")) - 1, 4);
    QCOMPARE(commands, (QStringList{"K0", "K2", "K0", "K0"}));
}

void TestResponsivePolling::portReopenedDuringAWaitSweepsAfterThePass()
{
    CDeviceSW408KControl *controller = nullptr;
    QVERIFY(startController(controller, {"--model", "sw408k"}));
    BoxSimProcess other({"--model", "sw408k", "--antenna", "5"});
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    LogCapture log;
    QVERIFY(runInsideStatusWait(controller, log, [&]() {
        controller->close();
        controller->open(other.portName());
    }));
    // The waiting pass gave up on the old port; the new one is swept after it, then polled.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(SweepOut), 10000);
    const QStringList pass = linesFrom(log, StatusCommand);
    const int failed = pass.indexOf(QStringLiteral("................. monitoring has fail"));
    QVERIFY2(failed > 0 && failed < pass.indexOf(SweepIn), qPrintable(pass.join('\n')));
    QVERIFY(other.waitForReceived("K0\r\n", 10000, 4));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->antennaButtons().at(4)->isChecked(), 10000);
    m_sim->clearReceived();
    QTest::qWait(300);
    QCOMPARE(m_sim->received(), QByteArray());
}

void TestResponsivePolling::windowDeletedDuringAWaitLeavesThePassSafe()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, 0));
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 10000);
    LogCapture log;
    QVERIFY(runInsideStatusWait(g_device, log, [this]() {
        delete m_window;
        m_window = nullptr;
    }));
    QCOMPARE(g_device->remoteControlWidget(), nullptr);
    QCOMPARE(g_device->azimuthalWidget(), nullptr);
    // The pass ends and polling goes on without a panel to show it.
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 3));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(StatusReply) >= 3, 10000);
    QCOMPARE(log.countStartingWith(QStringLiteral("ANTENA [")), 0);
    QVERIFY(g_device->isLinkOk());
    g_device->close();
    delete g_device;
    g_device = nullptr;
}

void TestResponsivePolling::relayBoxSwitchSweepsBeforeTheRestOfThePass_data()
{
    QTest::addColumn<bool>("rotors");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("boxNumber");
    // The switch box answers as box 0; the window expects box 1.
    QTest::newRow("switch box") << false << QStringList{"--model", "sw408k", "--antenna", "2"} << 0;
    // Rotor 0 selected at 120 degrees; the reapplied settings put its antenna back at 0.
    QTest::newRow("rotor box") << true << QStringList{"--model", "generic", "--relay", "4", "--heading0", "120"} << 4;
}

// The window's swap reopens the port from inside the pass that reported the other box: the new
// port is swept there, before that pass goes on with its heading read and its buttons, so the
// pass meets antennas that know the new box's headings.
void TestResponsivePolling::relayBoxSwitchSweepsBeforeTheRestOfThePass()
{
    QFETCH(bool, rotors);
    QFETCH(QStringList, arguments);
    QFETCH(int, boxNumber);
    BoxSimProcess sim(arguments);
    LogCapture log;
    if (rotors) {
        QVERIFY(mainwindowtesting::prepareBoxFor(sim, 1));
        m_window = new mainwindowtesting::GenericModelWindow;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window) && g_device->isOpen());
    } else {
        QVERIFY(startWindow(sim, 1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(g_device->relayBoxId(), boxNumber, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(SweepOut), 2, 10000);
    const QStringList after = linesFrom(
        log, QStringLiteral("CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [%1]").arg(boxNumber));
    const int reopened = after.indexOf(QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 1"));
    const int sweep = after.indexOf(SweepIn);
    const int swept = after.indexOf(SweepOut);
    int restOfPass = -1;
    for (int i = 0; i < after.size() && restOfPass < 0; ++i)
        restOfPass = after.at(i).startsWith(QStringLiteral("ANTENA [0] = > ")) ? i : -1;
    QVERIFY2(reopened > 0 && reopened < sweep && sweep < swept && swept < restOfPass, qPrintable(after.join('\n')));
    // The pass reads the heading the sweep has just given the antenna: no movement ends.
    const QStringList rest = after.mid(swept);
    const int nextPass = rest.indexOf(StatusCommand);
    for (const QString &line : rest.mid(0, nextPass))
        QVERIFY2(!line.startsWith(QStringLiteral("................. finalizando")), qPrintable(after.join('\n')));
    if (rotors)
        QCOMPARE(g_device->antennas().first()->angle(), 120.0);
    else
        QTRY_VERIFY_WITH_TIMEOUT(g_device->remoteControlWidget()->antennaButtons().at(1)->isChecked(), 10000);
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 3));
}

void TestResponsivePolling::dialogAskedForDuringAWaitLetsPollingGoOn()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(startWindow(sim, 0));
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 10000);
    LogCapture log;
    int repliesWhileOpen = -1;
    auto driver = mainwindowtesting::ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        const int atOpen = log.count(StatusReply);
        QTimer::singleShot(1000, dialog, [&, dialog, atOpen]() {
            repliesWhileOpen = log.count(StatusReply) - atOpen;
            dialog->reject();
        });
    });
    // Asked for in the middle of a poll (Ctrl+F5 or the menu): the dialog opens once that pass
    // has returned, so the passes go on under it instead of waiting for it to close.
    QVERIFY(runInsideStatusWait(g_device, log, [this]() {
        QVERIFY(QMetaObject::invokeMethod(m_window, "onShowSettingsDialog", Qt::DirectConnection));
    }));
    QTRY_VERIFY_WITH_TIMEOUT(driver->ran(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(repliesWhileOpen >= 0, 10000);
    QVERIFY2(repliesWhileOpen >= 3, qPrintable(QString::number(repliesWhileOpen)));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), nullptr, 10000);
}

void TestResponsivePolling::windowSweepsAfterItIsShown()
{
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(mainwindowtesting::prepareBoxFor(sim, 0));
    LogCapture log;
    m_window = new CMainWindow;
    // The port is open, but nothing has gone to the box while the window was being built.
    QVERIFY(g_device->isOpen());
    QVERIFY(log.lines().contains(QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 1")));
    QCOMPARE(log.count(StatusCommand), 0);
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(SweepOut), 10000);
    QVERIFY(sim.waitForReceived("K0\r\n", 10000, 5));
    // The sweep's three status reads, then the timer's polls: nothing else on the wire.
    const QByteArray wire = sim.received();
    QCOMPARE(wire.left(5 * 4), QByteArray("K0\r\n").repeated(5));
    QCOMPARE(commandsIn(wire, true), QStringList());
}

QTEST_MAIN(TestResponsivePolling)
#include "tst_it_cvorlaneremotecontrol_polling.moc"
