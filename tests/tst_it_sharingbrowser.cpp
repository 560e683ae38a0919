// The panel's page in a real browser (headless chromium driven by tests/sharingpanel.py) against the
// sharing server of a controller on the simulated box. The script asks this test, a line at a time,
// for what only the test can do or see: the bytes on the wire, a change at the box, a refusal, the
// box gone. Without chromium the test is skipped (exit code 77).
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "sharing/csharingserver.h"
#include "support/devicerig.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"

#include <cstdio>

namespace {
constexpr int Generous = 10000;
constexpr int SkipCode = 77;
} // namespace

class TestItSharingBrowser : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void panelInTheBrowser();

private:
    // One request of the script's; the answer starts with "yes" when it held.
    QByteArray answer(const QByteArray &request);

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CSharingServer *m_server = nullptr;
};

void TestItSharingBrowser::cleanup()
{
    delete m_server;
    m_server = nullptr;
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

QByteArray TestItSharingBrowser::answer(const QByteArray &request)
{
    if (request == "clear") {
        m_sim->clearReceived();
        return "yes";
    }
    if (request.startsWith("wire ")) {
        const QByteArray command = request.mid(5);
        return m_sim->waitForReceived(command, Generous) ? "yes" : "no: " + m_sim->received().toHex();
    }
    if (request == "nothing sent") {
        QTest::qWait(300);
        const QStringList commands = commandsIn(m_sim->received(), true);
        return commands.isEmpty() ? "yes" : "no: " + commands.join(QLatin1Char(' ')).toLatin1();
    }
    if (request.startsWith("sim ")) {
        return m_sim->sendControl(QString::fromLatin1(request.mid(4))) ? "yes" : "no";
    }
    if (request == "hold") {
        // The box keeps reporting what it shows now, whatever it is told, until released.
        const CDeviceStatus status = m_controller->lastStatus();
        const QString fixed = QStringLiteral("set status 0x%1 0x%2")
                                  .arg(quint8(status.statusBytes[0]), 2, 16, QLatin1Char('0'))
                                  .arg(quint8(status.statusBytes[1]), 2, 16, QLatin1Char('0'));
        return status.valid && m_sim->sendControl(fixed) ? "yes" : "no";
    }
    if (request == "release")
        return m_sim->sendControl(QStringLiteral("set status auto")) ? "yes" : "no";
    if (request.startsWith("gate ")) {
        const QString reason = QString::fromUtf8(request.mid(5));
        if (reason == QLatin1String("off"))
            m_controller->setPressGate(nullptr);
        else
            m_controller->setPressGate([reason]() { return reason; });
        return "yes";
    }
    if (request == "stop") {
        m_sim->stop();
        return "yes";
    }
    return "no: unknown request";
}

void TestItSharingBrowser::panelInTheBrowser()
{
    QFile::remove(CSettingsRecord::filePath());
    m_sim = new BoxSimProcess(QStringList{"--model", "switch", "--antenna", "1", "--radio", "1"});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_controller = new CDeviceSW408KControl(CSettingsRecord());
    m_controller->setMonitoringInterval(50);
    m_server = new CSharingServer(m_controller);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    QVERIFY(m_controller->open(m_sim->portName()));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->state().known, Generous);

    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(VORLANE_SOURCE_DIR "/tests/sharingpanel.py"),
                          QString::number(m_server->serverPort())};
    // Where the page's screenshots go, when a developer wants to look at it.
    if (qEnvironmentVariableIsSet("VORLANE_PANEL_SCREENSHOTS"))
        arguments << qEnvironmentVariable("VORLANE_PANEL_SCREENSHOTS");
    // Debian's own python, where python3-selenium is installed.
    script.start(QStringLiteral("/usr/bin/python3"), arguments);
    QVERIFY(script.waitForStarted(Generous));
    QByteArray said;
    bool done = false;
    QDeadlineTimer deadline(30 * Generous);
    while (!deadline.hasExpired() && (script.state() == QProcess::Running || script.canReadLine())) {
        if (!script.canReadLine()) {
            QTest::qWait(10);
            continue;
        }
        const QByteArray line = script.readLine().trimmed();
        said += line + '\n';
        if (line == "done") {
            done = true;
        } else if (line.startsWith("ask ")) {
            const QByteArray reply = answer(line.mid(4));
            said += "  " + reply + '\n';
            script.write(reply + '\n');
        }
    }
    if (script.state() == QProcess::Running) {
        script.kill();
        script.waitForFinished(Generous);
    }
    QVERIFY2(done && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, said.constData());
}

int main(int argc, char **argv)
{
    // The only reason to skip: no browser to drive. With chromium there, a missing driver or
    // selenium is a fault of the machine's setup, and fails.
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        std::printf("SKIP: chromium is not installed (scripts/setup installs it)\n");
        return SkipCode;
    }
    QApplication app(argc, argv);
    TestItSharingBrowser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_it_sharingbrowser.moc"
