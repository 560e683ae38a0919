// vorlane-inputbench: the program's own figures with real window-system input. It starts the real
// VorlaneRemoteControl executable on the X display in $DISPLAY (Xvfb) against the simulated switch
// box, through a pseudo-terminal of its own that stamps the first byte of every "K" command, and
// the same way a Qt Widgets hello-world that writes "K3" when F3 is pressed and polls "K0" every
// 100 ms as the program does (vorlane-idealwindow --poll 100, raster drawing like the program).
// For each of the two, in the same run, it measures:
//   window on screen  from just before the fork to the map of its top-level window (MapNotify on
//                     the root), and the CPU time the process had used by then; the first start
//                     (the program's writes its INI file and log) apart from the everyday ones,
//                     whose turns alternate between the two programs, so that a load that
//                     changes on a shared machine weighs on both alike
//   press to wire     an F3 key press sent with XTest to the first byte of "K3" at the box, the
//                     presses at random moments (so the program's presses fall on every phase of
//                     its polling); the presses go in rounds, the two programs' rounds in turn
//   poll period       time between successive "K0" while nobody presses (the program only)
//   CPU and memory    utime + stime over wall time of steady polling, VmRSS at its end (after
//                     the last round of presses)
// It prints figures and ratios and never fails on speed.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's Status macro would rename the pty relay's Status struct; nothing here uses Xlib's.
#undef Status

#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <random>
#include <unistd.h>

#include "benchstats.h"
#include "ptyrelay.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

double msBetween(int64_t fromNs, int64_t toNs)
{
    return double(toNs - fromNs) / 1e6;
}

void progress(const char *text)
{
    std::fprintf(stderr, "[inputbench] %s\n", text);
}

// Waits up to timeoutMs for the top-level window of a newly started client to be mapped.
Window waitForMap(Display *display, int timeoutMs, int64_t *mappedNs)
{
    const int64_t deadline = nowNs() + int64_t(timeoutMs) * 1000000;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (nowNs() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                *mappedNs = nowNs();
                return event.xmap.window;
            }
        }
        poll(&fd, 1, 5);
    }
    return 0;
}

