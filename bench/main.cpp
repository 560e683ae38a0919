// vorlane-bench: how fast the switch box control really is, measured in one run against the
// simulated box. It prints figures and ratios; it has no pass/fail threshold on speed.
//
// Measurements (each one a --phases name):
//   period   monitoring pass period of the switch model with an attached panel, against its floor,
//            next to a minimal K0 exchange written straight on the pseudo-terminal
//   latency  antenna button press to the first byte of its "K" command at the box, during polling
//   paint    one map-mode repaint (six antennas, 1920x1080) and one switch-panel repaint
//   cpu      CPU share of one core and resident memory during continuous polling
//   stall    how long the GUI thread goes without serving events during continuous polling: the
//            lateness of a 1 ms timer beside the controller

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "antenna/cvorlaneantenna.h"
#include "app/clog.h"
#include "config/csettingsrecord.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include "benchstats.h"
#include "device/protocol/cboxlink.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "ptyrelay.h"
#include "tools/boxsim/boxsimprocess.h"

#ifndef VORLANE_BENCH_BUILD_TYPE
// Fallback for a build that passes no type of its own; main() prints it in the first line of the
// report.
#define VORLANE_BENCH_BUILD_TYPE "unknown"
#endif

namespace {

// One status exchange on an ideal line: the sleep of the query plus "K0" CR LF (4 bytes) out and
// "ST=" b1 b2 CR LF (7 bytes) back.
constexpr double ByteMs = CBoxLink::ByteTimeMs;
// The query sleep plus 11 bytes of line time. With a 100 ms sleep and about 1.04 ms per byte this
// comes to roughly 111.5 ms; period medians are printed as a multiple of it.
constexpr double PassFloorMs = CBoxLink::QuerySleepMs + 11.0 * ByteMs;
// Divisor for the paint figures: a repaint with a median of 4.4 ms is reported as 5 % of the tick.
constexpr double AnimationTickMs = 88.0;
// The switch panel as the running application shows it (the window's compact mode).
const QSize PanelSize(760, 150);

// Subtracts as integers and converts afterwards, so large clock values lose no precision: 10500000
// ns apart gives 10.5. The result is negative when the second stamp is the earlier one.
double msBetween(int64_t fromNs, int64_t toNs)
{
    return double(toNs - fromNs) / 1e6;
}

// ---- output table

struct Row
{
    QString name;
    QString unit;
    Summary s;
    // False for rows made by addNote(): printTable() then leaves the figures blank, and main()
    // does not take a baseline median from such a row.
    bool hasStats = true;
    QString note;
};

// Rows are printed in the order they were added. main() also reads the last one right after the
// baseline, so measureBaseline() has to add its result row last.
QList<Row> g_rows;

void addRow(const QString &name, const QString &unit, const Summary &s, const QString &note)
{
    g_rows.append({name, unit, s, true, note});
}

void addNote(const QString &name, const QString &note)
{
    Row row;
    row.name = name;
    row.hasStats = false;
    row.note = note;
    g_rows.append(row);
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

void printTable()
{
    std::printf("\n%-52s %5s %10s %10s %10s %10s  %s\n", "measurement", "n", "median", "mean", "p95", "worst",
                "ratio / share");
    std::printf("%s\n", QString(130, QLatin1Char('-')).toLatin1().constData());
    for (const Row &row : qAsConst(g_rows)) {
        if (!row.hasStats) {
            std::printf("%-52s %5s %10s %10s %10s %10s  %s\n", qPrintable(row.name), "", "", "", "", "",
                        qPrintable(row.note));
            continue;
        }
        // The median picks the decimals for the whole row: a median of 0.432 gives three to each
        // figure, one of 111.46 gives two, even if the worst value of the first row is above 1.
        const int d = row.s.median < 1.0 ? 3 : 2;
        std::printf("%-52s %5d %10s %10s %10s %10s  %s\n", qPrintable(row.name), row.s.count,
                    qPrintable(fixed(row.s.median, d) + QLatin1Char(' ') + row.unit),
                    qPrintable(fixed(row.s.mean, d) + QLatin1Char(' ') + row.unit),
                    qPrintable(fixed(row.s.p95, d) + QLatin1Char(' ') + row.unit),
                    qPrintable(fixed(row.s.max, d) + QLatin1Char(' ') + row.unit), qPrintable(row.note));
    }
    std::fflush(stdout);
}

// The attribute sits on a declaration of its own and lets the compiler check the arguments against
// the format string. Output goes to stderr, which keeps progress lines out of a table redirected
// from stdout.
void progress(const char *format, ...) __attribute__((format(printf, 1, 2)));
void progress(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "[bench] ");
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// ---- the program's own log, as the application writes it (file and console), off the terminal

CLog *g_log = nullptr;
FILE *g_console = nullptr;
// Atomic because Qt calls the message handler on whichever thread logs the message.
std::atomic<long> g_messages{0};

// Stands in for Qt's default handler while the phases run. The conversion, the log write and the
// flush per message are part of the measured cost, so making this cheaper would change the
// figures.
void benchMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    ++g_messages;
    if (g_log)
        g_log->write(message.toLatin1().constData());
    if (g_console) {
        const QByteArray utf8 = message.toUtf8();
        std::fwrite(utf8.constData(), 1, size_t(utf8.size()), g_console);
        std::fputc('\n', g_console);
        std::fflush(g_console);
    }
}

// ---- helpers

// Runs the event loop until done() answers true (checked whenever wake() is posted) or the
// timeout passes. The controller's timer passes run inside, as in the application.
class LoopRunner : public QObject
{
public:
    // Looks at done() before entering the loop and once more after it, so the answer is right even
    // when the timeout ended the wait. A wake() posted between the first look and exec() is not
    // lost: its event stays queued until the loop runs. Call it on the thread this object lives
    // in.
    bool run(std::function<bool()> done, int timeoutMs)
    {
        m_done = std::move(done);
        if (m_done())
            return true;
        QEventLoop loop;
        m_loop = &loop;
        // The loop is the timer's context object, so a run that finishes early takes the pending
        // timeout with it when the loop is destroyed.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        // Clearing the pointer makes late wake() events do nothing. They must not call m_done
        // after run() has returned, since it may refer to locals of a caller that are gone.
        m_loop = nullptr;
        return m_done();
    }
    // Thread-safe: asks the GUI thread to look at done() again.
    void wake()
    {
        // The check is queued to this object's thread, so m_loop and m_done are touched there
        // alone and need no lock. Events still pending when the object is destroyed are dropped by
        // Qt.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (m_loop && m_done && m_done())
                    m_loop->quit();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<bool()> m_done;
    QEventLoop *m_loop = nullptr;
};

std::vector<double> intervalsMs(const std::vector<int64_t> &stampsNs)
{
    // Gives one interval fewer than there are stamps: 103 stamps make 102 intervals, and none or
    // one stamp makes an empty list. Starting at 1 avoids subtracting from an unsigned size of
    // zero.
    std::vector<double> out;
    for (size_t i = 1; i < stampsNs.size(); ++i)
        out.push_back(msBetween(stampsNs[i - 1], stampsNs[i]));
    return out;
}

std::vector<int64_t> statusQueries(const std::vector<PtyRelay::Command> &commands, size_t from = 0)
{
    // The index `from` counts commands of every code, not status queries. A caller passes the
    // command count it noted earlier to skip everything sent up to then.
    std::vector<int64_t> out;
    for (size_t i = from; i < commands.size(); ++i)
        if (commands[i].code == '0')
            out.push_back(commands[i].ns);
    return out;
}

size_t countStatusQueries(const std::vector<PtyRelay::Command> &commands)
{
    return statusQueries(commands).size();
}

void removeSettingsFile()
{
    QFile::remove(CSettingsRecord::filePath());
}

// The button captions come from the antenna names, which the main window takes from the record.
void applyNames(CVorlaneRemoteControl &device, const CSettingsRecord &config)
{
    const QList<CVorlaneAntenna *> antennas = device.antennas();
    // Stops at the shorter of the two, the antenna list or the record's slots, so a model with
    // more antennas than slots keeps its own names for the rest.
    for (int i = 0; i < antennas.size() && i < CSettingsRecord::SlotCount; ++i)
        antennas.at(i)->setName(config.names[i]);
}

// The controller as the main window sets it up for the switch box: a copy of the record and
// the switch panel attached and on screen.
struct LiveController
{
    CSettingsRecord config;
    // Declared before the panel, so the implicit destruction of members would delete the panel
    // first. The explicit resets in the destructor are there to turn that order round.
    std::unique_ptr<CVorlaneRemoteControl> device;
    std::unique_ptr<CVorlaneRemoteControlWidget> panel;

