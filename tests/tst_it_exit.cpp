// The real executable against the simulated switch box on a pty, ended on every path an operator's
// session ends it: SIGTERM, SIGINT, SIGHUP, File > Quit's Ctrl+Q, and the X server going away. Each
// time the settings are saved through the checked writer, the port is closed (its lock file gone,
// the terminal's exclusive mode cleared) and, but for the lost X server, the exit code is 0.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/cexitsignals.h"
#include "device/link/clinkproblem.h"
#include "support/portablecopy.h"
#include "support/xserver.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The exclusive mode of the pty's terminal: 1 set, 0 clear, -1 unknown.
int exclusiveMode(const QString &tty)
{
    const int fd = ::open(QFile::encodeName(tty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int exclusive = -1;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        exclusive = -1;
    ::close(fd);
    return exclusive;
}

} // namespace

class TestItExit : public QObject
{
    Q_OBJECT

private slots:
    void endsInOrder_data();
    void endsInOrder();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
    void burstOfSignalsIsOneExit_data();
    void burstOfSignalsIsOneExit();

private:
    // A private copy of the program with an INI naming the simulator's port; empty on failure.
    static QString prepare(const QTemporaryDir &dir, const BoxSimProcess &sim);
};

QString TestItExit::prepare(const QTemporaryDir &dir, const BoxSimProcess &sim)
{
    return portableCopy(dir, simulatorIni(sim, "relayBoxId=0\nlabel=Shack\n"));
}

void TestItExit::endsInOrder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("SIGHUP") << "SIGHUP";
    QTest::newRow("File > Quit (Ctrl+Q)") << "ctrl+q";
    // The dialogs are modal: the window's own keys do not reach it while one is open.
    QTest::newRow("Ctrl+Q in the label editor") << "ctrl+q in Antenna Label Editor";
    QTest::newRow("Ctrl+Q in the settings") << "ctrl+q in Settings";
    QTest::newRow("Ctrl+Q in band following") << "ctrl+q in Band following…";
    QTest::newRow("X server gone") << "x";
}

