#include "app/clog.h"

#include "app/cfilelocations.h"
#include "app/logtext.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
const char *const TimeStampPattern = "dd/MM/yyyy hh:mm:ss - zzzz - ";
const qint64 QuarterHourMs = 15 * 60 * 1000;

enum class Entry { Missing, RegularFile, Other };

// Looks at the name itself, not at what a symbolic link points to.
Entry entryAt(const QString &path, qint64 *size)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? Entry::Missing : Entry::Other;
    if (!S_ISREG(st.st_mode))
        return Entry::Other;
    *size = qint64(st.st_size);
    return Entry::RegularFile;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

CLog::CLog(const QString &baseName, const QString &directory)
    : m_baseName(baseName), m_directory(directory.isEmpty() ? CFileLocations::instance().logDirectory() : directory)
{
    // A name taken by a symbolic link, a FIFO or a device is left alone: the next number is used.
    int chosen = -1;
    qint64 size = 0;
    for (int n = 0; n < FileCount; ++n) {
        size = 0;
        const Entry entry = entryAt(filePath(n), &size);
        if (entry != Entry::Other && size <= qint64(SizeLimit)) {
            chosen = n;
            break;
        }
    }
    if (chosen >= 0) {
        m_fileNumber = chosen;
        m_charactersWritten = quint32(size);
    } else {
        m_fileNumber = 0;
        if (entryAt(filePath(0), &size) == Entry::RegularFile)
            QFile::remove(filePath(0));
        m_charactersWritten = 0;
    }
    openCurrent();
}

CLog::~CLog()
{
    closeCurrent();
}

QString CLog::filePath(int number) const
{
#ifdef Q_OS_WIN
    return QString::asprintf("c:\\%s%d.txt", m_baseName.toLatin1().constData(), number);
#else
    return m_directory + QLatin1Char('/') + m_baseName + QString::number(number) + QStringLiteral(".txt");
#endif
}

QString CLog::openProblem() const
{
    QMutexLocker locker(&m_mutex);
    return m_openProblem;
}

bool CLog::pausedForSpace() const
{
    QMutexLocker locker(&m_mutex);
    return m_pausedForSpace;
}

void CLog::checkSpace()
{
    m_bytesSinceSpaceCheck = 0;
    struct statvfs fs;
    if (::fstatvfs(m_fd, &fs) != 0)
        return;
    m_freeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    const bool paused = m_freeBytes < ReserveBytes;
    if (paused == m_pausedForSpace)
        return;
    m_pausedForSpace = paused;
    // Nothing inside write() may log: the change goes to standard error and, while there is room for
    // it, straight into the file.
    const QByteArray line =
        paused ? QByteArray("CLog - less than ") + QByteArray::number(ReserveBytes) +
                     " bytes free: ordinary lines held back until there is room; warnings and errors still "
                     "logged while " +
                     QByteArray::number(ImportantFloorBytes) + " bytes are free"
               : QByteArray("CLog - room again (") + QByteArray::number(ReserveBytes) +
                     " bytes kept free): logging resumed";
    std::fprintf(stderr, "%s\n", line.constData());
    QByteArray bytes = lineText(line.constData()).toUtf8();
    bytes.append('\n');
    if (m_freeBytes - bytes.size() >= ImportantFloorBytes)
        writeBytes(bytes);
}

void CLog::closeCurrent()
{
    flushHeld(); // the held lines belong to this file
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CLog::openCurrent()
{
    closeCurrent();
    const QString path = filePath(m_fileNumber);
    qint64 size = 0;
    if (entryAt(path, &size) == Entry::Other) {
        // Opening a FIFO would block, a device would be written to: neither is the log's.
        m_openProblem = path + QStringLiteral(" is not a regular file; left alone");
        return;
    }
    // O_NOFOLLOW and O_NONBLOCK guard the instant between the look above and the open.
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_openProblem = path + QStringLiteral(": ") + errnoText();
        return;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeCurrent();
        m_openProblem = path + QStringLiteral(" is not a regular file; left alone");
        return;
    }
    ::fcntl(m_fd, F_SETFL, O_WRONLY | O_APPEND);
    m_openProblem.clear();
}

QString CLog::timeStamp(qint64 msecsSinceEpoch)
{
    QMutexLocker locker(&m_mutex);
    return timeStampLocked(msecsSinceEpoch);
}

