#include "device/link/cboxwaits.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <cstring>

#include "device/protocol/creplycodec.h"

namespace {
// What one query may dump of its reply to the log, so that a box that sends bytes without line
// ends cannot fill the disk (a whole reply is at most nine bytes).
constexpr int DumpBytesPerQuery = 32;

// Wakes the event loop at a wait's deadline: through the precise wake where there is one, else
// through the loop's own timer, which waits whole milliseconds. arm() goes before each turn of the
// loop, since a wait inside the last turn set its own wake; the wake still due when the wait ends
// early is taken back (unless a wait inside it took it back already).
class DeadlineWake
{
public:
    DeadlineWake(CPreciseWake &wake, qint64 deadlineNs) : m_wake(wake), m_at(deadlineNs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
    }
    ~DeadlineWake()
    {
        if (m_wake.dueAt() == m_at)
            m_wake.cancel();
    }
    DeadlineWake(const DeadlineWake &) = delete;
    DeadlineWake &operator=(const DeadlineWake &) = delete;

    bool isPrecise() const { return m_wake.isValid(); }
    // Without the precise wake, the loop's timer is started once, `timerMs` from now.
    void arm(int timerMs)
    {
        if (m_wake.isValid())
            m_wake.wakeAt(m_at);
        else if (!m_timer.isActive())
            m_timer.start(timerMs);
    }

private:
    CPreciseWake &m_wake;
    const qint64 m_at;
    QTimer m_timer;
};
} // namespace

void logReply(const QString &command, const QByteArray &line, int dumpLimit, CPassLog *passLog)
{
    // A held pass keeps the lines until it knows whether they are written.
    const bool held = passLog && passLog->holding();
    const QByteArray name = command.toLatin1();
    if (line.isEmpty()) {
        if (held)
            passLog->line(("Resposta de [" + name + "]: zero bytes").constData());
        else
            qDebug("Resposta de [%s]: zero bytes", name.constData());
        return;
    }
    const int length = line.size();
    if (held)
        passLog->line(("Resposta de [" + name + "]: " + QByteArray::number(length) + " bytes").constData());
    else
        qDebug("Resposta de [%s]: %d bytes", name.constData(), length);
    const int dumped = qBound(0, dumpLimit, length);
    // "Byte [i de n]: b7 b6 ... b0", put together here: ten %d through qDebug's formatting cost
    // several times more than the whole rest of a line.
    char text[64];
    std::memcpy(text, "Byte [", 6);
    const QByteArray ofLength = " de " + QByteArray::number(length) + "]: ";
    for (int i = 0; i < dumped; ++i) {
        char *p = text + 6;
        char digits[12];
        int count = 0;
        for (int n = i + 1; n > 0; n /= 10)
            digits[count++] = char('0' + n % 10);
        while (count > 0)
            *p++ = digits[--count];
        std::memcpy(p, ofLength.constData(), size_t(ofLength.size()));
        p += ofLength.size();
        const quint8 b = static_cast<quint8>(line.at(i));
        for (int bit = 7; bit >= 0; --bit) {
            *p++ = char('0' + ((b >> bit) & 1));
            *p++ = bit > 0 ? ' ' : '\0';
        }
        if (held)
            passLog->line(text);
        else
            qDebug("%s", text);
    }
    if (dumped < length) {
        const QByteArray more =
            "Resposta de [" + name + "]: mais " + QByteArray::number(length - dumped) + " bytes nao registrados";
        if (held)
            passLog->line(more.constData());
        else
            qDebug("%s", more.constData());
    }
}

CBoxWaits::CBoxWaits(Device &device, CLinkScheduler &scheduler, CPassLog &passLog)
    : m_device(device), m_scheduler(scheduler), m_passLog(passLog)
{}

bool CBoxWaits::readLine(QByteArray *line)
{
    if (!isOpen())
        return false;
    QIODevice *device = m_device.waitedDevice();
    const int length = CReplyCodec::nextLineLength(device->peek(CReplyCodec::MaxLineLength));
    if (length == 0)
        return false;
    *line = CReplyCodec::normalizeLine(device->read(length));
    return true;
}

void CBoxWaits::serveOneTurn(QEventLoop::ProcessEventsFlags flags)
{
    const CLinkScheduler::Dispatch dispatch(m_scheduler);
    QCoreApplication::processEvents(flags);
}

void CBoxWaits::checkReplyWait(const CWaitRules::Site &site) const
{
    if (m_scheduler.dispatchDepth() > 0)
        CWaitRules::broken("a reply wait started by an event another wait served (give the handler to whenIdle)", site);
}

bool CBoxWaits::serveEvents(int ms, bool untilBytes, const CWaitRules::Site &site)
{
    if (untilBytes)
        checkReplyWait(site);
    return wait(ms, untilBytes);
}

namespace {
// A wait's count of gather pauses, published when the wait ends, so that a wait inside it (a command
// served meanwhile) does not mix its count into this one's.
struct PauseCount
{
    int &published;
    int n = 0;
    ~PauseCount() { published = n; }
};
} // namespace

