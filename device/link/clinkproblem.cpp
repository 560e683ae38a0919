#include "device/link/clinkproblem.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/username.h"
#include "device/link/cboxconnection.h"

namespace {
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The program's name whole: "comm" is cut at 15 characters, the command line and the executable are not.
QString runningProgram(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.read(4096).split('\0').value(0);
        const QString name = QFileInfo(QString::fromLocal8Bit(first)).fileName();
        if (!name.isEmpty())
            return name;
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// What helps a user who may not open the device: a group to join where the group may use it, the
// owner's help where only the owner may.
QString userName(uid_t uid)
{
    const QString name = userNameOf(uid);
    return name.isEmpty() ? QString::number(uid) : name;
}

QString permissionHint(const QString &port)
{
    const QString dialout = QStringLiteral("add yourself to the dialout group (then log in again)");
    QString path = port;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1String("/dev/"));
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return dialout;
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        const struct group *group = ::getgrgid(st.st_gid);
        if (!group || st.st_gid == 0)
            return dialout;
        return QStringLiteral("add yourself to the %1 group (then log in again)")
            .arg(QString::fromLocal8Bit(group->gr_name));
    }
    if ((st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
        return dialout;
    return QStringLiteral("the device is %1's only: ask for a udev rule or use sudo").arg(userName(st.st_uid));
}

// Whether this user may unlink `path`: a writable directory, and in a sticky one (/run/lock is)
// only the file's or the directory's owner.
bool mayRemove(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat dirInfo;
    struct stat fileInfo;
    if (::stat(dir.constData(), &dirInfo) != 0 || ::lstat(QFile::encodeName(path).constData(), &fileInfo) != 0)
        return false;
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        return false;
    const uid_t me = ::geteuid();
    return me == 0 || !(dirInfo.st_mode & S_ISVTX) || fileInfo.st_uid == me || dirInfo.st_uid == me;
}

CLinkProblem::LockForm formOf(mode_t mode)
{
    if (S_ISREG(mode))
        return CLinkProblem::LockForm::Regular;
    if (S_ISLNK(mode))
        return CLinkProblem::LockForm::SymbolicLink;
    if (S_ISDIR(mode))
        return CLinkProblem::LockForm::Directory;
    return CLinkProblem::LockForm::Other;
}

QString retryText()
{
    // A no-break space: "2" and "s" never end up on two lines.
    return QStringLiteral("trying again every %1\u00a0s").arg(CBoxConnection::ReconnectIntervalMs / 1000.0);
}

// The lock file's name for a port: "/LCK.." and the name below /dev/ with '/' as '_'.
QString lockFileName(const QString &portName)
{
    QString name = portName;
    if (!name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1String("./")) &&
        !name.startsWith(QLatin1String("../")))
        name.prepend(QLatin1String("/dev/"));
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/LCK..") + name;
}

// The pid and program a regular lock file names, read only from the file that was looked at.
void readLockText(const QByteArray &encoded, const struct stat &named, CLinkProblem::LockFile &lock)
{
    // O_NOFOLLOW and O_NONBLOCK guard the instant between the look and the open.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        // Qt's own lock files: pid, program, host, one per line; a UUCP lock: the pid, padded.
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        const QList<QByteArray> lines = QByteArray(buffer, n > 0 ? int(n) : 0).split('\n');
        lock.pid = lines.value(0).trimmed().toLongLong();
        lock.program = QString::fromUtf8(lines.value(1).trimmed());
    }
    if (fd >= 0)
        ::close(fd);
}
} // namespace

CLinkProblem::CLinkProblem(Kind kind, const QString &port, const QString &detail)
    : m_kind(kind), m_port(port), m_detail(detail)
{}

