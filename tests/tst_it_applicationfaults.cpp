// The real executable against troubles of its surroundings: settings files that cannot take a
// relay-box swap (the box keeps reporting its number on every pass), the program itself stopped
// (SIGSTOP) longer than a network link may stay silent, then continued, and port names that hold
// control bytes or nothing.
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The request the program repeats on every pass; the tests count its arrivals at the simulator to
// prove that the passes went on.
const QByteArray Poll("K0\r\n");

// A file that cannot be opened reads as empty, so a timed wait on a log that does not exist yet
// simply finds no match and tries again.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private copy beside its INI file (the program keeps both together), started offscreen.
bool startCopy(QProcess &app, const QTemporaryDir &dir, const QByteArray &ini)
{
    const QString exe = portableCopy(dir, ini);
    if (exe.isEmpty())
        return false;
    // setProcessEnvironment() replaces the inherited environment as a whole, so the copy starts
    // from the system's and only the platform plugin is changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    // The log file is what is checked; standard output must never fill up.
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(exe, QStringList());
    return app.waitForStarted(10000);
}

// Counts plain substrings. A text that ends in "\n" therefore also pins the end of its log line,
// while one without it accepts whatever follows.
int countOf(const QByteArray &log, const QByteArray &text)
{
    return log.count(text);
}

} // namespace

// The tests share no state: each builds its own directory, program process and, where a box is
// needed, simulator. Most checks run on the program's log after it has been stopped.
class TestItApplicationFaults : public QObject
{
    Q_OBJECT

private slots:
    void swapThatCannotBeStoredIsTriedOnce_data();
    void swapThatCannotBeStoredIsTriedOnce();
    void stoppedProgramKeepsItsNetworkLink();
    void portNameIsShownInItsLine_data();
    void portNameIsShownInItsLine();
};

void TestItApplicationFaults::swapThatCannotBeStoredIsTriedOnce_data()
{
    // The switch box reports relay number 0; the INI names box 1. What stands in the way:
    QTest::addColumn<QString>("file");
    // Chooses both how the obstacle is made and which file type must still be there at the end;
    // any other value than the first two is treated as a link.
    QTest::addColumn<QString>("kind"); // "directory", "fifo", "link"
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("directory in place of the profile of the box left")
        << "VorlaneRemoteControl.ini.1"
        << "directory" << QByteArray("switchRelayBoxProfile() - profile of box 1 not stored");
    // A plain open of a FIFO blocks while nobody holds the other end, so the polls counted later
    // also show that the program did not hang on it.
    QTest::newRow("FIFO in place of the profile of the box left")
        << "VorlaneRemoteControl.ini.1"
        << "fifo" << QByteArray("switchRelayBoxProfile() - profile of box 1 not stored");
    QTest::newRow("link in place of the profile of the box left")
        << "VorlaneRemoteControl.ini.1"
        << "link" << QByteArray("switchRelayBoxProfile() - profile of box 1 not stored");
    // Here nothing blocks the profile of box 1; it is reading the profile of box 0 that fails,
    // hence the other reason.
    QTest::newRow("directory in place of the profile of the new box")
        << "VorlaneRemoteControl.ini.0"
        << "directory" << QByteArray("switchRelayBoxProfile() - profile of box 0 not read");
}

void TestItApplicationFaults::swapThatCannotBeStoredIsTriedOnce()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString blocked = dir.filePath(file);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.ini"));
    // The obstacle has to exist before the program starts, because the box reports 0 from the
    // first pass and the swap may be tried at once.
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(blocked));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(blocked).constData(), 0600), 0);
    } else {
        // The link's target gets known contents, so that a write through the link would show in
        // the comparison at the end.
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("[General]\n") > 0);
        other.close();
        QVERIFY(QFile::link(elsewhere, blocked));
    }

    // Declared after the directory and so destroyed first: when a check returns early, QProcess
    // kills the program before its files are removed.
    QProcess app;
    QVERIFY(startCopy(app, dir, "[General]\ncomPortName=" + sim.portName().toUtf8() + "\nrelayBoxId=1\n"));
    const QString logPath = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logPath).contains("the settings of box 0 are not in place"), 20000);
    // Many passes later the box still reports 0 and the file still cannot take it.
    sim.clearReceived();
    // The earlier bytes were cleared, so all 40 polls come after the refusal. Each is a chance to
    // try the swap again, which the counts of 1 below would reveal.
    QVERIFY(sim.waitForReceived(Poll, 20000, 40));
    QCOMPARE(app.state(), QProcess::Running);
    stopProcess(app, 10000);

    const QByteArray log = readFile(logPath);
    QCOMPARE(countOf(log, " - CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [1] mudou para [0]\n"), 1);
    QCOMPARE(countOf(log, " - " + reason), 1);
    QCOMPARE(countOf(log, " - CMainWindow::onRotorRelayBoxIdChanged() - the settings of box 0 are not in place: "
                          "tried again when the box reports another number or a save has worked\n"),
             1);
    // The port was opened once and never closed for a swap.
    QCOMPARE(countOf(log, " - CVorlaneRemoteControl::open() - "), 1);
    // At least 40, not exactly: the log covers the whole run, including passes before the clearing
    // and after the wait.
    QVERIFY(countOf(log, " - Comando [K0] receber status\n") >= 40);
    // The INI must still name box 1, since a refused swap may not leave the new number behind.
    QVERIFY(readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"))).contains("relayBoxId=1\n"));
    struct stat st;
    // lstat() looks at the link itself; stat() would follow it and report the regular file behind
    // it.
    QCOMPARE(::lstat(QFile::encodeName(blocked).constData(), &st), 0);
    QVERIFY(kind == QLatin1String("directory") ? S_ISDIR(st.st_mode)
            : kind == QLatin1String("fifo")    ? S_ISFIFO(st.st_mode)
                                               : S_ISLNK(st.st_mode));
    if (kind == QLatin1String("link"))
        QCOMPARE(readFile(elsewhere), QByteArray("[General]\n"));
}