    LiveController()
    {
        device.reset(CDeviceModelRegistry::inUse().build(config));
        applyNames(*device, config);
        panel.reset(new CVorlaneRemoteControlWidget);
        // The panel is attached before the label is set and before it is shown, and callers open
        // the device after this constructor, so the sweep inside open() already runs with the
        // panel in place.
        device->setRemoteControlWidget(panel.get());
        device->setLabel(config.label);
        panel->resize(PanelSize);
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get(), 5000))
            progress("the switch panel was not exposed; polling goes on without it on screen");
    }
    ~LiveController()
    {
        // The controller first: the model's captions are children of the panel.
        device->close();
        device.reset();
        panel.reset();
    }
};

// ---- latency

// Hands a function to the GUI thread at a given moment, the way input from the window system
// arrives: as a posted event that waits until the GUI thread runs its event loop again.
class DuePoster
{
public:
    // The thread starts in the initializer list and uses the mutex, the condition variable and the
    // slot at once. That works because m_thread is the last member declared, so the others are
    // initialised before it.
    explicit DuePoster(QObject *context) : m_context(context), m_thread([this]() { run(); }) {}
    // A function still waiting for its moment is discarded. After the join the thread can post
    // nothing more, so the context may be destroyed next.
    ~DuePoster()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // There is one slot, and a second call before the first function is handed over would replace
    // it while the thread still waits for the old time. runPresses() keeps to one at a time: it
    // schedules the next press after the former has been clicked and then answered or given up.
    void postAt(int64_t dueNs, std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dueNs = dueNs;
            m_fn = std::move(fn);
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this]() { return m_quit || m_fn; });
            if (m_quit)
                return;
            // The number is read as nanoseconds of the steady clock, so a due time must come from
            // a clock with the same origin; the caller adds its delay to nowNs().
            const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_dueNs));
            // The predicate looks at m_quit alone, so true means shutdown and false means the due
            // time was reached. A stray wake-up just continues the wait.
            if (m_wake.wait_until(lock, due, [this]() { return m_quit; }))
                return;
            std::function<void()> fn = std::move(m_fn);
            // A moved-from std::function may still test as set, so it is cleared by hand;
            // otherwise the wait at the top of the loop could pass again with nothing to run.
            m_fn = nullptr;
            // The queued call returns at once, so holding the mutex here does not make the thread
            // wait for the GUI thread.
            QMetaObject::invokeMethod(m_context, fn, Qt::QueuedConnection);
        }
    }

    QObject *m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_dueNs = 0;
    std::function<void()> m_fn;
    bool m_quit = false;
    // Keep this member last: its thread uses the ones above as soon as it is constructed.
    std::thread m_thread;
};

