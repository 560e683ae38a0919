/*
 * Reads regular files whole and replaces them through a temporary file and a rename.
 * writeFileAtomically() is the centre: it takes mode and time from the old target, fills and syncs
 * the temporary file, then looks at the target again before the rename. copyFileAtomically() feeds
 * it with bytes read from another file. Nothing is kept between calls: newFileMode() works its
 * answer out afresh from the umask and the INI file.
 */
#include "config/atomicfilecopy.h"

#include "app/cfilelocations.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Opens path for reading without blocking on a FIFO; only a regular file is accepted.
int openRegularForReading(const QString &path, bool followLinks, QString *error)
{
    // O_NOFOLLOW refuses a link only in the last part of the path (with ELOOP); linked directories
    // above it are still followed.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP)
            fail(error, path + QStringLiteral(" is a symbolic link; left alone"));
        else
            fail(error, systemError(path));
        return -1;
    }
    struct stat st;
    // fstat() looks at the file actually opened, so a name swapped since the open cannot mislead
    // the check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, path + QStringLiteral(" is not a regular file; left alone"));
        return -1;
    }
    return fd;
}

bool readAll(int fd, const QString &path, QByteArray *bytes, QString *error)
{
    bytes->clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error, systemError(path));
        if (n == 0)
            return true;
        bytes->append(buffer, int(n));
    }
}

mode_t currentUmask()
{
    // Read, not set and put back: umask() would change it for every thread for a moment.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
        ::close(fd);
        if (n > 0) {
            buffer[n] = '\0';
            // The leading newline matches only at a line's start, and line + 7 steps past
            // "\nUmask:", so a value of "0022" is read as octal 022.
            if (const char *line = std::strstr(buffer, "\nUmask:"))
                return mode_t(std::strtoul(line + 7, nullptr, 8)) & 0777;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The target may be missing or a regular file; nothing else is ever replaced.
// *modified: the target's modification time, zero when there is none.
bool targetReplaceable(const QString &target, mode_t *mode, timespec *modified, QString *error)
{
    struct stat st;
    // lstat() sees a link itself rather than its goal, so even a dangling link counts as present
    // and is refused.
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(error, systemError(target));
        *mode = newFileMode();
        *modified = timespec{0, 0};
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return fail(error, target + QStringLiteral(" is not a regular file; left alone"));
    *mode = st.st_mode & 07777;
    *modified = st.st_mtim;
    return true;
}

qint64 milliseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// QSettings keeps a file it has read by size and modification time (in milliseconds) and reads it again
// only when one of them changed: a replacement of the same size must not share the old one's time.
void setModifiedAfter(int fd, const timespec &previous)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nothing to do once the clock shows a later millisecond. If both times read 1000.250 s, next
    // is 1000251, set as 1000 s and 251000000 ns; a clock that went back is handled the same way.
    if (milliseconds(now) > milliseconds(previous))
        return;
    const qint64 next = milliseconds(previous) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000), long(next % 1000) * 1000000}};
    ::futimens(fd, times);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero return sets no errno, so EIO gives the caller's systemError() a reason to
            // print.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

void syncDirectoryOf(const QString &path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename is done; this only hurries it to the disk
        ::close(dir);
    }
}
} // namespace

unsigned newFileMode()
{
    // With umask 022 this starts as 0644; an INI file of 0640 then gives 0640, one of 0600 gives
    // 0600. Without an INI file the umask alone decides. The last OR restores the owner's bits
    // even under a umask such as 0277.
    mode_t mode = 0666 & ~currentUmask();
    struct stat ini;
    if (::stat(QFile::encodeName(CFileLocations::instance().settingsFilePath()).constData(), &ini) == 0 &&
        S_ISREG(ini.st_mode))
        mode &= 0600 | (ini.st_mode & 0066);
    return unsigned(mode | 0600);
}