void TestItExit::endsInOrder()
{
    QFETCH(QString, how);
    const bool onX = how.startsWith(QLatin1String("ctrl+q")) || how == QLatin1String("x");
    if (onX && (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
                QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()))
        QSKIP("needs Xvfb and xdotool (scripts/setup installs them)");

    BoxSimProcess sim({"--model", "sw408k", "--antenna", "2", "--radio", "1"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = prepare(dir, sim);
    QVERIFY(!exe.isEmpty());
    const QString ini = dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"));

    XServer x;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (onX) {
        QVERIFY(x.start());
        // The offscreen rows keep the leak check of the program's own exit.
        x.setUpChild(env, XServer::Leaks::Unchecked);
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(exe, QStringList());
    QVERIFY(app.waitForStarted(10000));
    QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));

    // The program holds the port: its lock file names it, the terminal is in exclusive mode.
    const CLinkProblem::LockFile lock = CLinkProblem::findLockFile(sim.portName());
    QVERIFY2(!lock.path.isEmpty(), qPrintable(sim.portName()));
    QCOMPARE(lock.pid, app.processId());
    QCOMPARE(exclusiveMode(sim.portName()), 1);

    // The file as it was before this run: what the exit saves (the window's size) shows in it after.
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[General]\ncomPortName=" + sim.portName().toUtf8() + "\nrelayBoxId=0\nlabel=Shack\n");
    }
    QVERIFY(!QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("miniSize")));

    if (how == QLatin1String("SIGTERM"))
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
    else if (how == QLatin1String("SIGINT"))
        QCOMPARE(::kill(pid_t(app.processId()), SIGINT), 0);
    else if (how == QLatin1String("SIGHUP"))
        QCOMPARE(::kill(pid_t(app.processId()), SIGHUP), 0);
    else if (how == QLatin1String("x"))
        x.kill();
    else {
        const QString id = x.visibleWindow(app.processId(), QStringLiteral("Vorlane"));
        QVERIFY(!id.isEmpty());
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        const QString dialog = how.section(QStringLiteral(" in "), 1);
        if (!dialog.isEmpty()) {
            const QString opens = dialog == QLatin1String("Settings")              ? QStringLiteral("ctrl+F5")
                                  : dialog == QLatin1String("Antenna Label Editor") ? QStringLiteral("ctrl+F6")
                                                                                     : QStringLiteral("ctrl+F7");
            x.xdotool({QStringLiteral("key"), opens});
            // The key goes to the dialog itself, once it is on the screen.
            const QString shown = x.visibleWindow(app.processId(), QLatin1Char('^') + dialog + QLatin1Char('$'));
            QVERIFY(!shown.isEmpty());
            QVERIFY(shown != id);
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown});
        }
        x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    }

    const bool finished = app.state() == QProcess::NotRunning || app.waitForFinished(20000);
    if (!finished) {
        app.kill();
        app.waitForFinished(5000);
    }
    const QByteArray out = app.readAll();
    QVERIFY2(finished, out.right(3000).constData());
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, out.right(1500).constData());
    // Qt ends a program whose X connection broke with exit(1); everything else is an ordinary end.
    if (how != QLatin1String("x"))
        QVERIFY2(app.exitCode() == 0, out.right(3000).constData());
    if (how.startsWith(QLatin1String("SIG")))
        QVERIFY2(out.contains("CExitSignals - sinal " + how.toLatin1() + " recebido: o programa termina\n"),
                 out.right(3000).constData());
    const QByteArray endLine =
        "CMainWindow::finishRun() - fim: configuracao guardada, porta [" + sim.portName().toUtf8() + "] fechada\n";
    QCOMPARE(out.count(endLine), 1);
    // The pass the exit interrupted (the box is polled back to back) ends without a word: no
    // failure follows the end line.
    const QByteArray afterEnd = out.mid(out.indexOf(endLine) + endLine.size());
    for (const char *failure : {"getStatus()", "monitoring has fail", "FALHA ao ler angulo", "Comando ["})
        QVERIFY2(!afterEnd.contains(failure), afterEnd.constData());

    QVERIFY2(!QFile::exists(lock.path), qPrintable(lock.path));
    QCOMPARE(exclusiveMode(sim.portName()), 0);
    const QSettings saved(ini, QSettings::IniFormat);
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value(QStringLiteral("comPortName")).toString(), sim.portName());
    QCOMPARE(saved.value(QStringLiteral("label")).toString(), QStringLiteral("Shack"));
    QVERIFY(saved.value(QStringLiteral("miniSize")).toSize().isValid());
    // The log got the same end.
    QVERIFY(readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"))).contains("CMainWindow::finishRun()"));
}

namespace {
// Starts the program offscreen, through `wrapper` when one is given (its last argument is the program).
void startOffscreen(QProcess &app, const QString &exe, QStringList wrapper = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    if (wrapper.isEmpty()) {
        app.start(exe, QStringList());
        return;
    }
    const QString program = wrapper.takeFirst();
    app.start(program, wrapper << exe);
}

// After the end: the port's lock file and the settings lock are gone, the INI is whole.
void checkEndedInOrder(QProcess &app, const QByteArray &out, const QString &dir, const CLinkProblem::LockFile &lock,
                       const QString &port)
{
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, out.right(3000).constData());
    QVERIFY2(app.exitCode() == 0, out.right(3000).constData());
    QCOMPARE(
        out.count("CMainWindow::finishRun() - fim: configuracao guardada, porta [" + port.toUtf8() + "] fechada\n"), 1);
    QVERIFY2(!QFile::exists(lock.path), qPrintable(lock.path));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/VorlaneRemoteControl.lock")));
    const QSettings saved(dir + QStringLiteral("/VorlaneRemoteControl.ini"), QSettings::IniFormat);
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value(QStringLiteral("comPortName")).toString(), port);
    QCOMPARE(saved.value(QStringLiteral("label")).toString(), QStringLiteral("Shack"));
    QVERIFY(saved.value(QStringLiteral("miniSize")).toSize().isValid());
}
} // namespace