QString CLog::timeStampLocked(qint64 msecsSinceEpoch)
{
    if (msecsSinceEpoch < m_offsetValidFrom || msecsSinceEpoch >= m_offsetValidUntil) {
        // The only look at the time zone data (a few stat calls of /etc/localtime) per quarter hour.
        m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime).offsetFromUtc();
        m_offsetValidFrom = msecsSinceEpoch - ((msecsSinceEpoch % QuarterHourMs) + QuarterHourMs) % QuarterHourMs;
        m_offsetValidUntil = m_offsetValidFrom + QuarterHourMs;
    }
    // The lines of one pass mostly fall in the same millisecond: its stamp is formatted once.
    if (msecsSinceEpoch == m_stampMs && !m_stamp.isEmpty())
        return m_stamp;
    // Local wall time written as if it were UTC: the same fields, without a time zone look-up.
    m_stamp = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch + qint64(m_offsetSeconds) * 1000, Qt::UTC)
                  .toString(QLatin1String(TimeStampPattern));
    m_stampMs = msecsSinceEpoch;
    return m_stamp;
}

QString CLog::lineText(const char *text)
{
    return timeStampLocked(QDateTime::currentMSecsSinceEpoch()) +
           QString::number(reinterpret_cast<qintptr>(QThread::currentThread())) + QStringLiteral(" - ") +
           QString::fromLatin1(text ? text : "");
}

void CLog::holdLinesOfThisThread()
{
    QMutexLocker locker(&m_mutex);
    if (!m_held)
        m_held.reset(new char[HoldBytes]);
    m_holdingThread = QThread::currentThreadId();
}

void CLog::flush()
{
    QMutexLocker locker(&m_mutex);
    flushHeld();
}

void CLog::flushFromSignalHandler()
{
    const int held = m_heldBytes.load();
    if (m_fd >= 0 && held > 0 && ::write(m_fd, m_held.get(), size_t(held)) == held)
        m_heldBytes.store(0);
}

void CLog::flushHeld()
{
    const int held = m_heldBytes.load();
    if (held == 0)
        return;
    if (m_fd >= 0)
        writeNow(m_held.get(), held);
    m_heldBytes.store(0);
}

void CLog::writeBytes(const QByteArray &bytes)
{
    // Inside the reserve every line is written at once: the free space it was judged by is the file's.
    if (m_holdingThread && m_holdingThread == QThread::currentThreadId() && !m_pausedForSpace &&
        bytes.size() <= HoldBytes) {
        if (m_heldBytes.load() + bytes.size() > HoldBytes)
            flushHeld();
        const int held = m_heldBytes.load();
        std::memcpy(m_held.get() + held, bytes.constData(), size_t(bytes.size()));
        m_heldBytes.store(held + bytes.size());
        return;
    }
    flushHeld();
    writeNow(bytes.constData(), bytes.size());
}

void CLog::writeNow(const char *data, qint64 left)
{
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a full disk costs the line, nothing else
        data += n;
        left -= n;
    }
}

void CLog::write(const char *text, bool important)
{
    QMutexLocker locker(&m_mutex);
    const QString line = lineText(text);

    // The count mixes units on purpose: it starts from the file's size in bytes and grows by characters.
    m_charactersWritten += quint32(line.length());
    if (m_charactersWritten > SizeLimit - 1) {
        m_charactersWritten = 0;
        m_fileNumber = m_fileNumber + 1 > FileCount - 1 ? 0 : m_fileNumber + 1;
        closeCurrent();
        qint64 size = 0;
        if (entryAt(filePath(m_fileNumber), &size) == Entry::RegularFile)
            QFile::remove(filePath(m_fileNumber));
        openCurrent();
        m_bytesSinceSpaceCheck = SpaceCheckBytes;
        if (m_fd < 0) // nothing inside write() may log: say it on standard error
            std::fprintf(stderr, "CLog - %s\n", logEscaped(m_openProblem).toLocal8Bit().constData());
    }
    if (m_fd < 0)
        return; // a failed file stays failed until the next switch retries with a new one
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    m_bytesSinceSpaceCheck += bytes.size();
    // Important lines are rare: inside the reserve each one looks at the free space afresh.
    if (m_bytesSinceSpaceCheck >= SpaceCheckBytes || (important && m_pausedForSpace))
        checkSpace();
    if (m_pausedForSpace && (!important || m_freeBytes - bytes.size() < ImportantFloorBytes))
        return;
    writeBytes(bytes);
}