enum class PressDelivery {
    Posted, // like window-system input: a posted event
    Timer   // a precise single-shot timer, dispatched among the other timers
};

// Presses that reached the box add a sample, the others add to `missing`, so a lost press does not
// distort the summary with its 3 s timeout.
struct LatencyRun
{
    std::vector<double> dueToWire;
    int missing = 0;
};

struct LiveController;

LatencyRun runPresses(LiveController &live, PtyRelay &relay, LoopRunner &runner, PressDelivery delivery, int presses,
                      quint32 seed, std::vector<double> *clickToWire);

// ---- period: minimal exchange on the pty, then the controller's passes

bool rawStatusExchange(int fd)
{
    static const char query[] = "K0\r\n";
    // Four bytes are sent, leaving out the string's terminating zero. A short write counts as a
    // failed exchange.
    if (::write(fd, query, 4) != 4)
        return false;
    // The same pause the pass floor reckons with, so the difference to the controller's period is
    // the controller's own work rather than the protocol's wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QByteArray reply;
    const int64_t deadline = nowNs() + 1000000000LL;
    // The length test is needed beside the ending, because the two status bytes can hold any
    // value: if they were CR LF, "ST=" CR LF would look finished after five of the seven bytes.
    while (!(reply.size() >= 7 && reply.endsWith("\r\n"))) {
        // Whole milliseconds, rounded down, so the exchange fails once less than 1 ms of its one
        // second is left. A poll that times out or is interrupted comes back here and is bounded
        // by the same deadline.
        const int left = int((deadline - nowNs()) / 1000000);
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            reply.append(buffer, int(n));
    }
    return reply.startsWith("ST=");
}

void measureBaseline(PtyRelay &relay, int passes)
{
    progress("baseline: %d status exchanges written directly on the pty", passes);
    // O_NOCTTY keeps the pseudo-terminal from becoming the bench's controlling terminal.
    const int fd = ::open(relay.portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        addNote(QStringLiteral("minimal K0 exchange on the pty"), QStringLiteral("cannot open the pty"));
        return;
    }
    // Drops earlier commands from the relay's list, so the periods below come from this phase
    // alone.
    relay.clearCommands();
    int failures = 0;
    // Two more than measured: the first interval may carry the open's own settling.
    for (int i = 0; i < passes + 2; ++i)
        if (!rawStatusExchange(fd))
            ++failures;
    ::close(fd);
    // The periods are taken from the relay's stamps, as for the controller later, which makes the
    // two comparable. For 100 passes there are 102 queries and 101 intervals, and 100 remain after
    // the first is dropped.
    std::vector<double> periods = intervalsMs(statusQueries(relay.commands()));
    // A single interval is kept, since dropping it would leave nothing to summarise.
    if (periods.size() > 1)
        periods.erase(periods.begin());
    const Summary s = summarize(periods);
    addRow(QStringLiteral("minimal K0 exchange on the pty (write, 100 ms, read)"), QStringLiteral("ms"), s,
           QStringLiteral("%1 x floor %2 ms, %3 x the 100 ms sleep%4")
               .arg(fixed(s.median / PassFloorMs, 3), fixed(PassFloorMs, 2), fixed(s.median / 100.0, 3))
               .arg(failures ? QStringLiteral(", %1 exchanges failed").arg(failures) : QString()));
}

// Simulator times (ms) of the reads that carried the start of a "K0" line.
QList<qint64> statusQueryTimes(const BoxSimProcess &sim)
{
    QList<qint64> times;
    // The three state variables live across chunks, because a read may end in the middle of a
    // command. "K" in a chunk at 500 ms and "0" in the next at 501 ms count as one query at 500
    // ms.
    bool lineStart = true;
    bool pendingK = false;
    qint64 kTime = 0;
    for (const BoxSimProcess::Chunk &chunk : sim.receivedChunks()) {
        for (const char c : chunk.bytes) {
            if (pendingK && c == '0')
                times.append(kTime);
            // Cleared after one byte, so the "0" has to follow the "K" directly; "K1" leaves no
            // entry.
            pendingK = false;
            if (lineStart && c == 'K') {
                pendingK = true;
                kTime = chunk.ms;
            }
            lineStart = c == '\n';
        }
    }
    return times;
}

