#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpSocket;

// One radio as a rigctld network daemon shares it. Polls the frequency ("f") and the PTT state ("t")
// about four times a second over a socket, never waiting in the GUI thread, and never sends a command
// that changes the rig. A daemon started with --vfo wants a VFO after each of them: every connection
// asks first ("\chk_vfo") and then names the current VFO where it must. A rig that is missing, refuses, stays silent, answers nonsense or goes away
// is tried again every two seconds; the loss and the return are logged once each.
class CRigctldClient : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 4532;
    static constexpr int PollIntervalMs = 250;
    // While a band switch waits for transmit to end: a fresh PTT reading soon after the radio unkeys.
    static constexpr int FastPollIntervalMs = 50;
    static constexpr int ReplyTimeoutMs = 1000; // also for making the connection
    static constexpr int RetryIntervalMs = 2000;
    static constexpr int MaxLineBytes = 4096;

    explicit CRigctldClient(QObject *parent = nullptr);
    ~CRigctldClient() override;

    void setAddress(const QString &address); // as the INI value; empty: stopped
    QString address() const;
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // PollIntervalMs, or FastPollIntervalMs while someone needs fresh readings.
    void setFastPolling(bool fast);
    bool isFastPolling() const { return m_pollTimer.interval() == FastPollIntervalMs; }

    bool isAnswering() const { return m_answering; }
    qint64 frequencyHz() const { return m_frequencyHz; }
    bool ptt() const { return m_ptt; }
    // False when the rig answers "t" with "feature not available" (RPRT -11), as rigs without a CAT PTT
    // read do: the rig still answers, and its PTT reads as off.
    bool pttAvailable() const { return m_pttAvailable; }
    QString lastError() const { return m_lastError; }

    // The address as the socket takes it: "host:port", "[v6]:port", "host" (port 4532), "tcp://host:port".
    struct Endpoint
    {
        bool valid = false;
        QString host;
        quint16 port = 0;
        QString problem;
    };
    static Endpoint parseAddress(const QString &address);
    // One reply line (without its line end) to "f" and to "t"; false for anything else.
    static bool parseFrequency(const QByteArray &line, qint64 *hz);
    static bool parsePtt(const QByteArray &line, bool *on);
    // A rig's text for a log line: control and non-ASCII bytes as \xNN, cut after its first characters.
    static QString printable(const QByteArray &bytes);

signals:
    void stateChanged(); // answering, frequency, PTT (or its availability) or the last error changed
    void readingTaken(); // every complete answer to "f" and "t", changed or not (after stateChanged)

private:
    void connectNow();
    void pollNow();
    void readReplies();
    // Bytes from the rig in the socket that the event loop has not delivered yet.
    bool unreadBytesWaiting() const;
    void handleLine(const QByteArray &line);
    void fail(const QString &reason);
    void dropSocket();
    bool setState(bool answering, qint64 hz, bool ptt, const QString &error);

    QString m_address;
    bool m_running = false;
    QPointer<QTcpSocket> m_socket;
    bool m_connected = false;
    bool m_vfoMode = false; // this connection's daemon wants a VFO argument
    bool m_graceUsed = false; // the question in flight had its extra timeout
    QTimer m_pollTimer;
    QTimer m_timeoutTimer;
    QTimer m_retryTimer;
    QByteArray m_buffer;
    QByteArray m_expected; // the commands whose replies are still due, in order
    qint64 m_passHz = 0;
    bool m_passPtt = false;
    bool m_passPttAvailable = true;

    bool m_answering = false;
    qint64 m_frequencyHz = 0;
    bool m_ptt = false;
    bool m_pttAvailable = true;
    QString m_lastError;
    bool m_lost = false;      // a loss was logged and no return since
    bool m_everHeard = false; // since the address was set
    bool m_noPttLogged = false;
};
