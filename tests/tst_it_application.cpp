// The real executable, started as an operator would start it, against the simulated switch box.
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestApplication : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The program keeps its INI and log beside the executable: run a private copy.
    static QString copyExecutable(const QTemporaryDir &dir)
    {
        const QString exe = dir.filePath(QStringLiteral("VorlaneRemoteControl"));
        if (!QFile::copy(QStringLiteral(VORLANE_APP_PATH), exe))
            return QString();
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        return exe;
    }

    static void startOffscreen(QProcess &app, const QString &exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, QStringList());
    }

    static void stop(QProcess &app)
    {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

private slots:
    void startsLogsAndPolls()
    {
        BoxSimProcess sim({"--model", "switch", "--antenna", "2", "--radio", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = copyExecutable(dir);
        QVERIFY(!exe.isEmpty());
        QFile ini(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\ncomPortName=" + sim.portName().toUtf8() + "\nrelayBoxId=0\n");
        ini.close();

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
        const QString exe = copyExecutable(dir);
        QVERIFY(!exe.isEmpty());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("VorlaneRemoteControl.ini")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("VorlaneRemoteControl0.txt")));

        QProcess app;
        startOffscreen(app, exe);
        QVERIFY(app.waitForStarted(10000));
        // With the default port "COM1", which does not exist here, the link fails and is logged.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("CVorlaneRemoteControl::open() - "),
                                 20000);
        QVERIFY(out.contains("CVorlaneRemoteControl::open() - 1 1 1 1 1 0\n"));
        QTest::qWait(1000);
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"))).isDir());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"))).isDir());
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_it_application.moc"
