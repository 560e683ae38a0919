#include "app/clog.h"

#include "app/cfilelocations.h"
#include "app/logtext.h"
#include "config/atomicfilecopy.h"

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

// Local wall time given as milliseconds since the epoch, in the fields of
// "dd/MM/yyyy hh:mm:ss - zzzz - " ("zzzz" is the milliseconds with three digits, then the fraction
// of a second without trailing zeros). QDateTime::toString costs some ten thousand instructions a call, this a hundred.
int formatTimeStamp(qint64 localMs, char *out)
{
    qint64 days = localMs / 86400000;
    qint64 msOfDay = localMs % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    // Days since 1970-01-01 to the civil date (proleptic Gregorian), in eras of 400 years.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const int ms = int(msOfDay % 1000);
    const int seconds = int(msOfDay / 1000);
    char *p = out;
    auto two = [&p](int v) {
        *p++ = char('0' + v / 10);
        *p++ = char('0' + v % 10);
    };
    two(day);
    *p++ = '/';
    two(month);
    *p++ = '/';
    two(year / 100 % 100);
    two(year % 100);
    *p++ = ' ';
    two(seconds / 3600);
    *p++ = ':';
    two(seconds / 60 % 60);
    *p++ = ':';
    two(seconds % 60);
    std::memcpy(p, " - ", 3);
    p += 3;
    const char digits[3] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
    std::memcpy(p, digits, 3);
    p += 3;
    // The second "z": the same fraction of a second without trailing zeros, at least one digit.
    const int fraction = ms % 100 == 0 ? 1 : ms % 10 == 0 ? 2 : 3;
    std::memcpy(p, digits, size_t(fraction));
    p += fraction;
    std::memcpy(p, " - ", 3);
    p += 3;
    return int(p - out);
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
    int characters = 0;
    const QByteArray bytes = lineBytes(line.constData(), &characters);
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
    m_fd =
        ::open(QFile::encodeName(path).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(newFileMode()));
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
    return QString(timeStampLocked(msecsSinceEpoch));
}

QLatin1String CLog::timeStampLocked(qint64 msecsSinceEpoch)
{
    if (msecsSinceEpoch < m_offsetValidFrom || msecsSinceEpoch >= m_offsetValidUntil) {
        // The only look at the time zone data (a few stat calls of /etc/localtime) per quarter hour.
        m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime).offsetFromUtc();
        m_offsetValidFrom = msecsSinceEpoch - ((msecsSinceEpoch % QuarterHourMs) + QuarterHourMs) % QuarterHourMs;
        m_offsetValidUntil = m_offsetValidFrom + QuarterHourMs;
    }
    // The lines of one pass mostly fall in the same millisecond: its stamp is formatted once.
    if (msecsSinceEpoch != m_stampMs || m_stampLength == 0) {
        m_stampLength = formatTimeStamp(msecsSinceEpoch + qint64(m_offsetSeconds) * 1000, m_stamp);
        m_stampMs = msecsSinceEpoch;
    }
    return QLatin1String(m_stamp, m_stampLength);
}

QByteArray CLog::lineBytes(const char *text, int *characters)
{
    // The thread's number is formatted once per thread. Plain data only: lines are still written
    // from exit handlers, which run after the thread's objects with destructors are gone.
    struct ThreadNumber
    {
        QThread *thread;
        int size;
        char text[32];
    };
    thread_local ThreadNumber number = {nullptr, 0, {}};
    QThread *const thread = QThread::currentThread();
    if (number.thread != thread || number.size == 0) {
        number.thread = thread;
        const QByteArray formatted = QByteArray::number(reinterpret_cast<qintptr>(thread)) + " - ";
        number.size = qMin(formatted.size(), int(sizeof number.text));
        std::memcpy(number.text, formatted.constData(), size_t(number.size));
    }
    const QLatin1String stamp = timeStampLocked(QDateTime::currentMSecsSinceEpoch());
    const char *const body = text ? text : "";
    const int bodyLength = int(std::strlen(body));
    int wide = 0; // Latin-1 characters that take two bytes in UTF-8
    for (int i = 0; i < bodyLength; ++i)
        wide += static_cast<unsigned char>(body[i]) >= 0x80;
    const int prefix = stamp.size() + number.size;
    QByteArray bytes(prefix + bodyLength + wide + 1, Qt::Uninitialized);
    char *out = bytes.data();
    std::memcpy(out, stamp.data(), size_t(stamp.size()));
    std::memcpy(out + stamp.size(), number.text, size_t(number.size));
    out += prefix;
    if (wide == 0) {
        std::memcpy(out, body, size_t(bodyLength));
        out += bodyLength;
    } else {
        for (int i = 0; i < bodyLength; ++i) {
            const auto c = static_cast<unsigned char>(body[i]);
            if (c < 0x80) {
                *out++ = char(c);
            } else {
                *out++ = char(0xc0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3f));
            }
        }
    }
    *out = '\n';
    *characters = prefix + bodyLength;
    return bytes;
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
    int characters = 0;
    const QByteArray bytes = lineBytes(text, &characters);

    // The count mixes units on purpose: it starts from the file's size in bytes and grows by characters.
    m_charactersWritten += quint32(characters);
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
    m_bytesSinceSpaceCheck += bytes.size();
    // Important lines are rare: inside the reserve each one looks at the free space afresh.
    if (m_bytesSinceSpaceCheck >= SpaceCheckBytes || (important && m_pausedForSpace))
        checkSpace();
    if (m_pausedForSpace && (!important || m_freeBytes - bytes.size() < ImportantFloorBytes))
        return;
    writeBytes(bytes);
}
