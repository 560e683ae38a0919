// Why the link is down, as the operator reads it: the line for each reason, the serial layer's
// errors sorted into reasons, and the lock files of a port (whose they are, and taking over one
// whose process is gone).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/link/clinkproblem.h"

namespace {
using Kind = CLinkProblem::Kind;
using Form = CLinkProblem::LockForm;

// The C library's own message for an errno, in the language and encoding in force, so the rows do
// not depend on an English system.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The pid of a process that has ended.
qint64 endedProcess()
{
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    // Taken before its end is noticed: a finished QProcess answers 0.
    child.waitForStarted(10000);
    const qint64 pid = child.processId();
    // Waiting also collects the child: an ended process that nobody has collected keeps its pid in
    // the system and could still look alive.
    child.waitForFinished(10000);
    // Without a start the pid is 0; 999999 is returned then, so a caller gets a positive number in
    // either case.
    return pid > 0 ? pid : 999999;
}
} // namespace

// Works on real files in /var/lock and on a port that does not exist. The lock tests follow one
// path: plant something at m_lockPath, let findLockFile() look at it, see what fromSerialError()
// makes of the same port, then hand the found lock to takeOverStaleLock() and check the disk.
// Other tests build a CLinkProblem directly or from an error and read its text.
class TestCLinkProblem : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these two around each data row, so a row does not meet the lock path as the row
    // before left it.
    void init();
    void cleanup();

    void lineNamesPortReasonAndHint_data();
    void lineNamesPortReasonAndHint();
    void serialErrorsSortedIntoReasons_data();
    void serialErrorsSortedIntoReasons();
    void commandOnlyForALockThatIsNotOurs_data();
    void commandOnlyForALockThatIsNotOurs();
    void permissionHintFitsTheDevice_data();
    void permissionHintFitsTheDevice();
    void lockFilesAreReadAndTakenOverOnlyWhenGone_data();
    void lockFilesAreReadAndTakenOverOnlyWhenGone();
    void lockPathsThatAreNoProcessLockAreLeftAlone_data();
    void lockPathsThatAreNoProcessLockAreLeftAlone();
    void lockSwappedAfterTheLookIsNotRemoved();

private:
    // One directory for the whole run; files in it stay from row to row unless a test removes
    // them.
    QTemporaryDir m_dir;
    // Not created on disk: just its name is needed, for the lock file and for the texts.
    QString m_port;
    QString m_lockPath;
};

void TestCLinkProblem::init()
{
    // A port name of this test alone: its lock file has a name no real port has.
    QVERIFY(m_dir.isValid());
    m_port = m_dir.filePath(QStringLiteral("ttyTEST"));
    QString name = m_port;
    // A port /tmp/x/ttyTEST gives the lock /var/lock/LCK.._tmp_x_ttyTEST, since a slash cannot
    // stand in a file name. findLockFile() must come to the same name.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_lockPath = QStringLiteral("/var/lock/LCK..") + name;
    QFile::remove(m_lockPath);
}

void TestCLinkProblem::cleanup()
{
    // Two calls because remove() does not delete a directory and rmdir() deletes nothing else. The
    // one that does not fit fails without harm. On a symbolic link remove() takes the link, not
    // its target.
    QFile::remove(m_lockPath);
    QDir().rmdir(m_lockPath);
}