CLinkProblem CLinkProblem::fromSerialError(const QString &port, int serialPortError, const QString &errorString)
{
    switch (static_cast<QSerialPort::SerialPortError>(serialPortError)) {
    case QSerialPort::NoError:
        return CLinkProblem(Kind::Other, port, errorString);
    case QSerialPort::DeviceNotFoundError:
        return CLinkProblem(Kind::Missing, port, errorString);
    case QSerialPort::PermissionError: {
        // The serial layer says "permission" for a denied device, a busy one and a held lock alike.
        const LockFile lock = findLockFile(port);
        if (isInTheWay(lock))
            return notALock(port, lock);
        const bool lockHeld =
            errorString == QCoreApplication::translate("QSerialPort", "Permission error while locking the device");
        if (lockHeld || (!lock.path.isEmpty() && !lock.processAlive)) {
            // A file that names no process is no process's lock: never taken over.
            const bool stale = !lock.path.isEmpty() && !lock.processAlive && lock.pid > 0;
            CLinkProblem problem(stale ? Kind::StaleLock : Kind::Busy, port, errorString);
            problem.setLockFile(lock);
            return problem;
        }
        if (errorString == systemText(EBUSY))
            return CLinkProblem(Kind::Busy, port, errorString);
        CLinkProblem problem(Kind::Permission, port, errorString);
        problem.m_hint = permissionHint(port);
        return problem;
    }
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return CLinkProblem(Kind::Lost, port, errorString);
    default:
        return CLinkProblem(Kind::Other, port, errorString);
    }
}

CLinkProblem CLinkProblem::fromSocketError(const QString &port, int, const QString &errorString)
{
    // Refused, unknown host, unreachable, timed out, closed by the server: no answer from there.
    return CLinkProblem(Kind::Network, port, errorString);
}

CLinkProblem::LockFile CLinkProblem::findLockFile(const QString &portName)
{
    LockFile lock;
    if (portName.isEmpty())
        return lock;
    // The serial layer's own rule: the name below /dev/ with '/' as '_', in the first readable
    // directory of this list where the file exists or that is writable.
    const QString fileName = lockFileName(portName);
    const QStringList directories{QStringLiteral("/var/lock"),
                                  QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"),
                                  QStringLiteral("/var/spool/uucp"),
                                  QStringLiteral("/tmp"),
                                  QStringLiteral("/var/tmp"),
                                  QStringLiteral("/var/lock/lockdev"),
                                  QStringLiteral("/run/lock"),
                                  QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString &directory : directories) {
        const QFileInfo info(directory);
        if (!info.isReadable())
            continue;
        // The directory may be reached through a link (/var/lock is one); the lock path itself never is.
        const QString canonicalDirectory = info.canonicalFilePath();
        const QString path = (canonicalDirectory.isEmpty() ? directory : canonicalDirectory) + fileName;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat named;
        if (::lstat(encoded.constData(), &named) != 0) {
            if (info.isWritable())
                return lock;
            continue;
        }
        lock.path = path;
        lock.form = formOf(named.st_mode);
        lock.owner = userName(named.st_uid);
        lock.device = quint64(named.st_dev);
        lock.inode = quint64(named.st_ino);
        if (lock.form != LockForm::Regular)
            return lock;
        readLockText(encoded, named, lock);
        lock.processAlive = processAlive(lock.pid);
        if (lock.processAlive) {
            const QString running = runningProgram(lock.pid);
            if (!running.isEmpty())
                lock.program = running;
        }
        lock.removable = mayRemove(path);
        return lock;
    }
    return lock;
}

bool CLinkProblem::takeOverStaleLock(const LockFile &lock)
{
    if (lock.path.isEmpty() || lock.form != LockForm::Regular || lock.pid <= 0 || processAlive(lock.pid) ||
        !lock.removable)
        return false;
    // Still the file that was read: anything put in its place since is not ours to remove. unlink()
    // never follows a link, so a swap after this look costs at most that link.
    const QByteArray encoded = QFile::encodeName(lock.path);
    struct stat named;
    if (::lstat(encoded.constData(), &named) != 0 || !S_ISREG(named.st_mode) || quint64(named.st_dev) != lock.device ||
        quint64(named.st_ino) != lock.inode)
        return false;
    return ::unlink(encoded.constData()) == 0;
}

