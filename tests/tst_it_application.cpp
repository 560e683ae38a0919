// The real executable, started as an operator would start it, against the simulated switch box.
#include "support/boxsimprocess.h"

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

private slots:
    void startsLogsAndPolls()
    {
        BoxSimProcess sim({"--model", "switch", "--antenna", "2", "--radio", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));

        // The program keeps its INI and log beside the executable: run a private copy.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(QStringLiteral("VorlaneRemoteControl"));
        QVERIFY(QFile::copy(QStringLiteral(VORLANE_APP_PATH), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        QFile ini(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\ncomPortName=" + sim.portName().toUtf8() + "\nrelayBoxId=0\n");
        ini.close();

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, QStringList());
        QVERIFY(app.waitForStarted(10000));

        // Polls arrive back to back.
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
        QCOMPARE(app.state(), QProcess::Running);

        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
        const QByteArray log = readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt")));
        QVERIFY2(log.contains(" - CVorlaneRemoteControl::open() - 1 1 1 1 1 1\n"), log.left(2000).constData());
        QVERIFY(log.contains(" - Comando [K0] receber status\n"));
        QVERIFY(log.contains(" - CVorlaneRemoteControl::startMonitoring() - IN\n"));
        // Every message also reaches standard output, without the log's time stamp.
        const QByteArray out = app.readAllStandardOutput();
        QVERIFY(out.contains("\nCVorlaneRemoteControl::open() - 1 1 1 1 1 1\n")
                || out.startsWith("CVorlaneRemoteControl::open() - 1 1 1 1 1 1\n"));
        QVERIFY(!QDir(dir.path()).entryList({QStringLiteral("VorlaneRemoteControl1.txt")}).size());
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_it_application.moc"