void TestCLinkProblem::lineNamesPortReasonAndHint_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("says");

    // The blank before the s is a no-break space; a plain one would not match.
    const QString retry = QStringLiteral("trying again every 2\u00a0s");
    // The search minds case, so the small "permission denied" is not the detail as given, which
    // starts with a capital.
    QTest::newRow("permission") << int(Kind::Permission) << "/dev/ttyUSB0"
                                << "Permission denied"
                                << QStringList{"/dev/ttyUSB0: ", "permission denied",
                                               "add yourself to the dialout group", retry};
    QTest::newRow("busy") << int(Kind::Busy) << "/dev/ttyUSB0"
                          << "Device or resource busy"
                          << QStringList{"/dev/ttyUSB0: ", "another program has the port", retry};
    QTest::newRow("missing") << int(Kind::Missing) << "/dev/ttyUSB1"
                             << "No such file or directory" << QStringList{"/dev/ttyUSB1: ", "no such port", retry};
    QTest::newRow("network") << int(Kind::Network) << "shackpi.local:4001"
                             << "Connection refused"
                             << QStringList{"no answer from shackpi.local:4001", "Connection refused", retry};
    QTest::newRow("lost") << int(Kind::Lost) << "/dev/ttyACM0"
                          << "Input/output error" << QStringList{"/dev/ttyACM0: ", "went away", retry};
    QTest::newRow("silent box") << int(Kind::Silent) << "/dev/ttyUSB0" << QString()
                                << QStringList{"/dev/ttyUSB0: ", "the box does not answer", "trying again"};
    QTest::newRow("opening") << int(Kind::Opening) << "/dev/ttyUSB0" << QString()
                             << QStringList{"/dev/ttyUSB0: opening"};
    QTest::newRow("other") << int(Kind::Other) << "COM3"
                           << "Unknown error" << QStringList{"COM3: ", "Unknown error", retry};
}

void TestCLinkProblem::lineNamesPortReasonAndHint()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    QFETCH(QString, detail);
    QFETCH(QStringList, says);
    const QString text = CLinkProblem(Kind(kind), port, detail).text();
    for (const QString &part : says)
        QVERIFY2(text.contains(part), qPrintable(text + QStringLiteral(" lacks ") + part));
    QVERIFY(CLinkProblem().text().isEmpty());
}

void TestCLinkProblem::serialErrorsSortedIntoReasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("no device") << int(QSerialPort::DeviceNotFoundError) << systemText(ENOENT) << int(Kind::Missing);
    // PermissionError alone does not settle the kind; the text does. EACCES gives Permission and
    // EBUSY gives Busy, while a lock file that cannot be created counts as Permission too.
    QTest::newRow("denied") << int(QSerialPort::PermissionError) << systemText(EACCES) << int(Kind::Permission);
    QTest::newRow("no lock file allowed")
        << int(QSerialPort::PermissionError) << "Permission error while creating lock file" << int(Kind::Permission);
    QTest::newRow("exclusive elsewhere") << int(QSerialPort::PermissionError) << systemText(EBUSY) << int(Kind::Busy);
    QTest::newRow("unplugged") << int(QSerialPort::ResourceError) << systemText(EIO) << int(Kind::Lost);
    QTest::newRow("open already") << int(QSerialPort::OpenError) << "Device is already open" << int(Kind::Other);
}

void TestCLinkProblem::serialErrorsSortedIntoReasons()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, kind);
    // init() has removed the lock file, so the error and its text decide here.
    const CLinkProblem problem = CLinkProblem::fromSerialError(m_port, error, text);
    QCOMPARE(int(problem.kind()), kind);
    QCOMPARE(problem.port(), m_port);
    QVERIFY(problem.text().startsWith(m_port + QStringLiteral(": ")));
}

void TestCLinkProblem::commandOnlyForALockThatIsNotOurs_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("removable");
    QTest::addColumn<QString>("command");
    // The command is for a lock the program cannot remove itself. One it can remove needs no
    // command, and one with a live holder must not be offered for removal.
    QTest::newRow("stale lock of another user") << int(Kind::StaleLock) << false << "sudo rm /run/lock/LCK..ttyUSB0";
    QTest::newRow("stale lock we take over") << int(Kind::StaleLock) << true << "";
    QTest::newRow("live holder") << int(Kind::Busy) << false << "";
}

