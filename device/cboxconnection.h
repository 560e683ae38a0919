#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <climits>
#include <functional>
#include <memory>

#include "device/clinkproblem.h"
#include "device/cportfactory.h"

class QAbstractSocket;
class QIODevice;
class QSerialPort;

// Logs one reply line ("C", "K0" or "KG" as the command name): its length, then its first
// dumpLimit bytes one by one, then how many bytes were left out.
void logReply(const QString &command, const QByteArray &line, int dumpLimit = INT_MAX);

// The link to the relay box: the one device from the port factory (a serial port or a network
// connection), kept up from open() to close(). A device that fails, hangs up or cannot be opened
// is given up and opened again every ReconnectIntervalMs; a network connection that has answered
// and then stays silent counts as gone. Every wait for the box runs the event loop through here
// and ends as soon as the device is closed or replaced, so a caller never reads a reply from a
// device other than the one it wrote to.
class CBoxConnection : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // No open(), or close() since.
        Closed,
        // A network connection is under way.
        Connecting,
        // The device is open; whether the box answers is the caller's to judge.
        Open,
        // The device failed or did not open; the next try waits.
        Retrying,
    };
    Q_ENUM(State)

    // A link that could not be opened or went away is tried again this often until close().
    static constexpr int ReconnectIntervalMs = 2000;
    // How long a network connection may take to come up.
    static constexpr int ConnectTimeoutMs = 1000;
    // A network link that has answered and then stays silent this long counts as lost: the
    // path or the server may be gone without a word.
    static constexpr int NetworkSilenceMs = 5000;

    explicit CBoxConnection(QObject *parent = nullptr);
    ~CBoxConnection() override;

    // Makes the devices that open() and the retries open; a test hands in its own. The default
    // makes serial ports and TCP connections.
    void setPortFactory(std::unique_ptr<CPortFactory> factory);
    // Starts keeping the link to portName up; true when the device is open now. A link already
    // kept up answers isOpen(): to change the port, close() first.
    bool open(const QString &portName);
    // Gives the device up and stops the retries.
    void close();
    // The device is open (a network connection: connected).
    bool isOpen() const;
    // A device object exists, open or not (one that failed stays until the next try).
    bool hasDevice() const;
    // True while the link is down and the next try is waiting.
    bool isRetrying() const;
    // The name given to open(); empty after close().
    QString portName() const;
    State state() const;
    // Why the link last went down or did not open; empty until then.
    QString lastError() const;
    // Changes whenever the device object is closed, replaced or deleted.
    quint64 generation() const;
    // Why the link is down, for the operator: Opening until the device is open, the reason of the
    // last failure while it retries, None while open and after close(). Changes with stateChanged.
    CLinkProblem problem() const;

    // Writes a command (program bytes) as its wire bytes and waits up to waitMs for them to
    // leave. False without writing when no device exists; otherwise the wait's result.
    bool write(const QByteArray &programBytes, int waitMs);
    // One line from the device's buffer (one CR before the LF dropped); false while no whole
    // line (or no more than the line cap without a line end) has arrived.
    bool readLine(QByteArray *line);
    // Waits `ms` while serving input, paint and timer events. With untilBytes it returns true as
    // soon as bytes have arrived since the last such wait. False when the time ran out or the
    // device was closed or replaced meanwhile (the caller then stops using it).
    bool serveEvents(int ms, bool untilBytes = false);
    // Up to `tries` waits for a line, one line read per try and appended (and logged under
    // `command`); check() sees the whole accumulation after every line and answers true to stop.
    // With runEventLoop the events are served once more after every try.
    QByteArray collectReply(const QString &command, int tries, bool runEventLoop,
                            const std::function<bool(const QByteArray &)> &check);
    // Gives up a device whose failure the device reported (kept as an object until the next try);
    // nothing when the device is not up.
    void handleFailure();

    // The box answered: the return is logged once after a loss.
    void noteAnswered();
    // True the first time a query finds the device closed since it was last seen open.
    bool reportClosedPort();
    void clearClosedPortReport();
    bool closedPortReported() const;

signals:
    // The device is open (a network connection: connected), at open() or on a retry.
    void opened();
    // The link went down (logged once per loss); the device is closed right after.
    void lost(const QString &reason);
    void stateChanged(CBoxConnection::State state);
    // problem() changed.
    void problemChanged();

private:
    bool openDevice(bool logOpen);
    // The open lines: the six results, and the port and the reason when it did not open.
    void logOpenResult(const CPortFactory::Opening &opening, bool opened, const QString &error);
    void finishPendingOpenLine(bool opened, const QString &error);
    // Notifications of the device are acted on from the event loop, never inside the device's own
    // signal, and only while it is still the link's device. One function per transport.
    void watchDevice(QIODevice *device);
    void watchSerial(QSerialPort *serial);
    void watchSocket(QAbstractSocket *socket);
    void watchOther(QIODevice *device);
    void later(QIODevice *device, std::function<void()> action);
    void deviceOpened();
    // detail: the reason in the operator's words, where the log's differ.
    void linkLost(const QString &reason, const QString &detail = QString());
    void retryOpen();
    void discardDevice();
    void setState(State state);
    // What the device reported when it failed, in the operator's terms.
    CLinkProblem classifyFailure(const QString &reason) const;
    // A serial port held by the lock file of a process that is gone: the file is removed when
    // this user may. True when it was, and the port may be opened again.
    bool takeOverStaleLock();
    void setProblem(const CLinkProblem &problem);

    std::unique_ptr<CPortFactory> m_portFactory;
    QString m_portName;
    QIODevice *m_device = nullptr;
    // m_device when it is a network connection.
    QAbstractSocket *m_socket = nullptr;
    quint64 m_generation = 0;
    State m_state = State::Closed;
    QString m_lastError;
    CLinkProblem m_problem;
    // Set when the device reports that it went away; acted on from the event loop or the next wait.
    bool m_failed = false;
    // Bytes arrived since the last reply wait looked.
    bool m_bytesArrived = false;
    bool m_closedPortReported = false;
    // open() was called and close() not yet: the link is kept up.
    bool m_kept = false;
    // A loss was logged and the box has not answered since.
    bool m_lost = false;
    // The device opened and has not failed since.
    bool m_deviceUp = false;
    // The open line waits for a network connection's outcome.
    bool m_openLinePending = false;
    QTimer m_reconnectTimer;
    QTimer m_connectTimer;
    QTimer m_silenceTimer;
};
