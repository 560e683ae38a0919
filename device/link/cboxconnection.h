#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <climits>
#include <functional>
#include <memory>

#include "device/protocol/cboxlink.h"
#include "device/link/cboxwaits.h"
#include "device/link/cdevicewatch.h"
#include "device/link/clinkscheduler.h"
#include "device/link/clinkproblem.h"
#include "device/cpasslog.h"
#include "device/link/cportfactory.h"

class QAbstractSocket;
class QIODevice;
class QSerialPort;

// The link to the relay box: the one device from the port factory (a serial port or a network
// connection), kept up from open() to close(). A device that fails, hangs up or cannot be opened
// is given up and opened again every ReconnectIntervalMs, a serial device also as soon as its name
// leads to a device again, a network connection that had answered once at once after the loss; a
// network connection that has answered and then stays silent counts as gone. Its waits (CBoxWaits) are
// handed the device.
class CBoxConnection : public QObject, private CBoxWaits::Device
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
    // A network link that was up and is lost is tried at once, then this often for a while (a
    // server restarting its listener is usually back within seconds and announces nothing), then
    // every ReconnectIntervalMs.
    static constexpr int QuickRetryMs = 250;
    static constexpr int QuickRetryWindowMs = 5000;
    // How long a network connection may take to come up.
    static constexpr int ConnectTimeoutMs = 1000;
    // A network link that has answered and then stays silent this long counts as lost: the
    // path or the server may be gone without a word.
    static constexpr int NetworkSilenceMs = 5000;
    // A device that comes back is opened at once, but a device that keeps appearing and failing is
    // not tried more often than this.
    static constexpr int ImmediateRetrySpacingMs = 20;
    // The silence is looked at this often. Only time in which the program was able to look counts:
    // a gap between two looks longer than SilenceStallMs (a stopped process) is left out.
    static constexpr int SilenceLookMs = 500;
    static constexpr int SilenceStallMs = 3 * SilenceLookMs;
    // See CBoxWaits.
    static constexpr int ByteGatherMs = CBoxWaits::ByteGatherMs;
    static constexpr int ServedGatherPauses = CBoxWaits::ServedGatherPauses;
    static constexpr int BabbleGatherMs = CBoxWaits::BabbleGatherMs;

    // The intervals that keep the link up; the program keeps the defaults, a test shortens them.
    struct Timings
    {
        int reconnectIntervalMs = ReconnectIntervalMs;
        int quickRetryMs = QuickRetryMs;
        int quickRetryWindowMs = QuickRetryWindowMs;
        int connectTimeoutMs = ConnectTimeoutMs;
        int networkSilenceMs = NetworkSilenceMs;
        // A gap between two looks longer than three of these is a stall (see SilenceStallMs).
        int silenceLookMs = SilenceLookMs;
    };

    explicit CBoxConnection(QObject *parent = nullptr);
    ~CBoxConnection() override;

    // Takes effect from the next timer started; set it before open().
    void setTimings(const Timings &timings);
    const Timings &timings() const { return m_timings; }

    // Makes the devices that open() and the retries open; a test hands in its own. The default
    // makes serial ports and TCP connections.
    void setPortFactory(std::unique_ptr<CPortFactory> factory);
    // Starts keeping the link to portName up; true when the device is open now. A link already
    // kept up answers isOpen(): to change the port, close() first. An empty name (no port chosen)
    // opens and retries nothing; problem() then says so.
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
    // While a serial link is down, its device's directory is watched and the device opened as
    // soon as it is back (the retries go on meanwhile).
    bool isWatchingForDevice() const;
    // When a plain /dev/ttyUSBn was configured and an adapter came back under another number while
    // the link was down: the by-id name that would follow it (logged once); empty otherwise.
    QString suggestedPortName() const;
    // Why the link is down, for the operator: Opening until the device is open, the reason of the
    // last failure while it retries, None while open and after close(). Changes with stateChanged.
    CLinkProblem problem() const;

    // Writes a command (program bytes) as its wire bytes and waits up to waitMs for them to
    // leave. False without writing when no device exists; otherwise the wait's result.
    bool write(const QByteArray &programBytes, int waitMs);
    // Counts the writes tried on a device, so that a query can tell whether a command went out
    // while it waited for its reply.
    quint64 writesTried() const { return m_writesTried; }
    // Every wait for the box, on this link's device.
    CBoxWaits &waits() { return m_waits; }
    // The waits' calls (see CBoxWaits).
    bool readLine(QByteArray *line) { return m_waits.readLine(line); }
    bool serveEvents(int ms, bool untilBytes = false, const CWaitRules::Site &site = CWaitRules::Site::here())
    {
        return m_waits.serveEvents(ms, untilBytes, site);
    }
    int lastWaitGatherPauses() const { return m_waits.lastWaitGatherPauses(); }
    QByteArray collectReply(const QString &command, int tries, bool runEventLoop,
                            const std::function<bool(const QByteArray &)> &check,
                            int tryMs = CBoxLink::ReplyTryMs, const std::function<void()> &emptyTry = {},
                            const CWaitRules::Site &site = CWaitRules::Site::here())
    {
        return m_waits.collectReply(command, tries, runEventLoop, check, tryMs, emptyTry, site);
    }
    // Gives up a device whose failure the device reported (kept as an object until the next try);
    // nothing when the device is not up.
    void handleFailure();

    // The box answered: the return is logged once after a loss.
    void noteAnswered();
    // True the first time a query finds the device closed since it was last seen open.
    bool reportClosedPort();
    void clearClosedPortReport();
    bool closedPortReported() const;

    // Who uses the link when: passes, queries, commands and their waits (see CLinkScheduler). Every
    // wait serves events under it.
    CLinkScheduler &scheduler() { return m_scheduler; }
    const CLinkScheduler &scheduler() const { return m_scheduler; }
    // The status queries' lines, held or written (see CPassLog); a device opened or lost makes the
    // next valid reply one to write.
    CPassLog &passLog() { return m_passLog; }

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
    // Hands wire to the serial driver at once when the port holds nothing unwritten; the bytes it
    // took (0 when it took none or failed: the port's own write then reports).
    static qint64 writeDirectly(QSerialPort *serial, const QByteArray &wire);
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
    // Gives up a network link that has answered and then stayed silent for NetworkSilenceMs.
    void lookAtSilence();
    // detail: the reason in the operator's words, where the log's differ.
    void linkLost(const QString &reason, const QString &detail = QString());
    void retryOpen();
    // The wait before the next try of a network link; `atOnce` for a link that was up until now.
    int networkRetryDelay(bool atOnce) const;
    void deviceAppeared();
    void discardDevice();
    void setState(State state);
    // What the waits are handed (CBoxWaits::Device).
    QIODevice *waitedDevice() const override { return m_device; }
    QAbstractSocket *waitedSocket() const override { return m_socket; }
    bool waitedDeviceOpen() const override { return isOpen(); }
    quint64 waitedGeneration() const override { return m_generation; }
    void takeReportedFailure() override;
    // What the device reported when it failed, in the operator's terms.
    CLinkProblem classifyFailure(const QString &reason) const;
    // A serial port held by the lock file of a process that is gone: the file is removed when
    // this user may. True when it was, and the port may be opened again.
    bool takeOverStaleLock();
    void setProblem(const CLinkProblem &problem);

    Timings m_timings;
    std::unique_ptr<CPortFactory> m_portFactory;
    QString m_portName;
    QIODevice *m_device = nullptr;
    // m_device when it is a network connection.
    QAbstractSocket *m_socket = nullptr;
    quint64 m_generation = 0;
    State m_state = State::Closed;
    QString m_lastError;
    CLinkProblem m_problem;
    // What stood in the lock file's place at the last try, when it was not a lock file.
    CLinkProblem::LockFile m_lockInTheWay;
    // Set when the device reports that it went away; acted on from the event loop or the next wait.
    bool m_failed = false;
    quint64 m_writesTried = 0;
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
    // Runs from the first answer of a network link until it goes down.
    QTimer m_silenceTimer;
    CLinkScheduler m_scheduler;
    CPassLog m_passLog;
    CDeviceWatch m_deviceWatch;
    CBoxWaits m_waits{*this, m_scheduler, m_passLog};
    // Since the last try, so that a device that keeps appearing is not tried in a tight loop.
    QElapsedTimer m_lastTry;
    // Since a network link that was up was lost; invalid when no such loss is being retried.
    QElapsedTimer m_lostSince;
    QElapsedTimer m_clock;
    // On m_clock: when the network link last delivered bytes, and when its silence was last looked at.
    qint64 m_heardAtMs = 0;
    qint64 m_lookedAtMs = 0;
};