void TestItApplicationFaults::stoppedProgramKeepsItsNetworkLink()
{
    BoxSimProcess sim({"--model", "sw408k", "--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess app;
    QVERIFY(startCopy(app, dir, "[General]\ncomPortName=" + sim.networkName().toUtf8() + "\nrelayBoxId=0\n"));
    // Five polls prove that the link is up and in use before the program is stopped.
    QVERIFY(sim.waitForReceived(Poll, 20000, 5));

    // Stopped for longer than a network link may stay silent: the box was not asked meanwhile.
    QCOMPARE(::kill(pid_t(app.processId()), SIGSTOP), 0);
    QTest::qWait(6500);
    // Cleared while the program is still stopped, so the ten polls awaited next can only have been
    // sent after SIGCONT.
    sim.clearReceived();
    QCOMPARE(::kill(pid_t(app.processId()), SIGCONT), 0);
    QVERIFY(sim.waitForReceived(Poll, 20000, 10));
    QCOMPARE(sim.state().value(QStringLiteral("connections")), QStringLiteral("1"));
    stopProcess(app, 10000);

    const QByteArray log = readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt")));
    QVERIFY2(!log.contains(" - CVorlaneRemoteControl - Ligacao perdida ["), log.right(3000).constData());
    // One open in the whole log means the link was kept, not lost and opened again.
    QCOMPARE(countOf(log, " - CVorlaneRemoteControl::open() - "), 1);
}

void TestItApplicationFaults::portNameIsShownInItsLine_data()
{
    QTest::addColumn<QByteArray>("stored"); // as the INI file holds it, escapes and all
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("reason");
    // The C++ literal leaves backslash sequences in the INI: \n stands for a line feed and \a for
    // a bell (byte 7). The log must show them as the visible text \n and \x07.
    QTest::newRow("line feed and bell") << QByteArray("\"/dev/vorlane-no\\nsuch\\aport\"")
                                        << QByteArray("/dev/vorlane-no\\nsuch\\x07port")
                                        << QByteArray("No such file or directory");
}

void TestItApplicationFaults::portNameIsShownInItsLine()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess app;
    QVERIFY(startCopy(app, dir, "[General]\ncomPortName=" + stored + "\nrelayBoxId=0\n"));
    const QString logPath = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logPath).contains(" - CVorlaneRemoteControl - Ligacao perdida ["), 20000);
    stopProcess(app, 10000);

    const QByteArray log = readFile(logPath);
    // Every log line must start with date, time and two numbers. A raw line feed in the port name
    // would break its line in two, and the second part, starting with "such", would fail this
    // pattern.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - \\d+ - \\d+ - "));
    for (const QByteArray &line : log.split('\n')) {
        // Splitting after the final line feed yields an empty last piece, which carries no stamp.
        if (!line.isEmpty())
            QVERIFY2(stamp.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }
    QVERIFY2(log.contains(" - CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [" + shown +
                          "]: " + reason + "\n"),
             log.left(3000).constData());
    QVERIFY(log.contains(" - CVorlaneRemoteControl - Ligacao perdida [" + shown + "]: " + reason +
                         "; nova tentativa a cada 2000 ms\n"));
}

// The test itself needs no display; only the program it starts has a window, and that one runs
// offscreen.
QTEST_GUILESS_MAIN(TestItApplicationFaults)
#include "tst_it_applicationfaults.moc"
