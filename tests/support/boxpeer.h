#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A relay box of the tests' own on a pseudo-terminal, written from the box's reply grammar alone
// and sharing nothing with the simulator, so that the simulator and the program cannot share one
// misreading. It reads on a thread of its own, stamps every command line with the monotonic time
// its last byte was read, and answers the three queries at once:
//   "K0" -> "ST=" byte1 byte2 CR LF (or "ST=" byte CR LF for a box with a single status byte)
//   "KG" -> "TG" byte1 byte2 and three heading digits, CR LF
//   "C"  -> "AZ=" and three heading digits, CR LF
// Every other line is a command, recorded and not answered. A silent peer records and answers
// nothing. A peer given line ends answers a status query with that many bare CR LF instead; a
// reply delay holds every reply back that long (the reading goes on meanwhile).
class BoxPeer
{
public:
    enum class Status { TwoBytes, SingleByte };

    struct Line
    {
        QByteArray text;  // without its line end
        qint64 atNs = 0; // CLOCK_MONOTONIC
    };

    explicit BoxPeer(Status status = Status::TwoBytes);
    ~BoxPeer();
    BoxPeer(const BoxPeer &) = delete;
    BoxPeer &operator=(const BoxPeer &) = delete;

    // Opens the pseudo-terminal and starts reading; false when no terminal could be had.
    bool start();
    // The name a link opens.
    QString portName() const { return m_portName; }

    // What the status replies carry (byte2 is left out of a single-byte reply).
    void setStatus(quint8 byte1, quint8 byte2 = 0);
    void setHeading(int degrees);
    void setSilent(bool silent);
    void setLineEnds(int count);
    void setReplyDelayMs(int ms);

    QList<Line> lines() const;
    void clear();

    // Whether a line is one of the three queries.
    static bool isQuery(const QByteArray &line);

private:
    void run();
    void take(const QByteArray &line, qint64 atNs);
    QByteArray replyTo(const QByteArray &line) const;

    const Status m_status;
    QString m_portName;
    int m_master = -1;
    int m_slave = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_byte1{0};
    std::atomic<int> m_byte2{0};
    std::atomic<int> m_heading{0};
    std::atomic<int> m_lineEnds{0};
    std::atomic<int> m_replyDelayMs{0};
    // Replies held back, with the time they are due; the reading thread's own.
    QList<QPair<qint64, QByteArray>> m_dueReplies;
    mutable std::mutex m_mutex;
    QList<Line> m_lines;
};