void TestItExit::signalIgnoredAtStartStaysIgnored_data()
{
    QTest::addColumn<QStringList>("wrapper");
    QTest::addColumn<int>("ignored");
    QTest::addColumn<int>("ending");
    QTest::newRow("nohup: SIGHUP") << QStringList{QStringLiteral("nohup")} << int(SIGHUP) << int(SIGTERM);
    // A shell's background job ignores SIGINT; `trap ''` is the same ignoring, inherited through exec.
    QTest::newRow("background job: SIGINT")
        << QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\"")}
        << int(SIGINT) << int(SIGTERM);
    QTest::newRow("SIGTERM ignored") << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                    QStringLiteral("trap '' TERM; exec \"$0\"")}
                                     << int(SIGTERM) << int(SIGINT);
}

void TestItExit::signalIgnoredAtStartStaysIgnored()
{
    QFETCH(QStringList, wrapper);
    QFETCH(int, ignored);
    QFETCH(int, ending);
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = prepare(dir, sim);
    QVERIFY(!exe.isEmpty());
    QProcess app;
    startOffscreen(app, exe, wrapper);
    QVERIFY(app.waitForStarted(10000));
    QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
    const CLinkProblem::LockFile lock = CLinkProblem::findLockFile(sim.portName());
    QCOMPARE(lock.pid, app.processId()); // exec'd: the wrapper's pid is the program's

    QCOMPARE(::kill(pid_t(app.processId()), ignored), 0);
    // It goes on polling, and never heard the signal.
    sim.clearReceived();
    QVERIFY(sim.waitForReceived("K0\r\n", 20000, 10));
    QCOMPARE(app.state(), QProcess::Running);
    QVERIFY(!app.readAll().contains("CExitSignals - sinal"));

    QCOMPARE(::kill(pid_t(app.processId()), ending), 0);
    const bool finished = app.state() == QProcess::NotRunning || app.waitForFinished(20000);
    if (!finished) {
        app.kill();
        app.waitForFinished(5000);
    }
    const QByteArray out = app.readAll();
    QVERIFY2(finished, out.right(3000).constData());
    QVERIFY2(out.contains(QByteArray("CExitSignals - sinal ") + CExitSignals::signalName(ending) + " recebido"),
             out.right(3000).constData());
    checkEndedInOrder(app, out, dir.path(), lock, sim.portName());
}

void TestItExit::burstOfSignalsIsOneExit_data()
{
    // Ten exit signals, TERM, INT and HUP in turn, within 10 ms: the first starts the end, the others
    // come while it saves, closes the port and tears the program down.
    QTest::addColumn<int>("gapUs");
    for (const int gapUs : {0, 250, 500, 750, 1000})
        QTest::addRow("%d us apart", gapUs) << gapUs;
}

void TestItExit::burstOfSignalsIsOneExit()
{
    QFETCH(int, gapUs);
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = prepare(dir, sim);
    QVERIFY(!exe.isEmpty());
    QProcess app;
    startOffscreen(app, exe);
    QVERIFY(app.waitForStarted(10000));
    QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
    const CLinkProblem::LockFile lock = CLinkProblem::findLockFile(sim.portName());
    QCOMPARE(lock.pid, app.processId());

    const pid_t pid = pid_t(app.processId());
    const int exitSignals[] = {SIGTERM, SIGINT, SIGHUP};
    QByteArray out;
    for (int sent = 0; sent < 10; ++sent) {
        if (::kill(pid, exitSignals[sent % 3]) != 0)
            break; // gone already: the end was quicker than the burst
        if (gapUs > 0)
            ::usleep(useconds_t(gapUs));
    }
    const bool finished = app.state() == QProcess::NotRunning || app.waitForFinished(20000);
    if (!finished) {
        app.kill();
        app.waitForFinished(5000);
    }
    out += app.readAll();
    QVERIFY2(finished, out.right(3000).constData());
    QCOMPARE(out.count("o programa termina\n"), 1);
    checkEndedInOrder(app, out, dir.path(), lock, sim.portName());
}

QTEST_GUILESS_MAIN(TestItExit)
#include "tst_it_exit.moc"
