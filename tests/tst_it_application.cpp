// The real executable, started as an operator would start it, against the simulated switch box.
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QByteArray NoPortLine("CVorlaneRemoteControl::open() - Nenhuma porta escolhida: nada aberto\n");
// The line settings' results, logged when a port is opened (or fails to).
const QRegularExpression OpenedLine(QStringLiteral("CVorlaneRemoteControl::open\\(\\) - \\d"));
} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void startOffscreen(QProcess &app, const QString &exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, QStringList());
    }

    static void stop(QProcess &app) { stopProcess(app, 10000); }

private slots:
    void startsLogsAndPolls()
    {
        BoxSimProcess sim({"--model", "sw408k", "--antenna", "2", "--radio", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, simulatorIni(sim));
        QVERIFY(!exe.isEmpty());

        QProcess app;
        startOffscreen(app, exe);
        QVERIFY(app.waitForStarted(10000));

        // Polls arrive back to back.
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
        QCOMPARE(app.state(), QProcess::Running);

        stop(app);
        const QByteArray log = readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt")));
        QVERIFY2(log.contains(" - CVorlaneRemoteControl::open() - 1 1 1 1 1 1\n"), log.left(2000).constData());
        QVERIFY(log.contains(" - Comando [K0] receber status\n"));
        QVERIFY(log.contains(" - CVorlaneRemoteControl::startMonitoring() - IN\n"));
        // Every message also reaches standard output, without the log's time stamp.
        const QByteArray out = app.readAllStandardOutput();
        QVERIFY(out.contains("\nCVorlaneRemoteControl::open() - 1 1 1 1 1 1\n") ||
                out.startsWith("CVorlaneRemoteControl::open() - 1 1 1 1 1 1\n"));
        QVERIFY(!QDir(dir.path()).entryList({QStringLiteral("VorlaneRemoteControl1.txt")}).size());
    }

    void unusableLogAndIniKeepItRunning()
    {
        // Directories where the program expects its files: neither can be opened as a file, whoever runs
        // the test (permissions would not stop root).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir);
        QVERIFY(!exe.isEmpty());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("VorlaneRemoteControl.ini")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("VorlaneRemoteControl0.txt")));

        QProcess app;
        startOffscreen(app, exe);
        QVERIFY(app.waitForStarted(10000));
        // Neither is read nor written: the program says so and goes on with the defaults, but opens no
        // port (the defaults name none).
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains(NoPortLine), 20000);
        QVERIFY2(out.contains("CSettingsRecord - settings not read: " + QFile::encodeName(dir.path()) +
                              "/VorlaneRemoteControl.ini is not a regular file; left alone; defaults in use\n"),
                 out.left(3000).constData());
        QTest::qWait(1000);
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
        out += app.readAllStandardOutput();
        QVERIFY2(!QString::fromUtf8(out).contains(OpenedLine), out.constData());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"))).isDir());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"))).isDir());
        // The log skips the name it cannot use and takes the next one.
        QVERIFY(readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl1.txt")))
                    .contains(" - CFileLocations - log in ["));
    }

    // Asked for its help or version, or given an option it does not know, the program answers without a
    // display, before it makes a file (log, INI, XDG directories) or opens a port.
    void optionsAnswerBeforeAnythingElse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: VorlaneRemoteControl [Qt options]\n")
                                << QByteArray();
        QTest::newRow("-h after a Qt option") << QStringList{"-platform", "xcb", "-h"} << 0
                                              << QByteArray("Usage: VorlaneRemoteControl [Qt options]\n") << QByteArray();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("VorlaneRemoteControl 0.90\n")
                                   << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--port=/dev/ttyUSB0"} << 2 << QByteArray()
                                        << QByteArray("VorlaneRemoteControl: unknown option --port=/dev/ttyUSB0 (see "
                                                      "--help)\n");
        QTest::newRow("unknown after Qt options")
            << QStringList{"-style", "fusion", "--reverse", "-x"} << 2 << QByteArray()
            << QByteArray("VorlaneRemoteControl: unknown option -x (see --help)\n");
    }

    void optionsAnswerBeforeAnythingElse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir dir;
        QTemporaryDir home;
        QVERIFY(dir.isValid() && home.isValid());
        const QString exe = portableCopy(dir);
        QVERIFY(!exe.isEmpty());

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        app.setProcessEnvironment(env);
        app.start(exe, arguments);
        QVERIFY(app.waitForFinished(20000));
        const QByteArray shownOut = app.readAllStandardOutput();
        const QByteArray shownErr = app.readAllStandardError();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, shownErr.constData());
        QCOMPARE(app.exitCode(), exitCode);
        if (out.isEmpty())
            QCOMPARE(shownOut, QByteArray());
        else
            QVERIFY2(shownOut.startsWith(out), shownOut.constData());
        QCOMPARE(shownErr, err);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("VorlaneRemoteControl")});
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void closedConsolePipeCostsOnlyTheWrite()
    {
        // `VorlaneRemoteControl | head -1`: the reader of standard output goes away after the first line.
        BoxSimProcess sim({"--model", "sw408k"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, simulatorIni(sim, {}));
        QVERIFY(!exe.isEmpty());

        int console[2];
        QCOMPARE(::pipe2(console, O_CLOEXEC), 0);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(console[1]));
        app.start(exe, QStringList());
        ::close(console[1]);
        QVERIFY(app.waitForStarted(10000));
        char c = 0;
        while (::read(console[0], &c, 1) == 1 && c != '\n') {
        }
        QCOMPARE(c, '\n');
        ::close(console[0]); // no reader is left: every further console write fails

        // The program goes on polling and logging long after its console is gone.
        const QString logPath = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
        const int pollsBefore = readFile(logPath).count(" - Comando [K0] receber status\n");
        QTRY_VERIFY_WITH_TIMEOUT(app.state() != QProcess::Running ||
                                     readFile(logPath).count(" - Comando [K0] receber status\n") > pollsBefore + 20,
                                 30000);
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
        QVERIFY2(app.exitStatus() != QProcess::NormalExit || app.exitCode() != 141, "died of SIGPIPE");
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_it_application.moc"