void measurePeriodAndLatency(PtyRelay &relay, const BoxSimProcess &sim, bool period, bool latency, int passes,
                             int presses, quint32 seed, double baselineMedianMs, const QString &dumpDir)
{
    // Has to come before the LiveController, whose construction creates the settings record: a
    // file left by an earlier phase must not shape this one.
    removeSettingsFile();
    LiveController live;
    LoopRunner runner;
    relay.clearCommands();
    // The simulator's list is not cleared between phases, so the queries of the baseline are still
    // in it. This count is the offset that skips them in the cross-check below.
    const size_t simQueriesBefore = size_t(statusQueryTimes(sim).size());

    progress("controller: opening %s (the initial sweep runs inside open)", qPrintable(relay.portName()));
    if (!live.device->open(relay.portName())) {
        addNote(QStringLiteral("switch model monitoring"), QStringLiteral("the controller could not open the pty"));
        return;
    }
    // Everything sent so far belongs to open() and its initial sweep; timer passes follow.
    const size_t afterSweep = relay.commands().size();
    // Status queries sent inside open(). The simulator's list holds them too, so they are part of
    // the offset used for the cross-check.
    const size_t sweepQueries = countStatusQueries(relay.commands());

    if (period) {
        progress("period: %d monitoring passes", passes);
        // The first two intervals are thrown away. Since n intervals need n + 1 queries, 100
        // passes wait for 103 of them.
        const int warmUp = 2;
        relay.setCommandCallback([&runner](const PtyRelay::Command &) { runner.wake(); });
        // The limit allows a second per pass plus 20 s, 120 s for 100 passes, far above the floor
        // of about 0.11 s each. A run that hits it is still summarised, with "(incomplete)" in its
        // note.
        const bool complete = runner.run(
            [&]() { return statusQueries(relay.commands(), afterSweep).size() >= size_t(passes + warmUp + 1); },
            (passes + 20) * 1000);
        // Detached before the commands are read, and before the latency phase installs a callback
        // of its own.
        relay.setCommandCallback(nullptr);
        const std::vector<int64_t> stamps = statusQueries(relay.commands(), afterSweep);
        std::vector<double> periods = intervalsMs(stamps);
        // After a timeout there may be fewer than two intervals; the minimum keeps the erase
        // inside the vector.
        periods.erase(periods.begin(), periods.begin() + std::min<size_t>(warmUp, periods.size()));
        // Polling goes on between the wake-up and the reading of the list, so a few more passes
        // than asked for can be there.
        if (periods.size() > size_t(passes))
            periods.resize(size_t(passes));
        const Summary s = summarize(periods);
        addRow(QStringLiteral("monitoring pass period (switch model + panel)"), QStringLiteral("ms"), s,
               QStringLiteral("%1 x floor %2 ms, %3 x the 100 ms sleep%4")
                   .arg(fixed(s.median / PassFloorMs, 3), fixed(PassFloorMs, 2), fixed(s.median / 100.0, 3),
                        complete ? QString() : QStringLiteral(" (incomplete)")));
        // The median is 0 when no baseline was measured or the pty could not be opened; the
        // comparison is then left out, which also avoids dividing by zero.
        if (baselineMedianMs > 0.0)
            addNote(QStringLiteral("  our time per pass over the minimal exchange"),
                    QStringLiteral("%1 ms (median against median), %2 x the minimal exchange")
                        .arg(fixed(s.median - baselineMedianMs, 2), fixed(s.median / baselineMedianMs, 3)));

        // The same passes on the simulator's own clock (whole milliseconds), as a cross-check of the relay.
        const QList<qint64> simTimes = statusQueryTimes(sim);
        // Index of the query that begins the first kept period. With 102 baseline queries, one in
        // the sweep and two warm-up passes it is 105, so the first difference is entry 106 minus
        // entry 105, the same pass the relay's list starts with.
        const size_t first = simQueriesBefore + sweepQueries + size_t(warmUp);
        // k periods need k + 1 entries from `first` on. If the simulator recorded fewer, the row
        // is skipped rather than read past the end.
        if (size_t(simTimes.size()) >= first + periods.size() + 1) {
            std::vector<double> simPeriods;
            for (size_t i = first + 1; i <= first + periods.size(); ++i)
                simPeriods.push_back(double(simTimes.at(int(i)) - simTimes.at(int(i - 1))));
            const Summary c = summarize(simPeriods);
            addRow(QStringLiteral("  the same passes on the simulator's clock"), QStringLiteral("ms"), c,
                   QStringLiteral("1 ms resolution"));
        }
    }

    if (!dumpDir.isEmpty())
        live.panel->grab().save(dumpDir + QStringLiteral("/bench-panel-live.png"));

    if (latency) {
        progress("latency: %d antenna button presses per delivery, during polling", presses);
        std::vector<double> clickToWire;
        // Both runs append to the same clickToWire list, while their due-to-wire samples stay
        // apart. The second run takes seed + 1, so it has its own sequence of delays and both can
        // be repeated from one --seed.
        const LatencyRun posted = runPresses(live, relay, runner, PressDelivery::Posted, presses, seed, &clickToWire);
        const LatencyRun timed = runPresses(live, relay, runner, PressDelivery::Timer, presses, seed + 1, &clickToWire);
        const int missing = posted.missing + timed.missing;
        addRow(QStringLiteral("press to wire: mouseClick to first \"K\" byte"), QStringLiteral("ms"),
               summarize(clickToWire),
               QStringLiteral("both deliveries below, during continuous polling") +
                   (missing ? QStringLiteral("; %1 presses never reached the box").arg(missing) : QString()));
        addRow(QStringLiteral("  press due to \"K\": press posted as an event"), QStringLiteral("ms"),
               summarize(posted.dueToWire), QStringLiteral("served inside the running pass"));
        addRow(QStringLiteral("  press due to \"K\": press on a timer"), QStringLiteral("ms"),
               summarize(timed.dueToWire), QStringLiteral("served inside the running pass"));
    }
}