QString CLinkProblem::formText(LockForm form)
{
    switch (form) {
    case LockForm::Regular:
        return QStringLiteral("a file");
    case LockForm::SymbolicLink:
        return QStringLiteral("a symbolic link");
    case LockForm::Directory:
        return QStringLiteral("a directory");
    case LockForm::Other:
        break;
    }
    return QStringLiteral("a special file");
}

CLinkProblem CLinkProblem::notALock(const QString &port, const LockFile &lock)
{
    CLinkProblem problem(Kind::NotALock, port,
                         QStringLiteral("%1 is %2, not a lock file").arg(lock.path, formText(lock.form)));
    problem.setLockFile(lock);
    return problem;
}

QString CLinkProblem::command() const
{
    if (m_lock.path.isEmpty())
        return QString();
    if (m_kind == Kind::StaleLock && !m_lock.removable)
        return QStringLiteral("sudo rm ") + m_lock.path;
    if (m_kind == Kind::NotALock)
        return (m_lock.form == LockForm::Directory ? QStringLiteral("sudo rm -r ") : QStringLiteral("sudo rm ")) +
               m_lock.path;
    return QString();
}

QString CLinkProblem::text() const
{
    const QString retry = retryText();
    switch (m_kind) {
    case Kind::None:
        return QString();
    case Kind::Opening:
        return m_port.isEmpty() ? QStringLiteral("No box connected") : QStringLiteral("%1: opening…").arg(m_port);
    case Kind::Permission:
        return QStringLiteral("%1: permission denied: %2; %3")
            .arg(m_port,
                 m_hint.isEmpty() ? QStringLiteral("add yourself to the dialout group (then log in again)") : m_hint,
                 retry);
    case Kind::Busy: {
        QString who;
        if (m_lock.pid <= 0 && !m_lock.path.isEmpty()) {
            who = QStringLiteral(" (lock %1, which names no process)").arg(m_lock.path);
        } else if (m_lock.pid > 0) {
            who = QStringLiteral(" (process %1%2, lock %3)")
                      .arg(m_lock.pid)
                      .arg(m_lock.program.isEmpty() ? QString() : QStringLiteral(" ") + m_lock.program, m_lock.path);
        }
        return QStringLiteral("%1: busy: another program has the port%2; %3").arg(m_port, who, retry);
    }
    case Kind::StaleLock:
        if (m_lock.removable)
            return QStringLiteral("%1: held by the lock file %2 of process %3, which is gone: taking it over; %4")
                .arg(m_port, m_lock.path)
                .arg(m_lock.pid)
                .arg(retry);
        return QStringLiteral("%1: held by the lock file %2 of process %3%4, which is gone; the file belongs to %5 "
                              "and cannot be removed by you: remove it (sudo rm %2); %6")
            .arg(m_port, m_lock.path)
            .arg(m_lock.pid)
            .arg(m_lock.program.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_lock.program),
                 m_lock.owner.isEmpty() ? QStringLiteral("another user") : m_lock.owner, retry);
    case Kind::NotALock:
        return QStringLiteral("%1: the lock path %2 is %3 of %4, not a lock file: left alone; remove it "
                              "(sudo rm %5%2); %6")
            .arg(m_port, m_lock.path, formText(m_lock.form),
                 m_lock.owner.isEmpty() ? QStringLiteral("another user") : m_lock.owner,
                 m_lock.form == LockForm::Directory ? QStringLiteral("-r ") : QString(), retry);
    case Kind::Missing:
        return QStringLiteral("%1: no such port; %2").arg(m_port, retry);
    case Kind::Network:
        return QStringLiteral("no answer from %1%2; %3")
            .arg(m_port, m_detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_detail), retry);
    case Kind::Lost:
        return QStringLiteral("%1: the port went away (unplugged?); %2").arg(m_port, retry);
    case Kind::Silent:
        return QStringLiteral("%1: open, but the box does not answer (is it on and connected?); trying again")
            .arg(m_port);
    case Kind::NoPort:
        return QStringLiteral("No port chosen: pick the box's port");
    case Kind::Other:
        break;
    }
    return QStringLiteral("%1: cannot be opened%2; %3")
        .arg(m_port, m_detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_detail), retry);
}