// The command the line asks for, whole and with plain spaces, for the window to show selectable.
void TestCLinkProblem::commandOnlyForALockThatIsNotOurs()
{
    QFETCH(int, kind);
    QFETCH(bool, removable);
    QFETCH(QString, command);
    CLinkProblem problem(Kind(kind), QStringLiteral("/dev/ttyUSB0"));
    CLinkProblem::LockFile lock;
    // Filled in by hand; no such file or process is needed, as the kind is given and not worked
    // out.
    lock.path = QStringLiteral("/run/lock/LCK..ttyUSB0");
    lock.pid = 4242;
    lock.removable = removable;
    problem.setLockFile(lock);
    QCOMPARE(problem.command(), command);
    // Any text contains the empty string, so the search would prove nothing in the rows without a
    // command.
    if (!command.isEmpty())
        QVERIFY2(problem.text().contains(command), qPrintable(problem.text()));
}

void TestCLinkProblem::permissionHintFitsTheDevice_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("hint");
    // The group has no rights under 0600, so joining it would not help and the hint names the
    // owner instead.
    QTest::newRow("root's only") << 0600 << "root"
                                 << "root"
                                 << "permission denied: the device is root's only: ask for a udev rule or use sudo";
    QTest::newRow("another user's only") << 0600 << "nobody"
                                         << "root"
                                         << "the device is nobody's only: ask for a udev rule or use sudo";
    QTest::newRow("the dialout group's") << 0660 << "root"
                                         << "dialout"
                                         << "permission denied: add yourself to the dialout group (then log in again)";
    QTest::newRow("another group's") << 0660 << "root"
                                     << "tty"
                                     << "permission denied: add yourself to the tty group (then log in again)";
}

