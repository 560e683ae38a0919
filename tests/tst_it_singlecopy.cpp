// One copy per settings directory, with real processes: a second start in the same directory raises
// the running window and ends; a copy in another directory runs as before; a killed copy's lock is
// taken over by the next start.
#include "app/csinglecopy.h"
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

class TestItSingleCopy : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void start(QProcess &app, const QString &exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, QStringList());
    }

    static int count(const QString &path, const QByteArray &what) { return readFile(path).count(what); }

private slots:
    void secondStartRaisesTheFirst()
    {
        BoxSimProcess sim({"--model", "switch"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, simulatorIni(sim));
        QVERIFY(!exe.isEmpty());
        const QString log = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));

        QProcess first;
        start(first, exe);
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 3));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))));
        const QByteArray iniBefore = readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")));
        const int startsBefore = count(log, " - CFileLocations - settings in [");

        for (int round = 1; round <= 2; ++round) {
            QProcess second;
            start(second, exe);
            QVERIFY(second.waitForStarted(10000));
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            // One line, and nothing of the program's own start: no log lines, no port, no save.
            const QByteArray out = second.readAllStandardOutput();
            QCOMPARE(out, "VorlaneRemoteControl - another copy already runs with the settings in [" +
                              QFile::encodeName(QFileInfo(exe).absolutePath()) +
                              "]: its window is raised, this one ends\n");
            QTRY_COMPARE_WITH_TIMEOUT(
                count(log, " - VorlaneRemoteControl - another start asked for this window: raised\n"), round, 10000);
        }
        QCOMPARE(count(log, " - CFileLocations - settings in ["), startsBefore);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"))), iniBefore);

        // The first copy is unharmed: still running and polling.
        sim.clearReceived();
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 3));
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, it cannot clean up: the next start takes its lock over and runs.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))));
        QProcess next;
        start(next, exe);
        QVERIFY(next.waitForStarted(10000));
        sim.clearReceived();
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 3));
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(!next.readAllStandardOutput().contains("another copy already runs"));
        stopProcess(next, 10000);
    }

    void otherDirectoryRunsAsBefore()
    {
        BoxSimProcess simA({"--model", "switch"});
        BoxSimProcess simB({"--model", "switch"});
        QVERIFY2(simA.start(), qPrintable(simA.errorString()));
        QVERIFY2(simB.start(), qPrintable(simB.errorString()));
        QTemporaryDir dirA;
        QTemporaryDir dirB;
        QVERIFY(dirA.isValid() && dirB.isValid());
        const QString exeA = portableCopy(dirA, simulatorIni(simA));
        const QString exeB = portableCopy(dirB, simulatorIni(simB));
        QVERIFY(!exeA.isEmpty() && !exeB.isEmpty());

        QProcess a;
        QProcess b;
        start(a, exeA);
        start(b, exeB);
        QVERIFY(a.waitForStarted(10000) && b.waitForStarted(10000));
        QVERIFY(simA.waitForReceived("K0\r\n", 20000, 3));
        QVERIFY(simB.waitForReceived("K0\r\n", 20000, 3));
        QCOMPARE(a.state(), QProcess::Running);
        QCOMPARE(b.state(), QProcess::Running);
        QVERIFY(CSingleCopy::serverName(dirA.path()) != CSingleCopy::serverName(dirB.path()));
        stopProcess(a, 10000);
        stopProcess(b, 10000);
    }

    void lockInProcess()
    {
        // The same rule inside one process, where a test can look at every state.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            CSingleCopy owner(dir.path());
            QCOMPARE(owner.state(), CSingleCopy::State::Owner);
            QVERIFY2(owner.problem().isEmpty(), qPrintable(owner.problem()));
            QSignalSpy raised(&owner, &CSingleCopy::raiseRequested);
            // flock() locks belong to the open file: a second open in this process is refused as well.
            CSingleCopy second(dir.path() + QStringLiteral("/."));
            QCOMPARE(second.state(), CSingleCopy::State::OtherCopyRuns);
            // Answered by the owner's event loop, so ask from a thread of its own.
            std::atomic<bool> answered{false};
            QThread *asker = QThread::create([&]() { answered = CSingleCopy(dir.path()).raiseOtherCopy(); });
            asker->start();
            QTRY_VERIFY_WITH_TIMEOUT(asker->isFinished(), 20000);
            delete asker;
            QCOMPARE(raised.count(), 1);
            QVERIFY(answered);
        }
        // The owner removes its lock file at its end, and the next copy owns the directory.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))));
        CSingleCopy next(dir.path());
        QCOMPARE(next.state(), CSingleCopy::State::Owner);

        // A directory where no lock file can be made: the program runs without the rule and says why.
        CSingleCopy nowhere(dir.filePath(QStringLiteral("missing/deeper")));
        QCOMPARE(nowhere.state(), CSingleCopy::State::Unavailable);
        QVERIFY(nowhere.problem().contains(QLatin1String("VorlaneRemoteControl.lock")));
    }
};

QTEST_GUILESS_MAIN(TestItSingleCopy)
#include "tst_it_singlecopy.moc"
