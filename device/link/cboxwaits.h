#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QString>

#include <climits>
#include <functional>

#include "device/protocol/cboxlink.h"
#include "device/link/clinkscheduler.h"
#include "device/cpasslog.h"
#include "device/link/cprecisewake.h"
#include "device/link/cwaitrules.h"

class QAbstractSocket;
class QIODevice;

// Logs one reply line ("C", "K0" or "KG" as the command name): its length, then its first
// dumpLimit bytes one by one, then how many bytes were left out; held by passLog while it holds.
void logReply(const QString &command, const QByteArray &line, int dumpLimit = INT_MAX, CPassLog *passLog = nullptr);

// Every wait for the box: the sleeps and reply waits that serve the window's events, the pauses that
// let a babbling box's bytes gather, the precise wake that ends a wait on time. serveOneTurn() is the
// one place the program runs a nested event loop, always under a CLinkScheduler::Dispatch, so what an
// event starts inside a wait is known to the scheduler. A wait ends as soon as the device is closed or
// replaced, so a caller never reads a reply from a device other than the one it wrote to.
class CBoxWaits
{
public:
    // What the waits need of the link's device; the link keeps it up.
    class Device
    {
    public:
        // Null while no device exists.
        virtual QIODevice *waitedDevice() const = 0;
        // The device when it is a network connection.
        virtual QAbstractSocket *waitedSocket() const = 0;
        virtual bool waitedDeviceOpen() const = 0;
        // Changes whenever the device is closed, replaced or deleted.
        virtual quint64 waitedGeneration() const = 0;
        // A failure the device reported and the event loop has not acted on yet is acted on now.
        virtual void takeReportedFailure() = 0;

    protected:
        ~Device() = default;
    };

    // A wait that is woken by bytes that end no line lets the next ones gather this long before it
    // looks again: a box that babbles costs one read per pause, not one per byte.
    static constexpr int ByteGatherMs = 10;
    // Pauses of one wait that serve events while the bytes gather; later ones (a box babbling) sleep
    // BabbleGatherMs each.
    static constexpr int ServedGatherPauses = 2;
    static constexpr int BabbleGatherMs = 50;

    CBoxWaits(Device &device, CLinkScheduler &scheduler, CPassLog &passLog);
    CBoxWaits(const CBoxWaits &) = delete;
    CBoxWaits &operator=(const CBoxWaits &) = delete;

    // Bytes arrived since the wait last looked (the device's readyRead).
    void noteBytesArrived() { m_bytesArrived = true; }
    void forgetBytesArrived() { m_bytesArrived = false; }

    // One line from the device's buffer (one CR before the LF dropped); false while no whole
    // line (or no more than the line cap without a line end) has arrived.
    bool readLine(QByteArray *line);
    // Waits `ms` while serving input, paint and timer events. With untilBytes (a reply wait) it returns
    // true as soon as a whole line (see readLine) can be read. False when the time ran out or the device
    // was closed or replaced meanwhile (the caller then stops using it). Bytes that end no line
    // wake it at most once per few milliseconds. A reply wait inside another wait's events breaks a
    // rule (see CWaitRules): it would read that wait's reply.
    bool serveEvents(int ms, bool untilBytes = false, const CWaitRules::Site &site = CWaitRules::Site::here());
    // The pauses to gather bytes that the serveEvents() to end last took (benches and tests).
    int lastWaitGatherPauses() const { return m_lastWaitGatherPauses; }
    // Up to `tries` reply waits for a line, one line read per try and appended (and logged under
    // `command`); check() sees the whole accumulation after every line and answers true to stop.
    // With runEventLoop the events are served once more after every try. A try lasts tryMs at
    // most; emptyTry, when given, is called for every try that read no line.
    QByteArray collectReply(const QString &command, int tries, bool runEventLoop,
                            const std::function<bool(const QByteArray &)> &check, int tryMs = CBoxLink::ReplyTryMs,
                            const std::function<void()> &emptyTry = {},
                            const CWaitRules::Site &site = CWaitRules::Site::here());

private:
    // One turn of the event loop, with what it serves marked as served inside a wait.
    void serveOneTurn(QEventLoop::ProcessEventsFlags flags);
    bool wait(int ms, bool untilBytes);
    // A reply wait started by an event that another wait served breaks a rule.
    void checkReplyWait(const CWaitRules::Site &site) const;
    bool isOpen() const { return m_device.waitedDeviceOpen(); }
    // readLine() would deliver a line now.
    bool lineWaiting() const;
    // Lets the bytes of a line under way gather for up to `ms` while the window is served: the
    // device's reading is held (its read buffer kept at what it has), so a babbling box wakes the
    // program once per pause, not once per byte. A wait that starts meanwhile ends the pause.
    void gatherBytes(qint64 ms);
    // One pause for bytes that end no line: the first ServedGatherPauses gather while the window is
    // served, later ones (a box babbling) sleep BabbleGatherMs.
    void pauseForBytes(int *servedPauses, qint64 leftNs);
    void endGathering();

    Device &m_device;
    CLinkScheduler &m_scheduler;
    CPassLog &m_passLog;
    // Ends the waits on time.
    CPreciseWake m_preciseWake;
    bool m_bytesArrived = false;
    // A gather pause holds the device's reading.
    bool m_gathering = false;
    int m_lastWaitGatherPauses = 0;
    qint64 m_readBufferSize = 0; // the device's own, put back after a pause
};