// A denied device gets the hint that can help: a group only where a group may use it.
void TestCLinkProblem::permissionHintFitsTheDevice()
{
    QFETCH(int, mode);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(QString, hint);
    // Giving a file away needs root, so other runs skip the row and do not fail it.
    if (::geteuid() != 0)
        QSKIP("needs root to give the device another owner");
    // Null for an unknown name. The two results lie in separate static storage, so both can be
    // held at once.
    const struct passwd *user = ::getpwnam(qPrintable(owner));
    const struct group *devices = ::getgrnam(qPrintable(group));
    if (!user || !devices)
        QSKIP("the user or group of this row is not on this system");
    // A plain file does for the device: what counts is its owner, group and mode, which are not
    // passed on and so have to be read from the path.
    const QString device = m_dir.filePath(QStringLiteral("ttyDENIED"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(::chown(QFile::encodeName(device).constData(), user->pw_uid, devices->gr_gid), 0);
    QCOMPARE(::chmod(QFile::encodeName(device).constData(), mode_t(mode)), 0);
    const CLinkProblem problem =
        CLinkProblem::fromSerialError(device, QSerialPort::PermissionError, systemText(EACCES));
    QCOMPARE(problem.kind(), Kind::Permission);
    QVERIFY2(problem.text().contains(hint), qPrintable(problem.text()));
    QFile::remove(device);
}

void TestCLinkProblem::lockFilesAreReadAndTakenOverOnlyWhenGone_data()
{
    QTest::addColumn<QByteArray>("contents"); // %1: the pid
    QTest::addColumn<bool>("alive");
    // The lock says minicom but holds the pid of this test, and the test expects the name of its
    // own executable: the program is taken from the process, not from the file.
    QTest::newRow("Qt's lock of a live program") << QByteArray("%1\nminicom\nhost\n") << true;
    QTest::newRow("Qt's lock of a program gone") << QByteArray("%1\nVorlaneRemoteControl\nhost\n") << false;
    QTest::newRow("UUCP lock of a program gone") << QByteArray("%1\n") << false;
}

void TestCLinkProblem::lockFilesAreReadAndTakenOverOnlyWhenGone()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, alive);
    QVERIFY2(QFileInfo(QStringLiteral("/var/lock")).isWritable(), "needs a writable /var/lock");
    const qint64 pid = alive ? QCoreApplication::applicationPid() : endedProcess();
    {
        // The block closes the file, so its contents are written out before findLockFile() reads
        // them.
        QFile lock(m_lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // A UUCP lock pads its pid to ten characters.
        const QByteArray number = contents.startsWith("%1\nminicom") || contents.startsWith("%1\nVorlane")
                                      ? QByteArray::number(pid)
                                      : QByteArray::number(pid).rightJustified(10, ' ');
        // With pid 4242 the Qt rows start with "4242", and the UUCP row holds six blanks and then
        // 4242.
        lock.write(QByteArray(contents).replace("%1", number));
    }

    const CLinkProblem::LockFile found = CLinkProblem::findLockFile(m_port);
    // /var/lock is often a link to /run/lock; the path found is the resolved one.
    QCOMPARE(found.path, QFileInfo(m_lockPath).canonicalFilePath());
    QCOMPARE(found.pid, pid);
    QCOMPARE(found.processAlive, alive);
    QVERIFY(!found.owner.isEmpty());
    // A live holder is named whole (the kernel's own name of it is cut at 15 characters).
    if (alive)
        QCOMPARE(found.program, QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    // The serial layer's refusal of a held lock is told as whose lock it is.
    const CLinkProblem problem = CLinkProblem::fromSerialError(
        m_port, QSerialPort::PermissionError, QStringLiteral("Permission error while locking the device"));
    // One refusal, two kinds: the error and its text are the same in each row, so the lock file's
    // process decides.
    QCOMPARE(problem.kind(), alive ? Kind::Busy : Kind::StaleLock);
    QVERIFY2(problem.text().contains(QString::number(pid)), qPrintable(problem.text()));
    QVERIFY2(problem.text().contains(found.path), qPrintable(problem.text()));
    // Whether the lock is removable depends on the user running the test, so it is taken from the
    // result instead of the table.
    if (alive)
        QVERIFY2(problem.text().contains(QStringLiteral("another program has the port")), qPrintable(problem.text()));
    else if (!found.removable)
        QVERIFY2(problem.text().contains(QStringLiteral("sudo rm ") + found.path), qPrintable(problem.text()));

    // Only the lock of a process that is gone is taken over.
    QCOMPARE(CLinkProblem::takeOverStaleLock(found), !alive && found.removable);
    // The disk has to agree with the answer: the file is gone after a take-over and still there
    // otherwise.
    QCOMPARE(QFile::exists(m_lockPath), alive || !found.removable);
}

void TestCLinkProblem::lockPathsThatAreNoProcessLockAreLeftAlone_data()
{
    // What is planted at the lock path: "link" to a file, "dangling", "dir", "fifo", or "file" with
    // these contents (%1: the pid of a process that is gone).
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("form");
    QTest::newRow("link to a recent file") << "link" << QByteArray("my thesis\n") << int(Form::SymbolicLink);
    // Its target would pass for a stale lock, but a link is not read through: pid 0 is expected.
    QTest::newRow("link to a lock of a process gone")
        << "link" << QByteArray("%1\nminicom\n") << int(Form::SymbolicLink);
    QTest::newRow("dangling link") << "dangling" << QByteArray() << int(Form::SymbolicLink);
    QTest::newRow("directory") << "dir" << QByteArray() << int(Form::Directory);
    // Opening a FIFO to read normally waits for a writer, so a look that opened it before knowing
    // its form could hang.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << int(Form::Other);
    QTest::newRow("file naming no process") << "file" << QByteArray("not a pid\n") << int(Form::Regular);
    QTest::newRow("empty file") << "file" << QByteArray() << int(Form::Regular);
}

void TestCLinkProblem::lockPathsThatAreNoProcessLockAreLeftAlone()
{
    QFETCH(QString, planted);
    QFETCH(QByteArray, contents);
    QFETCH(int, form);
    QVERIFY2(QFileInfo(QStringLiteral("/var/lock")).isWritable(), "needs a writable /var/lock");
    const QByteArray text = QByteArray(contents).replace("%1", QByteArray::number(endedProcess()));
    const QString target = m_dir.filePath(QStringLiteral("thesis.txt"));
    // A target left by an earlier row would make the dangling link point at something.
    QFile::remove(target);
    if (!text.isEmpty()) {
        QFile file(planted == QLatin1String("file") ? m_lockPath : target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // symlink() takes the target first and does not mind if it is missing. The last branch below
    // is the empty file, created by opening it and closed again with the temporary.
    const QByteArray lockPath = QFile::encodeName(m_lockPath);
    if (planted == QLatin1String("link") || planted == QLatin1String("dangling"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), lockPath.constData()), 0);
    else if (planted == QLatin1String("dir"))
        QVERIFY(QDir().mkdir(m_lockPath));
    else if (planted == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(lockPath.constData(), 0644), 0);
    else if (text.isEmpty())
        QVERIFY(QFile(m_lockPath).open(QIODevice::WriteOnly));

    const CLinkProblem::LockFile found = CLinkProblem::findLockFile(m_port);
    // The directory is resolved, not the lock path, as resolving that would follow the planted
    // link. "/var/lock" has nine characters, so mid(9) leaves "/LCK.." and the rest.
    QCOMPARE(found.path, QFileInfo(QStringLiteral("/var/lock")).canonicalFilePath() + m_lockPath.mid(9));
    QCOMPARE(int(found.form), form);
    QCOMPARE(found.pid, 0);
    const CLinkProblem problem = CLinkProblem::fromSerialError(
        m_port, QSerialPort::PermissionError, QStringLiteral("Permission error while locking the device"));
    // An ordinary file may still be some program's lock even if it names no process, so it counts
    // as busy. Anything else is no lock at all, and the line says what it is.
    if (form == int(Form::Regular)) {
        QCOMPARE(problem.kind(), Kind::Busy);
        QVERIFY2(problem.text().contains(QStringLiteral("names no process")), qPrintable(problem.text()));
    } else {
        QCOMPARE(problem.kind(), Kind::NotALock);
        QVERIFY2(problem.text().contains(found.path + QStringLiteral(" is ") + CLinkProblem::formText(found.form) +
                                         QStringLiteral(" of ")),
                 qPrintable(problem.text()));
        QVERIFY2(problem.text().contains(QStringLiteral("left alone")), qPrintable(problem.text()));
    }

    // Pid 0 in all these rows: with no process known to be gone, nothing may be taken over.
    QVERIFY(!CLinkProblem::takeOverStaleLock(found));
    struct stat st;
    // lstat() looks at the link itself; an existence check would follow it and call the dangling
    // one missing.
    QCOMPARE(::lstat(lockPath.constData(), &st), 0);
    if (planted == QLatin1String("link"))
        QCOMPARE(QFile(target).exists(), true);
    if (planted == QLatin1String("link") || planted == QLatin1String("dangling"))
        QVERIFY(S_ISLNK(st.st_mode));
}

void TestCLinkProblem::lockSwappedAfterTheLookIsNotRemoved()
{
    // A stale lock read, then replaced by a link to a file before the take-over: neither goes.
    QVERIFY2(QFileInfo(QStringLiteral("/var/lock")).isWritable(), "needs a writable /var/lock");
    {
        QFile lock(m_lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(endedProcess()) + "\nminicom\n");
    }
    const CLinkProblem::LockFile found = CLinkProblem::findLockFile(m_port);
    // The look has to call it stale, or the refusal below would prove nothing.
    QVERIFY(found.pid > 0 && !found.processAlive);
    const QString target = m_dir.filePath(QStringLiteral("thesis.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my thesis\n");
    }
    // found still describes the file that is now gone, so takeOverStaleLock() can refuse only by
    // looking at the path again. Going by found alone, it would remove the link that has taken the
    // lock's place.
    QVERIFY(QFile::remove(m_lockPath));
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_lockPath).constData()), 0);
    QVERIFY(!CLinkProblem::takeOverStaleLock(found));
    QVERIFY(QFileInfo(m_lockPath).isSymLink());
    QVERIFY(QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestCLinkProblem)
#include "tst_clinkproblem.moc"
