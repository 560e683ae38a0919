#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

// The rotating log: 40 files used in turn, each switched after about 40 MB of line text.
// Exactly one lives in the process (see messagehandler.h); only the message handler writes to it.
class CLog
{
public:
    static constexpr int FileCount = 40;
    static constexpr quint32 SizeLimit = 40000000;
    // Free space the log leaves on its file system, so that it can never cost a settings file; looked at
    // again after every SpaceCheckBytes of line text.
    static constexpr qint64 ReserveBytes = 16 * 1024 * 1024;
    static constexpr qint64 SpaceCheckBytes = 1024 * 1024;
    // Inside the reserve, important lines (the ones that say something failed) are still written while
    // this much is free; ordinary lines are held back.
    static constexpr qint64 ImportantFloorBytes = 1024 * 1024;

    // directory: where the files lie; empty means CFileLocations' log directory.
    explicit CLog(const QString &baseName, const QString &directory = QString());
    virtual ~CLog();

    CLog(const CLog &) = delete;
    CLog &operator=(const CLog &) = delete;

    // Lines of the holding thread are kept in memory up to this many bytes, then written in one piece.
    static constexpr int HoldBytes = 64 * 1024;

    // text is read as Latin-1; a null pointer is an empty text. important: see ImportantFloorBytes.
    void write(const char *text, bool important = false);

    // From now on the lines of the calling thread are held (see HoldBytes) until flush(); other
    // threads' lines, and every line while the file system is down to its reserve, are written at once.
    void holdLinesOfThisThread();
    // Writes the held lines to the file in one write.
    void flush();
    // The same without the lock, for a signal handler of a dying process: what is held is written as is.
    void flushFromSignalHandler();
    int heldBytes() const { return m_heldBytes.load(); }

    int fileNumber() const { return m_fileNumber; }
    quint32 charactersWritten() const { return m_charactersWritten; }
    QString filePath(int number) const;
    // Why no file is open (empty while one is), for example a symbolic link or a FIFO in its place.
    QString openProblem() const;
    // True while ordinary lines are held back because the file system is down to its reserve.
    bool pausedForSpace() const;

    // The time stamp that starts a line written at msecsSinceEpoch, in local time. The local offset
    // from UTC is looked up again only once the instant leaves the quarter hour of the last look-up
    // (offsets change only on quarter hours), not for every line.
    QString timeStamp(qint64 msecsSinceEpoch);

private:
    QLatin1String timeStampLocked(qint64 msecsSinceEpoch);
    void openCurrent();
    void closeCurrent();
    void checkSpace();
    // The line's bytes in UTF-8 with its newline; characters: its length in characters, newline left out.
    QByteArray lineBytes(const char *text, int *characters);
    void writeBytes(const QByteArray &bytes);
    void writeNow(const char *data, qint64 size);
    void flushHeld();

    int m_fileNumber = 0;
    quint32 m_charactersWritten = 0;
    mutable QMutex m_mutex;
    QString m_baseName;
    int m_fd = -1;
    QString m_directory;
    QString m_openProblem;
    qint64 m_bytesSinceSpaceCheck = SpaceCheckBytes; // the first line looks
    bool m_pausedForSpace = false;
    qint64 m_freeBytes = -1; // at the last check; -1 when unknown
    int m_offsetSeconds = 0;
    qint64 m_offsetValidFrom = 0;
    qint64 m_offsetValidUntil = 0; // empty window: the first line looks the offset up
    qint64 m_stampMs = 0;
    char m_stamp[40] = {}; // the stamp of m_stampMs
    int m_stampLength = 0;
    Qt::HANDLE m_holdingThread = nullptr;
    std::unique_ptr<char[]> m_held;
    // Only ever grows by whole lines copied in before it, so a signal handler sees whole lines.
    std::atomic<int> m_heldBytes{0};
};
