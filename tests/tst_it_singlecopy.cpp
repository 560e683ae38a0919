// One copy per settings directory, with real processes: a second start in the same directory raises
// the running window and ends; a copy in another directory runs beside it; a killed copy's lock is
// taken over by the next start. Other users can neither share a settings directory with its owner nor
// take or reach the owner's socket (run as root, with uids of the test's own through setpriv and
// setuid), and idle connections to the socket do not stay.
#include "app/csinglecopy.h"
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Two uids no account on the machine has: the operator and another user.
constexpr uid_t Operator = 61001;
constexpr uid_t Other = 61002;

const QByteArray NoPortIni = "[General]\ncomPortName=/dev/vorlane-no-such-port\nrelayBoxId=0\nlabel=Shack\n";

bool chownTree(const QString &dir, uid_t uid)
{
    bool ok = ::chown(QFile::encodeName(dir).constData(), uid, uid) == 0;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        ok = ::chown(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), uid, uid) == 0 && ok;
    return ok;
}

QString socketFallbackOf(uid_t uid)
{
    return QDir::tempPath() + QStringLiteral("/VorlaneRemoteControl-") + QString::number(uid);
}

// Another user squatting on local socket names: it makes the directories (open to all) and listens
// on every path, answers "raised" to whoever connects, and writes a byte into `connected` for each.
// A child of its own that changed its uid; only system calls after the fork.
class Squatter
{
public:
    ~Squatter() { stop(); }