// Plays one press at a time: next() schedules it, click() performs it, and either the relay's
// callback or the giveUp timer finishes it and calls next() again. `current`, `waiting` and
// `finished` are touched on the GUI thread alone, so they need no lock. Samples are appended to
// clickToWire without clearing it.
LatencyRun runPresses(LiveController &live, PtyRelay &relay, LoopRunner &runner, PressDelivery delivery, int presses,
                      quint32 seed, std::vector<double> *clickToWire)
{
    struct Press
    {
        int index = 0;
        int64_t due = 0;   // when the press was meant to happen
        int64_t fired = 0; // when the GUI thread got to it and clicked
    };
    LatencyRun result;
    int finished = 0;
    Press current;
    bool waiting = false;
    std::mt19937 random(seed);
    // Up to 249 ms, more than two passes of about 111 ms, so a press can fall on any point of the
    // cycle.
    std::uniform_int_distribution<int> delayMs(0, 249);
    const QList<CAntennaButton *> buttons = live.panel->antennaButtons();
    if (buttons.isEmpty())
        return result;
    // Receiver of the queued calls and the timed clicks. They refer to locals of this function,
    // and destroying the context on return discards those still pending. It is declared before the
    // poster, so the poster's thread has ended by the time it goes.
    QObject context;
    DuePoster poster(&context);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Started by the click, not when the press is scheduled, so the random delay does not use up
    // the 3 s.
    giveUp.setInterval(3000);

    auto click = [&]() {
        // Stamped before the click is delivered, so the time spent in the button's handler counts
        // towards the latency.
        current.fired = nowNs();
        QTest::mouseClick(buttons.at(current.index), Qt::LeftButton);
        giveUp.start();
    };
    std::function<void()> next = [&]() {
        if (finished >= presses)
            return;
        // Resets `fired` to 0, which marks the press as not yet clicked; a command arriving before
        // the click is then not taken for its answer.
        current = Press();
        // The buttons take turns: with six of them, the press made when 7 are finished goes to
        // index 1, whose command is "K2".
        current.index = finished % buttons.size();
        // Presses at random moments, so that they fall on every phase of the polling cycle.
        const int delay = delayMs(random);
        current.due = nowNs() + int64_t(delay) * 1000000;
        waiting = true;
        if (delivery == PressDelivery::Posted)
            poster.postAt(current.due, click);
        else
            QTimer::singleShot(delay, Qt::PreciseTimer, &context, click);
    };
    // A lost press still counts as finished. Without that the run would stay on it until the
    // overall timeout.
    QObject::connect(&giveUp, &QTimer::timeout, &context, [&]() {
        if (!waiting)
            return;
        waiting = false;
        ++result.missing;
        ++finished;
        next();
        runner.wake();
    });
    // The callback only filters out other codes, such as the status queries, and passes antenna
    // commands on to the GUI thread; the decision is made there, beside the state it depends on.
    relay.setCommandCallback([&](const PtyRelay::Command &command) {
        if (command.code < '1' || command.code > '6')
            return;
        // The command is captured by value because the reference handed to the callback need not
        // outlive it, while the queued call runs later.
        QMetaObject::invokeMethod(
            &context,
            [&, command]() {
                // A command is the answer if a press is open and already clicked, if it was
                // stamped no earlier than the click, and if its digit belongs to the pressed
                // button (index 0 is '1').
                if (!waiting || current.fired == 0 || command.ns < current.fired ||
                    command.code != char('1' + current.index))
                    return;
                giveUp.stop();
                // The two samples differ by the time the press waited for the GUI thread. Due at
                // 1000 ms, clicked at 1040 and on the wire at 1042 gives 2 ms here and 42 ms in
                // dueToWire.
                clickToWire->push_back(msBetween(current.fired, command.ns));
                result.dueToWire.push_back(msBetween(current.due, command.ns));
                waiting = false;
                ++finished;
                next();
                runner.wake();
            },
            Qt::QueuedConnection);
    });
    next();
    // One press takes at most about 3.25 s, its delay plus the giveUp time, so 4 s each and 10 s
    // on top leave room for a run in which no press is answered.
    runner.run([&]() { return finished >= presses; }, presses * 4000 + 10000);
    // The callback refers to locals of this function and has to be gone before it returns.
    relay.setCommandCallback(nullptr);
    return result;
}

// ---- paint

void writeSyntheticMap(const QString &path, int size)
{
    // Busy enough that nothing about it is cheaper to draw than a real photograph-like map.
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(size / 2.0, size / 2.0, size / 2.0);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(10, 30, 70));
    p.fillRect(image.rect(), g);
    // A fixed seed, so that repeated runs of the bench paint the same picture and their figures
    // can be compared.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor(int(random() % 255), 160 + int(random() % 90), 80), 1 + int(random() % 4)));
        p.setBrush(QColor(60 + int(random() % 120), 120 + int(random() % 100), 60, 160));
        const int x = int(random() % unsigned(size)), y = int(random() % unsigned(size));
        p.drawEllipse(QPoint(x, y), 5 + int(random() % 90), 5 + int(random() % 60));
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    image.save(path, "PNG");
}

Summary timeRender(QWidget &widget, QImage &target, int repeats)
{
    for (int i = 0; i < 3; ++i) // fonts, style sheets and SVG renderers settle on the first paints
        widget.render(&target);
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i) {
        // render() paints synchronously into the image, so the time covers the widget's own
        // drawing without the event loop or a screen.
        const int64_t start = nowNs();
        widget.render(&target);
        samples.push_back(msBetween(start, nowNs()));
    }
    return summarize(samples);
}