bool CBoxWaits::wait(int ms, bool untilBytes)
{
    // A wait inside a gather pause wants the device read.
    endGathering();
    const quint64 generation = m_device.waitedGeneration();
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The wait ends at its deadline to the microsecond at one wake-up, so the waits keep their
    // length and the poll period its pace. Without the precise wake, the loop's timer rounds its
    // waits up to whole milliseconds, so the last one is slept.
    DeadlineWake wake(m_preciseWake, deadline.deadlineNSecs());
    constexpr qint64 LastStretchNs = 1000000;
    // A reply wait ends at a whole line, which may have arrived before it began.
    bool lookForLine = untilBytes;
    int servedPauses = 0;
    PauseCount pauses{m_lastWaitGatherPauses};
    // A whole line was waiting after an earlier arrival of this wait: bytes after it are a box
    // that keeps sending, not the rest of a reply.
    bool hadLine = false;
    for (;;) {
        if (generation != m_device.waitedGeneration())
            return false;
        if (lookForLine && lineWaiting())
            return true;
        lookForLine = false;
        const qint64 left = deadline.remainingTimeNSecs();
        if (left <= 0)
            return false;
        if (!wake.isPrecise() && left <= LastStretchNs) {
            QThread::usleep(static_cast<unsigned long>((left + 999) / 1000));
            continue;
        }
        // The timer's time is rounded up, so that it never falls due before the last stretch and
        // leaves the loop spinning.
        wake.arm(static_cast<int>((left - LastStretchNs + 999999) / 1000000));
        m_bytesArrived = false;
        serveOneTurn(QEventLoop::WaitForMoreEvents);
        if (!m_bytesArrived)
            continue;
        lookForLine = untilBytes;
        // Bytes without a line end (a box babbling, a reply under way) are left to gather for a
        // moment: the device is read once per pause instead of once per byte. The first whole line
        // a sleep gets (the reply, which comes during a query's sleep, in one piece or the rest of
        // it after a pause) needs none. The first pauses of a wait serve the window (a reply under
        // way needs one or two); a wait that keeps getting bytes is a box babbling, whose longer
        // pauses are slept, at one wake-up each.
        const bool line = lineWaiting();
        const bool keepsSending = !untilBytes && hadLine;
        hadLine = hadLine || line;
        if (!line || keepsSending) {
            ++pauses.n;
            pauseForBytes(&servedPauses, left);
        }
    }
}

void CBoxWaits::pauseForBytes(int *servedPauses, qint64 leftNs)
{
    if (*servedPauses < ServedGatherPauses) {
        ++*servedPauses;
        gatherBytes(qMin<qint64>(ByteGatherMs, leftNs / 1000000));
    } else {
        QThread::usleep(static_cast<unsigned long>(qMin<qint64>(1000 * BabbleGatherMs, leftNs / 1000)));
    }
}

void CBoxWaits::gatherBytes(qint64 ms)
{
    if (ms <= 0 || !isOpen())
        return;
    QIODevice *device = m_device.waitedDevice();
    QAbstractSocket *socket = m_device.waitedSocket();
    auto *serial = qobject_cast<QSerialPort *>(device);
    if (!serial && !socket) {
        // A device of a test's factory has no reading to hold.
        QThread::usleep(static_cast<unsigned long>(1000 * ms));
        return;
    }
    const qint64 held = qMax<qint64>(1, device->bytesAvailable());
    m_readBufferSize = serial ? serial->readBufferSize() : socket->readBufferSize();
    if (m_readBufferSize != 0 && held >= m_readBufferSize)
        return; // full already: nothing more would be read anyway
    if (serial)
        serial->setReadBufferSize(held);
    else
        socket->setReadBufferSize(held);
    m_gathering = true;
    const quint64 generation = m_device.waitedGeneration();
    const QDeadlineTimer until(ms, Qt::PreciseTimer);
    DeadlineWake wake(m_preciseWake, until.deadlineNSecs());
    while (m_gathering && generation == m_device.waitedGeneration() && !until.hasExpired()) {
        wake.arm(int(ms));
        serveOneTurn(QEventLoop::WaitForMoreEvents);
    }
    if (generation == m_device.waitedGeneration())
        endGathering();
    m_gathering = false;
}

void CBoxWaits::endGathering()
{
    if (!m_gathering)
        return;
    m_gathering = false;
    if (auto *serial = qobject_cast<QSerialPort *>(m_device.waitedDevice()))
        serial->setReadBufferSize(m_readBufferSize);
    else if (QAbstractSocket *socket = m_device.waitedSocket())
        socket->setReadBufferSize(m_readBufferSize);
}

bool CBoxWaits::lineWaiting() const
{
    if (!isOpen())
        return false;
    QIODevice *device = m_device.waitedDevice();
    return device->bytesAvailable() > 0 && CReplyCodec::nextLineLength(device->peek(CReplyCodec::MaxLineLength)) > 0;
}

QByteArray CBoxWaits::collectReply(const QString &command, int tries, bool runEventLoop,
                                   const std::function<bool(const QByteArray &)> &check, int tryMs,
                                   const std::function<void()> &emptyTry, const CWaitRules::Site &site)
{
    checkReplyWait(site);
    const quint64 generation = m_device.waitedGeneration();
    QByteArray accumulation;
    int dumpBudget = DumpBytesPerQuery;
    for (int n = tries; n > 0; --n) {
        if (!isOpen() || generation != m_device.waitedGeneration())
            break;
        // Returns at a whole line or when the try's time is up.
        wait(tryMs, true);
        if (generation != m_device.waitedGeneration())
            break;
        m_device.takeReportedFailure();
        QByteArray line;
        if (readLine(&line)) {
            logReply(command, line, dumpBudget, &m_passLog);
            dumpBudget = qMax(0, dumpBudget - line.size());
            accumulation.append(line);
            if (check(accumulation))
                break;
        } else if (emptyTry) {
            emptyTry();
        }
        if (runEventLoop)
            serveOneTurn(QEventLoop::AllEvents);
    }
    return accumulation;
}