    bool start(uid_t uid, const QStringList &directories, const QStringList &socketPaths)
    {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return false;
        QList<QByteArray> dirs;
        QList<QByteArray> &paths = m_paths;
        for (const QString &dir : directories)
            dirs << QFile::encodeName(dir);
        for (const QString &path : socketPaths)
            paths << QFile::encodeName(path);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            int listening[8];
            int count = 0;
            for (const QByteArray &dir : dirs) {
                ::mkdir(dir.constData(), 0777);
                ::chmod(dir.constData(), 0777);
            }
            for (const QByteArray &path : paths) {
                if (count == 8)
                    break;
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                struct sockaddr_un address = {};
                address.sun_family = AF_UNIX;
                ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
                ::unlink(path.constData());
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
                    ::chmod(path.constData(), 0777) != 0 || ::listen(fd, 64) != 0)
                    ::_exit(3);
                listening[count++] = fd;
            }
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(4);
            ::close(ready[1]);
            for (;;) {
                struct pollfd fds[8];
                for (int i = 0; i < count; ++i)
                    fds[i] = {listening[i], POLLIN, 0};
                if (::poll(fds, nfds_t(count), -1) < 0 && errno != EINTR)
                    ::_exit(5);
                for (int i = 0; i < count; ++i) {
                    if (!(fds[i].revents & POLLIN))
                        continue;
                    const int client = ::accept(listening[i], nullptr, nullptr);
                    if (client < 0)
                        continue;
                    (void)!::write(m_pipe[1], "c", 1);
                    (void)!::write(client, "raised\n", 7);
                    ::close(client);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(m_pipe[1]);
        m_pipe[1] = -1;
        ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        return started;
    }

    // Connections it got so far.
    int connections()
    {
        char buffer[64];
        ssize_t n;
        while ((n = ::read(m_pipe[0], buffer, sizeof(buffer))) > 0)
            m_connections += int(n);
        return m_connections;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        for (int &fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        for (const QByteArray &path : qAsConst(m_paths))
            ::unlink(path.constData());
        m_paths.clear();
    }

private:
    pid_t m_pid = -1;
    int m_pipe[2] = {-1, -1};
    QList<QByteArray> m_paths;
    int m_connections = 0;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int openFiles(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}
} // namespace

class TestItSingleCopy : public QObject
{
    Q_OBJECT

private:
    static void start(QProcess &app, const QString &exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(exe, QStringList());
    }

    // Starts exe as `uid` (root's own when uid is 0) with $XDG_RUNTIME_DIR as given (unset when empty).
    static void startAs(QProcess &app, const QString &exe, uid_t uid, const QString &runtimeDir, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("TMPDIR"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!runtimeDir.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        if (uid == 0) {
            app.start(exe, QStringList());
            return;
        }
        const QString id = QString::number(uid);
        app.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                              QStringLiteral("--clear-groups"), QStringLiteral("--"), exe});
    }

    static bool waitForStart(const QString &log, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (readFile(log).contains(" - CFileLocations - settings in ["))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    static int count(const QString &path, const QByteArray &what) { return readFile(path).count(what); }

private slots:
    void cleanup()
    {
        if (::geteuid() == 0) {
            QDir(socketFallbackOf(Operator)).removeRecursively();
            QDir(socketFallbackOf(Other)).removeRecursively();
        }
    }

    void secondStartRaisesTheFirst()
    {
        BoxSimProcess sim({"--model", "sw408k"});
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
        // The first copy's own start, once its held lines have reached the file (they may follow its
        // first command to the box on a slow machine).
        QTRY_COMPARE_WITH_TIMEOUT(count(log, " - CFileLocations - settings in ["), 1, 20000);
        const int startsBefore = 1;
        const QByteArray iniBefore = readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")));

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
        BoxSimProcess simA({"--model", "sw408k"});
        BoxSimProcess simB({"--model", "sw408k"});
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

    // Another user makes the directories and listens on the names first: the program neither fails to
    // listen nor lets a second start talk to that user; and that user (root here) is not answered.
    void anotherUsersSocketIsNeverUsed_data()
    {
        QTest::addColumn<QString>("runtimeDir"); // "": unset, "own": the operator's 0700, "other's": open to all
        QTest::newRow("no runtime directory") << "";
        QTest::newRow("runtime directory of its own") << "own";
        QTest::newRow("runtime directory of another user") << "other's";
    }
    void anotherUsersSocketIsNeverUsed()
    {
        QFETCH(QString, runtimeDir);
        if (::geteuid() != 0)
            QSKIP("needs root: runs the program and the squatter under uids of their own");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, NoPortIni);
        QVERIFY(!exe.isEmpty());
        QVERIFY(chownTree(dir.path(), Operator));
        QTemporaryDir runtimeParent;
        QVERIFY(runtimeParent.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtimeParent.path()).constData(), 0755) == 0);
        QString runtime;
        if (!runtimeDir.isEmpty()) {
            runtime = runtimeParent.filePath(QStringLiteral("run"));
            QVERIFY(QDir().mkdir(runtime));
            const bool own = runtimeDir == QLatin1String("own");
            QCOMPARE(::chown(QFile::encodeName(runtime).constData(), own ? Operator : Other, own ? Operator : Other),
                     0);
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), own ? 0700 : 0777), 0);
        }
        const QString name = CSingleCopy::serverName(dir.path());
        QDir(socketFallbackOf(Operator)).removeRecursively();
        QStringList squatted{QDir::tempPath() + QLatin1Char('/') + name,
                             socketFallbackOf(Operator) + QLatin1Char('/') + name};
        if (runtimeDir == QLatin1String("other's"))
            squatted << runtime + QLatin1Char('/') + name;
        Squatter squatter;
        QVERIFY(squatter.start(Other, {socketFallbackOf(Operator)}, squatted));

        const QString log = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
        QProcess first;
        startAs(first, exe, Operator, runtime, dir.path());
        QVERIFY(first.waitForStarted(10000));
        QVERIFY2(waitForStart(log), first.readAllStandardError().constData());
        QVERIFY2(!readFile(log).contains("a second start cannot raise this window"), readFile(log).constData());

        // root is another user too: connected, it is not answered and raises nothing.
        const QString lockNote = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))));
        const QString socketPath = lockNote.section(QLatin1Char('\n'), 1, 1);
        QVERIFY2(!socketPath.isEmpty() && !squatted.contains(socketPath), qPrintable(lockNote));
        if (runtimeDir == QLatin1String("own"))
            QCOMPARE(socketPath, runtime + QLatin1Char('/') + name);
        {
            QLocalSocket probe;
            probe.connectToServer(socketPath);
            QVERIFY2(probe.waitForConnected(10000), qPrintable(probe.errorString()));
            probe.write("raise\n");
            probe.waitForBytesWritten(5000);
            QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QLocalSocket::UnconnectedState, 10000);
            QCOMPARE(probe.readAll(), QByteArray());
        }

        QProcess second;
        startAs(second, exe, Operator, runtime, dir.path());
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardOutput().endsWith("]: its window is raised, this one ends\n"),
                 second.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(count(log, " - VorlaneRemoteControl - another start asked for this window: raised\n"),
                                  1, 10000);
        QCOMPARE(squatter.connections(), 0);
        stopProcess(first, 10000);
        // Its own directory of this run, if it needed one, goes with it.
        QVERIFY(!QFile::exists(socketPath));
    }

    // Connections that say nothing are let go within a second, and no more than a few are held.
    void idleConnectionsAreDropped()
    {
        QTemporaryDir dir;
        QTemporaryDir runtime;
        QVERIFY(dir.isValid() && runtime.isValid());
        QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        const QString exe = portableCopy(dir, NoPortIni);
        QVERIFY(!exe.isEmpty());
        const QString log = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
        QProcess first;
        startAs(first, exe, 0, runtime.path(), QDir::homePath());
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(waitForStart(log));
        const QString socketPath = runtime.filePath(CSingleCopy::serverName(dir.path()));
        const int before = openFiles(first.processId());

        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 3 * CSingleCopy::MaxConnections; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(socketPath);
            QVERIFY2(idle.back()->waitForConnected(10000), qPrintable(idle.back()->errorString()));
        }
        for (const auto &socket : idle)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(openFiles(first.processId()) <= before, 60000);

        QProcess second;
        startAs(second, exe, 0, runtime.path(), QDir::homePath());
        QVERIFY(second.waitForFinished(20000));
        QVERIFY(second.readAllStandardOutput().endsWith("]: its window is raised, this one ends\n"));
        stopProcess(first, 10000);
    }

    // A settings directory (with its INI file, log and lock) belongs to its user: another user's copy,
    // root's too, does not run there, beside the owner's or instead of it.
    void otherUsersDirectoryIsRefused_data()
    {
        QTest::addColumn<uid_t>("starter");
        QTest::addColumn<bool>("ownerRuns");
        QTest::newRow("root, while the owner's copy runs") << uid_t(0) << true;
        QTest::newRow("another user, while the owner's copy runs") << Other << true;
        QTest::newRow("another user, alone") << Other << false;
    }
    void otherUsersDirectoryIsRefused()
    {
        QFETCH(uid_t, starter);
        QFETCH(bool, ownerRuns);
        if (::geteuid() != 0)
            QSKIP("needs root: runs the program under uids of the test's own");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = portableCopy(dir, NoPortIni);
        QVERIFY(!exe.isEmpty());
        const QString ini = dir.filePath(QStringLiteral("VorlaneRemoteControl.ini"));
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0600), 0);
        QVERIFY(chownTree(dir.path(), Operator));
        // A directory both may write, as a shared one would be.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString log = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));

        QProcess owner;
        if (ownerRuns) {
            startAs(owner, exe, Operator, QString(), dir.path());
            QVERIFY(owner.waitForStarted(10000));
            QVERIFY(waitForStart(log));
            // Its files are as private as its INI file, whatever the umask (022 here).
            for (const QString &file : {log, dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))}) {
                struct stat st;
                QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
                QCOMPARE(st.st_mode & 0777, mode_t(0600));
                QCOMPARE(st.st_uid, Operator);
            }
        }
        // The owner's own first save (the window's size) comes after its start: the file as it is then.
        if (ownerRuns)
            QTRY_VERIFY_WITH_TIMEOUT(readFile(ini).contains("\nminiSize="), 20000);
        const QByteArray iniBefore = readFile(ini);

        QProcess other;
        startAs(other, exe, starter, QString(), dir.path());
        QVERIFY(other.waitForStarted(10000));
        const bool ended = other.waitForFinished(20000);
        if (!ended)
            stopProcess(other, 10000);
        // Qt may warn on the same stream first; the program's line is its own.
        QByteArray said;
        for (const QByteArray &line : other.readAllStandardError().split('\n')) {
            if (line.startsWith("VorlaneRemoteControl - "))
                said = line + '\n';
        }
        QVERIFY2(ended, "another user's copy ran in the operator's settings directory");
        QCOMPARE(other.exitCode(), 1);
        QVERIFY2(said.startsWith("VorlaneRemoteControl - the settings directory " + QFile::encodeName(dir.path()) +
                                 " belongs to uid 61001, not to "),
                 said.constData());
        QVERIFY2(said.endsWith(": this copy does not run there; start it as that user, or from a directory of "
                               "your own\n"),
                 said.constData());
        QCOMPARE(readFile(ini), iniBefore);
        // Not a line of the other copy's in the owner's log.
        QCOMPARE(count(log, " - CFileLocations - settings in ["), ownerRuns ? 1 : 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(ini).constData(), &st), 0);
        QCOMPARE(st.st_uid, Operator);
        if (ownerRuns) {
            QCOMPARE(owner.state(), QProcess::Running);
            stopProcess(owner, 10000);
        } else {
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("VorlaneRemoteControl.lock"))));
        }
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