void measurePaint(int repeats, int mapImageSize, const QString &dumpDir)
{
    progress("paint: %d repaints each", repeats);
    removeSettingsFile();
    const QString mapPath = QCoreApplication::applicationDirPath() + QStringLiteral("/AzimuthalMap.png");
    // An image already lying beside the bench is used as it is and left in place; the removal
    // further down applies to a picture the bench wrote itself.
    const bool ownImage = !QFile::exists(mapPath);
    if (ownImage)
        writeSyntheticMap(mapPath, mapImageSize);
    const QSize imageSize = QImage(mapPath).size();

    CSettingsRecord config;
    // This controller is not opened: painting needs its antennas and their state but no box, so
    // the phase runs without the simulator.
    const std::unique_ptr<CVorlaneRemoteControl> model(CDeviceModelRegistry::inUse().build(config));
    CVorlaneRemoteControl &device = *model;
    applyNames(device, config);
    CVorlaneAzimuthalWidget map; // reads the map image on its first paint
    map.resize(1920, 1080);
    device.setAzimuthalWiget(&map);
    map.setController(&device);
    map.setDisplayMode(1);
    const QList<CVorlaneAntenna *> antennas = device.antennas();
    // Enabled, as the main window leaves them from the record; disabled antennas are not drawn.
    for (int i = 0; i < antennas.size(); ++i) {
        antennas.at(i)->setEnabled(true);
        // Spreads the arrows round the map: six antennas point to 15, 70, 125, 180, 235 and 290
        // degrees.
        antennas.at(i)->setAngle(15.0 + 55.0 * i);
    }
    map.updateDisplayStates(false, true);
    // Needs a model with at least three antennas, as the index is not checked.
    antennas.at(2)->setTarget(300.0); // one dashed target line
    map.syncDisplays();

    QImage mapTarget(map.size(), QImage::Format_ARGB32_Premultiplied);
    const Summary withImage = timeRender(map, mapTarget, repeats);
    if (!dumpDir.isEmpty())
        mapTarget.save(dumpDir + QStringLiteral("/bench-map.png"));
    const QSize kept = map.mapImage().size(); // no more pixels than the screen or the map shows
    addRow(QStringLiteral("map repaint 1920x1080, 6 antennas, map image %1x%2 kept at %3x%4")
               .arg(imageSize.width())
               .arg(imageSize.height())
               .arg(kept.width())
               .arg(kept.height()),
           QStringLiteral("ms"), withImage,
           QStringLiteral("%1 % of the 88 ms tick").arg(fixed(100.0 * withImage.median / AnimationTickMs, 1)));

    // The same scene with the background (gradient, smoothly scaled image, scale) and the layer over
    // it (target lines, the arrows but the current one) drawn on every paint.
    map.setBackgroundCacheEnabled(false);
    const Summary uncached = timeRender(map, mapTarget, repeats);
    // Switched on again so that the measurement without a map image is made under the same
    // conditions as the first.
    map.setBackgroundCacheEnabled(true);
    addRow(QStringLiteral("  the same, background and layer drawn on every paint"), QStringLiteral("ms"), uncached,
           QStringLiteral("%1 % of the 88 ms tick").arg(fixed(100.0 * uncached.median / AnimationTickMs, 1)));

    if (ownImage) {
        // The file goes first and the reload after it, so the map finds no image. This is also the
        // clean-up of the synthetic picture, which would otherwise be taken for a supplied one in
        // the next run.
        QFile::remove(mapPath);
        map.reloadMapImage();
        const Summary bare = timeRender(map, mapTarget, repeats);
        addRow(QStringLiteral("map repaint 1920x1080, 6 antennas, no map image"), QStringLiteral("ms"), bare,
               QStringLiteral("%1 % of the 88 ms tick").arg(fixed(100.0 * bare.median / AnimationTickMs, 1)));
    }

    CVorlaneRemoteControlWidget panel;
    device.setRemoteControlWidget(&panel);
    device.setLabel(config.label);
    panel.resize(PanelSize);
    // A checked antenna and a lit power LED make the panel draw its active states as well; a panel
    // without them is timed as it is.
    if (!panel.antennaButtons().isEmpty())
        panel.antennaButtons().first()->setChecked(true);
    if (panel.powerLed())
        panel.powerLed()->setChecked(true);
    QImage panelTarget(panel.size(), QImage::Format_ARGB32_Premultiplied);
    const Summary panelTimes = timeRender(panel, panelTarget, repeats);
    if (!dumpDir.isEmpty())
        panelTarget.save(dumpDir + QStringLiteral("/bench-panel.png"));
    addRow(QStringLiteral("switch panel repaint %1x%2").arg(PanelSize.width()).arg(PanelSize.height()),
           QStringLiteral("ms"), panelTimes,
           QStringLiteral("%1 % of the 88 ms tick").arg(fixed(100.0 * panelTimes.median / AnimationTickMs, 1)));
}

// ---- cpu and memory

