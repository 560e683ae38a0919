// The real executable with a console nobody reads: standard output on a pipe whose reader never reads,
// or on a pseudo-terminal whose other side is never read (a terminal stopped with Ctrl+S). The
// program must go on polling and logging every line; the console gets what fits and, once read
// again, one line saying how many lines it missed.
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

class TestItConsole : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QByteArray drain(int fd)
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.append(buffer, int(n));
        }
        return all;
    }

private slots:
    void unreadConsoleKeepsPolling_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("pipe") << false;
        QTest::newRow("pseudo-terminal") << true;
    }

    void unreadConsoleKeepsPolling()
    {
        QFETCH(bool, terminal);
        BoxSimProcess sim({"--model", "sw408k"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, simulatorIni(sim));
        QVERIFY(!exe.isEmpty());
        const QString logPath = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));

        int reader = -1;
        int writer = -1;
        QString console;
        if (terminal) {
            QCOMPARE(::openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
            ::fcntl(reader, F_SETFD, FD_CLOEXEC);
            ::fcntl(writer, F_SETFD, FD_CLOEXEC);
            console = QString::fromLocal8Bit(::ttyname(writer));
        } else {
            int fds[2];
            QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
            reader = fds[0];
            writer = fds[1];
            console = QStringLiteral("/proc/self/fd/%1").arg(writer);
        }
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
        // Full before the program starts, as after a while of not being read. The program opens the
        // console afresh, so this end's O_NONBLOCK is not the program's.
        ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
        const QByteArray filler(4096, '\n');
        qint64 filled = 0;
        for (ssize_t n; (n = ::write(writer, filler.constData(), size_t(filler.size()))) > 0;)
            filled += n;
        QVERIFY(filled > 0);

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(console);
        app.start(exe, QStringList());
        QVERIFY(app.waitForStarted(10000));

        // A blocking console write would stop the program at its first line. 100 passes write more to the
        // console (about 400 bytes each) than its queue holds, so lines are dropped too.
        QVERIFY(sim.waitForReceived("K0\r\n", 120000, 100));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(readFile(logPath).count(" - Comando [K0] receber status\n") >= 100);

        // Read again: the console catches up and says how many lines it missed.
        QByteArray seen;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (seen += drain(reader)).contains(" lines not shown here (the log file has them all)"),
            qPrintable(QStringLiteral("%1 bytes read: %2").arg(seen.size()).arg(QString::fromUtf8(seen.right(300)))),
            30000);
        QRegularExpression notice(QStringLiteral("\nVorlaneRemoteControl - the console did not keep up: (\\d+) "
                                                 "lines not shown here \\(the log file has them all\\)\r?\n"));
        const QRegularExpressionMatch match = notice.match(QString::fromUtf8(seen));
        QVERIFY2(match.hasMatch(), seen.right(400).constData());
        QVERIFY(match.captured(1).toInt() > 0);

        stopProcess(app, 10000);
        // The log file has every poll that reached the box (a poll is logged before it is sent).
        const int sent = sim.received().count("K0\r\n");
        QVERIFY2(readFile(logPath).count(" - Comando [K0] receber status\n") >= sent,
                 qPrintable(QString::number(sent)));
        ::close(reader);
        ::close(writer);
    }

    // The lines of one wake-up are held and written together: a program ended by a signal still leaves
    // every line in the log file and on the console, the same lines in the same order.
    void endedProgramLeavesEveryLine_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endedProgramLeavesEveryLine()
    {
        QFETCH(int, signalNumber);
        BoxSimProcess sim({"--model", "sw408k"});
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, simulatorIni(sim));
        QVERIFY(!exe.isEmpty());
        const QString consolePath = dir.filePath(QStringLiteral("console.txt"));
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(consolePath);
        app.start(exe, QStringList());
        QVERIFY(app.waitForStarted(10000));
        QVERIFY(sim.waitForReceived("K0\r\n", 60000, 5));
        ::kill(pid_t(app.processId()), signalNumber);
        QVERIFY(app.waitForFinished(20000));
        // These signals end the program in order.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        QList<QByteArray> console = readFile(consolePath).split('\n');
        QCOMPARE(console.takeLast(), QByteArray());
        QList<QByteArray> logged;
        for (const QByteArray &line : readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"))).split('\n')) {
            if (!line.isEmpty())
                logged << line.mid(line.indexOf(" - ", line.indexOf(" - ", 20) + 3) + 3); // the message alone
        }
        // The console may miss the last held lines if the signal came inside one of its writes.
        QVERIFY2(
            console.size() <= logged.size() && console.size() + 40 > logged.size(),
            qPrintable(QStringLiteral("%1 on the console, %2 in the file").arg(console.size()).arg(logged.size())));
        QCOMPARE(logged.mid(0, console.size()), console);
        // Every poll that reached the box is in the file (a poll is logged before it is sent).
        QVERIFY(logged.count("Comando [K0] receber status") >= sim.received().count("K0\r\n"));
    }

    void outsideTextStaysInItsLine()
    {
        // A portable copy in a directory whose name holds a line feed and a bell, with a directory where
        // its INI file should be: both lines that quote the path stay one line each, escaped.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString dir = root.filePath(QStringLiteral("odd\ndir\u0007"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/VorlaneRemoteControl.ini")));
        const QString exe = portableCopy(dir);
        QVERIFY(!exe.isEmpty());

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(exe, QStringList());
        QVERIFY(app.waitForStarted(10000));
        // Settings that could not be read name no port: none is opened.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput())
                                     .contains("CVorlaneRemoteControl::open() - Nenhuma porta escolhida: nada aberto\n"),
                                 20000);
        stopProcess(app, 10000);

        const QByteArray shown = QFile::encodeName(root.path()) + "/odd\\ndir\\x07";
        const QByteArray log = readFile(dir + QStringLiteral("/VorlaneRemoteControl0.txt"));
        const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - \\d+ - \\d+ - "));
        for (const QByteArray &line : log.split('\n')) {
            if (!line.isEmpty())
                QVERIFY2(stamp.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        }
        QVERIFY2(log.contains(" - CFileLocations - settings in [" + shown + "] (beside the executable)\n"),
                 log.left(1500).constData());
        QVERIFY(log.contains(" - CSettingsRecord - settings not read: " + shown +
                             "/VorlaneRemoteControl.ini is not a regular file; left alone; defaults in use\n"));
    }
};

QTEST_GUILESS_MAIN(TestItConsole)
#include "tst_it_console.moc"