// CPU time of every thread of a process so far, in ms (the scheduler's nanosecond counts).
double cpuMsOfProcess(qint64 pid)
{
    const QByteArray dir = "/proc/" + QByteArray::number(pid) + "/task";
    DIR *tasks = opendir(dir.constData());
    if (!tasks)
        return -1.0;
    double ms = 0.0;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        QFile stat(QString::fromLatin1(dir + '/' + task->d_name + "/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            ms += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    closedir(tasks);
    return ms;
}

struct Subject
{
    QString name;
    QString program;
    bool polls = false;
    QStringList options;
    bool prepared = false;
    QTemporaryDir dir;
    QProcess process;
    Window window = 0;

    // Starts it against the relay's device; the window-on-screen time in ms, or -1, and the CPU
    // time it had used by then.
    double start(Display *display, const QString &device, double *cpuMs = nullptr)
    {
        QStringList arguments;
        QString executable = program;
        if (polls) {
            // The real program reads its INI beside its executable: give it a directory of its own,
            // once. Its first start there writes the whole INI file and begins a log file; the later
            // starts find them, as an operator's everyday start does.
            executable = dir.filePath(QStringLiteral("VorlaneRemoteControl"));
            if (!prepared) {
                QFile::copy(program, executable);
                QSettings ini(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")), QSettings::IniFormat);
                ini.setValue(QStringLiteral("comPortName"), device);
                ini.setValue(QStringLiteral("relayBoxId"), 0);
                ini.sync();
                prepared = true;
            }
        } else {
            arguments << options << device;
        }
        process.setProgram(executable);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, True);
        const int64_t startNs = nowNs();
        process.start();
        int64_t mappedNs = 0;
        window = waitForMap(display, 15000, &mappedNs);
        if (cpuMs)
            *cpuMs = cpuMsOfProcess(process.processId());
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        return window ? msBetween(startNs, mappedNs) : -1.0;
    }

    void stop() { stopProcess(process); }

    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

    double residentMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0.0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return 0.0;
    }
};

struct Figures
{
    Summary onScreen;
    Summary onScreenCpu;
    double firstStart = -1.0;
    double firstStartCpu = -1.0;
    Summary press;
    std::vector<double> latencies;
    int missing = 0;
    Summary period;
    double cpuShare = 0.0;
    double rss = 0.0;
};

// Waits until the relay has seen `count` more status queries (or the time is up).
bool waitForPolls(PtyRelay &relay, size_t count, int timeoutMs)
{
    auto polls = [&relay]() {
        size_t n = 0;
        for (const PtyRelay::Command &c : relay.commands())
            n += c.code == '0' ? 1 : 0;
        return n;
    };
    const size_t target = polls() + count;
    const int64_t deadline = nowNs() + int64_t(timeoutMs) * 1000000;
    while (polls() < target && nowNs() < deadline)
        QThread::msleep(5);
    return polls() >= target;
}

// The first "K3" seen after fromNs, or -1 when none came within a second.
int64_t waitForCommand(PtyRelay &relay, char code, int64_t fromNs)
{
    const int64_t deadline = fromNs + 1000000000LL;
    while (nowNs() < deadline) {
        for (const PtyRelay::Command &c : relay.commands()) {
            if (c.code == code && c.ns >= fromNs)
                return c.ns;
        }
        QThread::usleep(200);
    }
    return -1;
}

// Lets a started subject settle (the program sweeps the box) before it is stopped or measured.
void settle(Subject &subject, PtyRelay &relay)
{
    if (subject.polls)
        waitForPolls(relay, 5, 10000);
    else
        QThread::msleep(500);
}

// The window-on-screen figures of both subjects, their starts alternating; the last start of
// `last` is left running.
void measureStarts(Display *display, PtyRelay &relay, int starts, Subject &first, Figures *firstFigures, Subject &last,
                   Figures *lastFigures)
{
    std::vector<double> ms[2];
    std::vector<double> cpu[2];
    Subject *subjects[2] = {&first, &last};
    Figures *figures[2] = {firstFigures, lastFigures};
    // The first start of each (the program's writes its files) is timed on its own.
    for (int k = 0; k < 2; ++k) {
        relay.clearCommands();
        figures[k]->firstStart = subjects[k]->start(display, relay.portName(), &figures[k]->firstStartCpu);
        settle(*subjects[k], relay);
        subjects[k]->stop();
    }
    for (int i = 0; i < starts; ++i) {
        for (int k = 0; k < 2; ++k) {
            relay.clearCommands();
            double cpuMs = -1.0;
            const double onScreen = subjects[k]->start(display, relay.portName(), &cpuMs);
            if (onScreen >= 0) {
                ms[k].push_back(onScreen);
                cpu[k].push_back(cpuMs);
            }
            settle(*subjects[k], relay);
            if (k == 0 || i + 1 < starts)
                subjects[k]->stop();
        }
    }
    firstFigures->onScreen = summarize(ms[0]);
    firstFigures->onScreenCpu = summarize(cpu[0]);
    lastFigures->onScreen = summarize(ms[1]);
    lastFigures->onScreenCpu = summarize(cpu[1]);
}

// Starts a subject that is not running (not timed) and lets it settle; false when it has no window.
bool ensureRunning(Display *display, Subject &subject, PtyRelay &relay)
{
    if (subject.process.state() == QProcess::NotRunning) {
        relay.clearCommands();
        subject.start(display, relay.portName());
        settle(subject, relay);
    }
    if (!subject.window) {
        progress("no window was mapped");
        return false;
    }
    return true;
}

// The poll period of the program while nobody presses.
void measurePeriod(Display *display, Subject &subject, PtyRelay &relay, Figures &f)
{
    if (!ensureRunning(display, subject, relay))
        return;
    relay.clearCommands();
    waitForPolls(relay, 101, 30000);
    std::vector<double> gaps;
    int64_t previous = -1;
    for (const PtyRelay::Command &c : relay.commands()) {
        if (c.code != '0')
            continue;
        if (previous >= 0)
            gaps.push_back(msBetween(previous, c.ns));
        previous = c.ns;
    }
    f.period = summarize(gaps);
}

// One round of F3 presses at random moments; the latencies are added to the subject's figures.
void measurePresses(Display *display, Subject &subject, PtyRelay &relay, int presses, std::mt19937 &random, Figures &f)
{
    if (!ensureRunning(display, subject, relay))
        return;
    XSetInputFocus(display, subject.window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    QThread::msleep(300);
    const KeyCode f3 = XKeysymToKeycode(display, XK_F3);
    std::uniform_int_distribution<int> pause(150, 450);
    for (int i = 0; i < presses; ++i) {
        QThread::msleep(ulong(pause(random)));
        relay.clearCommands();
        const int64_t pressNs = nowNs();
        XTestFakeKeyEvent(display, f3, True, CurrentTime);
        XSync(display, False);
        const int64_t wireNs = waitForCommand(relay, '3', pressNs);
        XTestFakeKeyEvent(display, f3, False, CurrentTime);
        XSync(display, False);
        if (wireNs < 0)
            ++f.missing;
        else
            f.latencies.push_back(msBetween(pressNs, wireNs));
    }
    f.press = summarize(f.latencies);
}

// CPU share over steady polling and resident memory at its end; the subject is stopped after.
void measureCpu(Display *display, Subject &subject, PtyRelay &relay, int cpuSeconds, Figures &f)
{
    if (!ensureRunning(display, subject, relay))
        return;
    const double cpuBefore = subject.cpuSeconds();
    const int64_t wallBefore = nowNs();
    QThread::sleep(ulong(cpuSeconds));
    f.cpuShare = 100.0 * (subject.cpuSeconds() - cpuBefore) / (msBetween(wallBefore, nowNs()) / 1000.0);
    f.rss = subject.residentMiB();
    subject.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Press latency, window-on-screen time, CPU and memory of the "
                                                    "real program under X, beside a Qt hello-world."));
    parser.addHelpOption();
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("VorlaneRemoteControl executable."),
                                       QStringLiteral("path"));
    const QCommandLineOption idealOption(QStringLiteral("ideal"), QStringLiteral("vorlane-idealwindow executable."),
                                         QStringLiteral("path"));
    const QCommandLineOption simOption(QStringLiteral("sim"), QStringLiteral("vorlane-boxsim executable."),
                                       QStringLiteral("path"), BoxSimProcess::simulatorPath());
    const QCommandLineOption pressesOption(QStringLiteral("presses"), QStringLiteral("F3 presses per program."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption startsOption(QStringLiteral("starts"), QStringLiteral("Starts timed per program."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu-seconds"), QStringLiteral("Steady polling measured."),
                                       QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the press times."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds the presses are split into, the programs in turn."),
                                          QStringLiteral("n"), QStringLiteral("4"));
    parser.addOptions(
        {appOption, idealOption, simOption, pressesOption, startsOption, cpuOption, seedOption, roundsOption});
    parser.process(app);
    if (!parser.isSet(appOption) || !parser.isSet(idealOption)) {
        std::fprintf(stderr, "--app and --ideal are needed\n");
        return 2;
    }

    Display *display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTest (DISPLAY=%s)\n", qgetenv("DISPLAY").constData());
        return 1;
    }

    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("sw408k"), QStringLiteral("--pace")});
    sim.setProgram(parser.value(simOption));
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    PtyRelay relay;
    QString error;
    if (!relay.start(sim.portName(), &error)) {
        std::fprintf(stderr, "relay: %s\n", qPrintable(error));
        return 1;
    }

    const int presses = parser.value(pressesOption).toInt();
    const int starts = qMax(1, parser.value(startsOption).toInt());
    const int cpuSeconds = parser.value(cpuOption).toInt();
    const quint32 seed = parser.value(seedOption).toUInt();
    const int rounds = qBound(1, parser.value(roundsOption).toInt(), qMax(1, presses));

    Subject ideal;
    ideal.name = QStringLiteral("hello-world (ideal)");
    ideal.program = parser.value(idealOption);
    ideal.options = QStringList{QStringLiteral("--poll"), QStringLiteral("100")};
    Subject program;
    program.name = QStringLiteral("VorlaneRemoteControl");
    program.program = parser.value(appOption);
    program.polls = true;

    Figures i;
    Figures p;
    progress("starts, the hello-world and the program in turn");
    measureStarts(display, relay, starts, ideal, &i, program, &p);
    progress("the program's poll period");
    measurePeriod(display, program, relay, p);
    program.stop();
    // Both subjects get the same press moments: one generator each, the same seed.
    std::mt19937 programRandom(seed);
    std::mt19937 idealRandom(seed);
    for (int r = 0; r < rounds; ++r) {
        const int n = presses / rounds + (r < presses % rounds ? 1 : 0);
        progress(QStringLiteral("presses, round %1 of %2").arg(r + 1).arg(rounds).toUtf8().constData());
        // One at a time on the relay's terminal: root may open it beside the program's exclusive hold.
        measurePresses(display, program, relay, n, programRandom, p);
        program.stop();
        measurePresses(display, ideal, relay, n, idealRandom, i);
        ideal.stop();
    }
    progress("CPU and memory, the program then the hello-world");
    measureCpu(display, program, relay, cpuSeconds, p);
    measureCpu(display, ideal, relay, cpuSeconds, i);
    relay.stop();
    XCloseDisplay(display);

    std::printf("vorlane-inputbench, DISPLAY=%s, %d starts, %d F3 presses in %d rounds and %d s of polling each\n\n",
                qgetenv("DISPLAY").constData(), starts, presses, rounds, cpuSeconds);
    std::printf("| measurement | %s | %s | ratio |\n|---|---|---|---|\n", qPrintable(program.name),
                qPrintable(ideal.name));
    auto row = [](const char *what, double a, double b, const char *unit) {
        std::printf("| %s | %.2f %s | %.2f %s | %.2f x |\n", what, a, unit, b, unit, b > 0 ? a / b : 0.0);
    };
    row("window on screen, median", p.onScreen.median, i.onScreen.median, "ms");
    row("CPU used by then, median", p.onScreenCpu.median, i.onScreenCpu.median, "ms");
    row("window on screen, first start", p.firstStart, i.firstStart, "ms");
    row("CPU used by then, first start", p.firstStartCpu, i.firstStartCpu, "ms");
    row("press -> wire, median", p.press.median, i.press.median, "ms");
    row("press -> wire, 90th percentile", p.press.p90, i.press.p90, "ms");
    row("press -> wire, worst", p.press.max, i.press.max, "ms");
    row("CPU, share of one core", p.cpuShare, i.cpuShare, "%");
    row("resident memory", p.rss, i.rss, "MiB");
    std::printf("\npresses answered: program %d of %d, hello-world %d of %d\n", p.press.count, presses, i.press.count,
                presses);
    std::printf("poll period while nobody presses: median %.2f ms, worst %.2f ms over %d passes (%.3f x the 100 ms "
                "sleep)\n",
                p.period.median, p.period.max, p.period.count, p.period.median / 100.0);
    if (p.period.median > 0)
        std::printf("press -> wire against the poll period: median %.3f x, worst %.3f x\n",
                    p.press.median / p.period.median, p.press.max / p.period.median);
    return 0;
}
