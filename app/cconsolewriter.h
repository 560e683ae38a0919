#pragma once

#include <QByteArray>
#include <QMutex>

// The console copy of the log: lines written to standard output without ever waiting for a reader.
//
// A pipe or terminal that nobody reads (`| sleep 1000`, a lazy wrapper, a terminal stopped with
// Ctrl+S) fills after some KiB; a blocking write would then stop the GUI thread and with it the
// polling. Lines that cannot be written at once wait in a bounded queue; a line that does not fit
// there is dropped and counted, and once the queue has drained one line says how many were dropped.
// The log file keeps every line regardless.
class CConsoleWriter
{
public:
    static constexpr int QueueBytes = 16 * 1024;

    // fd: where the lines go (standard output for the process); it is not closed by the writer.
    explicit CConsoleWriter(int fd);
    ~CConsoleWriter();

    CConsoleWriter(const CConsoleWriter &) = delete;
    CConsoleWriter &operator=(const CConsoleWriter &) = delete;

    // Writes text and a newline, or queues or drops them; never blocks on a pipe, terminal or socket.
    void writeLine(const QByteArray &text);

    // From now on the lines of the calling thread stay in the queue until flush() (or until the next
    // one would not fit); other threads' lines go out at once, with what is queued before them.
    void holdLinesOfThisThread();
    // Writes what is queued, as much as the console takes now.
    void flush();
    // The same for a signal handler of a dying process: only if no line is being queued just now.
    void flushFromSignalHandler();

    qint64 droppedLines() const;
    int queuedBytes() const;

private:
    enum class Mode { Plain, OwnNonBlocking, Socket, PollFirst, Discard };
    void setUp();
    void flushQueue();
    qint64 writeSome(const char *data, qint64 size);

    mutable QMutex m_mutex;
    int m_fd;
    int m_ownFd = -1;
    bool m_setUp = false;
    bool m_broken = false;
    Mode m_mode = Mode::Plain;
    QByteArray m_queue;
    qint64 m_dropped = 0;
    Qt::HANDLE m_holdingThread = nullptr;
};
