#include "app/clog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {
const char *const TimeStampPattern = "dd/MM/yyyy hh:mm:ss - zzzz - ";
}

CLog::CLog(const QString &baseName, const QString &directory)
    : m_baseName(baseName), m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
    int chosen = -1;
    for (int n = 0; n < FileCount; ++n) {
        const QFileInfo info(filePath(n));
        if (!info.exists() || info.size() <= qint64(SizeLimit)) {
            chosen = n;
            break;
        }
    }
    if (chosen >= 0) {
        m_fileNumber = chosen;
        const QFileInfo info(filePath(chosen));
        m_charactersWritten = info.exists() ? quint32(info.size()) : 0;
    } else {
        m_fileNumber = 0;
        QFile::remove(filePath(0));
        m_charactersWritten = 0;
    }
    openCurrent();
}

CLog::~CLog()
{
    if (m_stream)
        m_stream->close();
    delete m_stream;
}

QString CLog::filePath(int number) const
{
#ifdef Q_OS_WIN
    return QString::asprintf("c:\\%s%d.txt", m_baseName.toLatin1().constData(), number);
#else
    return m_directory + QLatin1Char('/') + m_baseName + QString::number(number) + QStringLiteral(".txt");
#endif
}

QString CLog::defaultDirectory()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:");
#else
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QStringLiteral(".");
    return QFileInfo(QString::fromLocal8Bit(buffer, int(n))).absolutePath();
#endif
}

void CLog::openCurrent()
{
    delete m_stream;
    // A failed open leaves the stream failed: lines are still formatted and counted, nothing reaches the disk.
    m_stream = new std::ofstream(QFile::encodeName(filePath(m_fileNumber)).constData(), std::ios::out | std::ios::app);
}

void CLog::write(const char *text)
{
    QMutexLocker locker(&m_mutex);
    const QString line = QDateTime::currentDateTime().toString(QLatin1String(TimeStampPattern)) +
                         QString::number(reinterpret_cast<qintptr>(QThread::currentThread())) + QStringLiteral(" - ") +
                         QString::fromLatin1(text ? text : "");

    // The count mixes units on purpose: it starts from the file's size in bytes and grows by characters.
    m_charactersWritten += quint32(line.length());
    if (m_charactersWritten > SizeLimit - 1) {
        m_charactersWritten = 0;
        m_fileNumber = m_fileNumber + 1 > FileCount - 1 ? 0 : m_fileNumber + 1;
        if (m_stream)
            m_stream->close();
        QFile::remove(filePath(m_fileNumber));
        openCurrent();
    }
    const QByteArray bytes = line.toUtf8();
    m_stream->write(bytes.constData(), bytes.size());
    m_stream->put('\n');
    m_stream->flush();
    // A failed stream stays failed until the next switch retries with a new file.
}