double cpuSeconds()
{
    rusage u;
    // User and system time of all threads of this process. The simulator runs as a process of its
    // own and is not included.
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    // The second field of statm is the resident size in pages: 12800 pages of 4096 bytes are 50
    // MiB. A missing field reads as 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Connects straight to the simulator's port instead of through the relay, so no relay work is
// included in the CPU share.
void measureCpu(const BoxSimProcess &sim, int seconds)
{
    progress("cpu: %d s of continuous polling (progress every 60 s)", seconds);
    removeSettingsFile();
    LiveController live;
    if (!live.device->open(sim.portName())) {
        addNote(QStringLiteral("CPU and memory while polling"),
                QStringLiteral("the controller could not open the box"));
        return;
    }
    const int queriesAfterSweep = statusQueryTimes(sim).size();

    // Memory is sampled on a thread of its own so that the GUI thread runs exactly as in use.
    std::vector<std::pair<double, double>> rss; // (seconds since start, MiB)
    // Guards `rss` and `stopping`, which the sampler thread shares with this one.
    std::mutex rssMutex;
    std::condition_variable stopSampling;
    bool stopping = false;
    const int64_t startNs = nowNs();
    const double startCpu = cpuSeconds();
    // Takes a sample at once and then about one a second, with a progress line after every 60th
    // wait. The lock is released only while it waits, so the code below must not hold the mutex
    // when it joins.
    std::thread sampler([&]() {
        std::unique_lock<std::mutex> lock(rssMutex);
        int n = 0;
        for (;;) {
            rss.emplace_back(msBetween(startNs, nowNs()) / 1000.0, residentMiB());
            if (n > 0 && n % 60 == 0)
                progress("cpu: %d/%d s, %.1f %% of a core so far, %.1f MiB resident", n, seconds,
                         100.0 * (cpuSeconds() - startCpu) / (msBetween(startNs, nowNs()) / 1000.0), rss.back().second);
            ++n;
            // Returns true as soon as `stopping` is set, so the thread ends without sitting out
            // the rest of its second.
            if (stopSampling.wait_for(lock, std::chrono::seconds(1), [&]() { return stopping; }))
                return;
        }
    });

    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();

    // Wall and CPU time are both taken before the sampler is stopped and the device closed, which
    // keeps that work out of the share.
    const double wall = msBetween(startNs, nowNs()) / 1000.0;
    const double cpu = cpuSeconds() - startCpu;
    {
        std::lock_guard<std::mutex> lock(rssMutex);
        stopping = true;
    }
    stopSampling.notify_all();
    // From here on `rss` is read without the lock, which is allowed because the thread has ended.
    sampler.join();
    live.device->close();
    // Counted from the simulator's record; the queries up to the end of open() are subtracted,
    // which leaves the timer passes.
    const int passes = statusQueryTimes(sim).size() - queriesAfterSweep;

    rusage u;
    getrusage(RUSAGE_SELF, &u);
    double maxRss = 0.0, atMinute = rss.empty() ? 0.0 : rss.front().second;
    for (const auto &sample : rss) {
        maxRss = std::max(maxRss, sample.second);
        // Ends up holding the last sample taken within the first minute. In a run shorter than
        // that it is simply the last sample.
        if (sample.first <= 60.0)
            atMinute = sample.second;
    }
    const double endRss = rss.empty() ? 0.0 : rss.back().second;
    addNote(QStringLiteral("CPU share of one core while polling (%1 s)").arg(fixed(wall, 0)),
            QStringLiteral("%1 % (%2 s CPU in %3 s; %4 passes, %5 passes/s)")
                .arg(fixed(100.0 * cpu / wall, 2), fixed(cpu, 2), fixed(wall, 1))
                .arg(passes)
                .arg(fixed(passes / wall, 2)));
    // Linux gives ru_maxrss in KiB, hence one division by 1024. It is the peak since the process
    // started, so an earlier paint phase can push it above the maximum sampled here.
    addNote(QStringLiteral("resident memory while polling"),
            QStringLiteral("start %1 MiB, after 60 s %2 MiB, end %3 MiB, max %4 MiB (peak of the run %5 MiB)")
                .arg(fixed(rss.empty() ? 0.0 : rss.front().second, 1), fixed(atMinute, 1), fixed(endRss, 1),
                     fixed(maxRss, 1), fixed(double(u.ru_maxrss) / 1024.0, 1)));
}

void measureStall(const BoxSimProcess &sim, int seconds)
{
    progress("stall: %d s of continuous polling beside a 1 ms timer", seconds);
    removeSettingsFile();
    LiveController live;
    if (!live.device->open(sim.portName())) {
        addNote(QStringLiteral("GUI thread stall while polling"),
                QStringLiteral("the controller could not open the box"));
        return;
    }
    // From the first timer pass on: the initial sweep is not steady polling.
    QTest::qWait(500);
    std::vector<double> gaps;
    int64_t last = nowNs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    // A blocked event loop does not make up for missed ticks, so a block of 120 ms shows as one
    // gap of about that length among many near 1 ms. That is why the worst value tells more here
    // than the median.
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const int64_t now = nowNs();
        gaps.push_back(msBetween(last, now));
        last = now;
    });
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Stopped before close(), so that closing the device does not appear as a stall.
    tick.stop();
    live.device->close();
    addRow(QStringLiteral("GUI thread: interval of a 1 ms timer while polling"), QStringLiteral("ms"), summarize(gaps),
           QStringLiteral("worst = longest time without serving events"));
}