bool isReadOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    // Covers write bits that are meant for someone else, such as another user's 0644 file. Other
    // errors, like a read-only file system, do not count as read-only here.
    return ::access(name.constData(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

bool readSettingsFile(const QString &path, QByteArray *bytes, bool *exists, QString *error)
{
    bytes->clear();
    *exists = false;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        return fail(error, systemError(path));
    }
    if (!S_ISREG(st.st_mode))
        return fail(error, path + QStringLiteral(" is not a regular file; left alone"));
    const int fd = openRegularForReading(path, false, error);
    if (fd < 0)
        return false;
    const bool ok = readAll(fd, path, bytes, error);
    ::close(fd);
    *exists = ok;
    return ok;
}

QString createScratchFile(const QString &target, const char *tag, QString *error)
{
    QByteArray name = QFile::encodeName(target) + '.' + tag + "-XXXXXX";
    // mkostemp() creates the file with owner-only access and writes the real name over the X's in
    // name. The caller has to remove the file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(error, systemError(target + QStringLiteral(" (temporary file)")));
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(name);
}

// For a target other than the INI file, the old mode is narrowed by newFileMode(): 0664 with a
// newFileMode() of 0640 becomes 0664 & 0740 = 0640.
bool writeFileAtomically(const QString &target, const QByteArray &bytes, QString *error)
{
    mode_t mode = 0644;
    timespec modified{0, 0};
    if (!targetReplaceable(target, &mode, &modified, error))
        return false;
    // A replaced copy is a new file too; the INI file keeps what its user gave it.
    if (QFileInfo(target).absoluteFilePath() !=
        QFileInfo(CFileLocations::instance().settingsFilePath()).absoluteFilePath())
        mode &= mode_t(newFileMode()) | 0700;
    // The same directory keeps both names on one file system, which rename() requires.
    QByteArray temp = QFile::encodeName(target) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError(target + QStringLiteral(" (temporary file)")));

    // Holds the first failure: later steps are skipped once it is set, but close() and the cleanup
    // still run.
    QString problem;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes))
        problem = systemError(target);
    if (problem.isEmpty()) {
        // Set after the last write, which would move the time again, and before fsync(), which
        // then covers it too.
        setModifiedAfter(fd, modified);
        // A delayed write error (a full disk) shows up here at the latest.
        if (::fsync(fd) != 0)
            problem = systemError(target);
    }
    struct stat st;
    if (problem.isEmpty() && ::fstat(fd, &st) != 0)
        problem = systemError(target);
    else if (problem.isEmpty() && qint64(st.st_size) != bytes.size())
        problem = QStringLiteral("%1: %2 of %3 bytes written").arg(target).arg(qint64(st.st_size)).arg(bytes.size());
    if (::close(fd) != 0 && problem.isEmpty())
        problem = systemError(target);
    // Checked again right before the rename: it replaces whatever the name holds.
    if (problem.isEmpty())
        targetReplaceable(target, &mode, &modified, &problem);
    if (problem.isEmpty() && ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0)
        problem = systemError(target);
    if (!problem.isEmpty()) {
        ::unlink(temp.constData());
        return fail(error, problem);
    }
    syncDirectoryOf(target);
    return true;
}

bool copyFileAtomically(const QString &source, const QString &target, QString *error)
{
    const int fd = openRegularForReading(source, true, error);
    if (fd < 0)
        return false;
    // canonicalFilePath() is empty for a missing target. Two paths to one file, such as a symbolic
    // link and its goal, compare equal, and the copy then ends with nothing written.
    const QString canonicalTarget = QFileInfo(target).canonicalFilePath();
    if (!canonicalTarget.isEmpty() && QFileInfo(source).canonicalFilePath() == canonicalTarget) {
        ::close(fd);
        return true;
    }
    QByteArray bytes;
    const bool read = readAll(fd, source, &bytes, error);
    ::close(fd);
    return read && writeFileAtomically(target, bytes, error);
}