QString cpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown CPU");
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication reads the variable in its constructor, so it has to be set before. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the switch box control against the simulated box and prints a table of figures."));
    parser.addHelpOption();
    const QCommandLineOption phasesOption(
        QStringLiteral("phases"), QStringLiteral("Comma-separated: period, latency, paint, cpu, stall (default: all)."),
        QStringLiteral("list"), QStringLiteral("period,latency,paint,cpu,stall"));
    const QCommandLineOption passesOption(QStringLiteral("passes"), QStringLiteral("Passes measured for the period."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption pressesOption(QStringLiteral("presses"), QStringLiteral("Antenna presses timed."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu-seconds"),
                                       QStringLiteral("Duration of the CPU and memory phase."), QStringLiteral("s"),
                                       QStringLiteral("600"));
    const QCommandLineOption repeatsOption(QStringLiteral("paint-repeats"),
                                           QStringLiteral("Repaints timed per widget."), QStringLiteral("n"),
                                           QStringLiteral("100"));
    const QCommandLineOption imageOption(
        QStringLiteral("map-image-size"),
        QStringLiteral("Side of the synthetic map image, when none lies beside the bench."), QStringLiteral("px"),
        QStringLiteral("2048"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the press times."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption simOption(QStringLiteral("sim"), QStringLiteral("Path of vorlane-boxsim."),
                                       QStringLiteral("path"), BoxSimProcess::simulatorPath());
    const QCommandLineOption dumpOption(
        QStringLiteral("dump-images"),
        QStringLiteral("Save the map and panel renders (and the polled panel) as PNG files here."),
        QStringLiteral("dir"));
    parser.addOptions({phasesOption, passesOption, pressesOption, cpuOption, repeatsOption, imageOption, seedOption,
                       simOption, dumpOption});
    parser.process(app);

    const QStringList phases = parser.value(phasesOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The names are checked before anything is measured, so a typing error ends with status 2 at
    // once instead of after minutes of work.
    for (const QString &phase : phases)
        if (!QStringList({"period", "latency", "paint", "cpu", "stall"}).contains(phase)) {
            std::fprintf(stderr, "unknown phase '%s'\n", qPrintable(phase));
            return 2;
        }
    // toInt() gives 0 for text that is not a number, so the lower bounds here also catch bad
    // input: "--passes abc" measures 2 passes.
    const int passes = qMax(2, parser.value(passesOption).toInt());
    const int presses = qMax(1, parser.value(pressesOption).toInt());
    const int cpuSecondsWanted = qMax(1, parser.value(cpuOption).toInt());
    const int repeats = qMax(1, parser.value(repeatsOption).toInt());
    const int imageSize = qBound(16, parser.value(imageOption).toInt(), 8192);
    const quint32 seed = parser.value(seedOption).toUInt();

    // The program logs as in use: every message into a rotating log file and to a console.
    QTemporaryDir logDir;
    // Declared after its temporary directory and therefore destroyed before it, so the log is gone
    // by the time its directory is removed.
    CLog log(QStringLiteral("VorlaneRemoteControl"), logDir.path());
    g_log = &log;
    g_console = std::fopen("/dev/null", "w");
    // Installed once g_log and g_console are set, so the phases pay the full cost of logging from
    // their first message on.
    qInstallMessageHandler(benchMessageHandler);

    std::printf("vorlane-bench: %s build, Qt %s, %s, %d logical cores, platform %s\n", VORLANE_BENCH_BUILD_TYPE,
                qVersion(), qPrintable(cpuModel()), QThread::idealThreadCount(),
                qPrintable(QGuiApplication::platformName()));
    std::printf("floor of one pass: 100 ms sleep + 11 bytes x %.4f ms = %.3f ms; animation tick %.0f ms\n", ByteMs,
                PassFloorMs, AnimationTickMs);
    std::fflush(stdout);

    if (phases.contains(QStringLiteral("paint")))
        measurePaint(repeats, imageSize, parser.value(dumpOption));

    const bool period = phases.contains(QStringLiteral("period"));
    const bool latency = phases.contains(QStringLiteral("latency"));
    const bool cpu = phases.contains(QStringLiteral("cpu"));
    const bool stall = phases.contains(QStringLiteral("stall"));
    int rc = 0;
    if (period || latency || cpu || stall) {
        // --pace makes the simulator answer at line speed. Without it the replies would arrive
        // sooner and the periods could not be held against the floor.
        BoxSimProcess sim(CDeviceModelRegistry::inUse().simulatorArguments + QStringList{QStringLiteral("--pace")});
        sim.setProgram(parser.value(simOption));
        QString error;
        if (!sim.start()) {
            std::fprintf(stderr, "vorlane-bench: %s\n", qPrintable(sim.errorString()));
            rc = 1;
        } else {
            if (period || latency) {
                // The relay sits between the controller and the simulator to stamp the commands on
                // their way. Only the period and latency phases need that; cpu and stall open the
                // simulator directly.
                PtyRelay relay;
                if (!relay.start(sim.portName(), &error)) {
                    std::fprintf(stderr, "vorlane-bench: %s\n", qPrintable(error));
                    rc = 1;
                } else {
                    double baseline = 0.0;
                    if (period) {
                        measureBaseline(relay, passes);
                        // Takes the median from the row measureBaseline() has just added. If it
                        // left a note instead, the result is 0, which switches the comparison off.
                        baseline = g_rows.isEmpty() || !g_rows.last().hasStats ? 0.0 : g_rows.last().s.median;
                    }
                    measurePeriodAndLatency(relay, sim, period, latency, passes, presses, seed, baseline,
                                            parser.value(dumpOption));
                    // The relay lets go of the simulator's port before the cpu and stall phases
                    // open it themselves.
                    relay.stop();
                }
            }
            if (cpu)
                measureCpu(sim, cpuSecondsWanted);
            if (stall)
                measureStall(sim, 20);
            sim.stop();
        }
    }

    removeSettingsFile();
    // Qt's own handler is restored before the log pointer is cleared and the console closed, so a
    // message logged during shutdown cannot reach a closed stream.
    qInstallMessageHandler(nullptr);
    g_log = nullptr;
    if (g_console)
        std::fclose(g_console);
    // Printed even when the simulator or the relay failed to start, so the rows gathered until
    // then are not lost; the return value of 1 still reports the failure.
    printTable();
    std::printf("the program's %ld log messages went to a rotating log file (temporary directory) and to /dev/null\n",
                g_messages.load());
    return rc;
}
