// vorlane-pingbench: how long the window cannot serve an event while the operator works it. A
// second X client sends the window a _NET_WM_PING every millisecond and times each reply: Qt
// answers pings from the GUI thread, so a long round trip is a GUI thread that was busy (a wait
// that does not serve events, a slow paint, a dialog being built). It starts the real
// VorlaneRemoteControl on the X display in $DISPLAY (Xvfb) against the simulated switch box, and a
// Qt Widgets hello-world (vorlane-idealwindow --poll 100: raster drawing and polling the box like
// the program) the same way, and gives both the same input through XTest, a number of rounds per
// action at random moments, in blocks that alternate between the two programs:
//   split     F12 arms the split, F3 then sends it (the box wants 230 ms before the next command)
//   antenna   F2 / F4 (30 ms after the relay switch)
//   radio     F7 / F8 (10 ms)
//   resize    the top-level window resized by the client, to and fro
//   dialog    Ctrl+F5 opens the settings dialog, closed again through its close button's message
//   idle      nothing: the steady polling
// For each it prints the longest round trip of a ping sent during the round (one still unanswered
// at the round's end counts until then), the worst and the median round of each program and their
// ratio. It never fails on speed. With --sharing-port the real program shares the box on that
// loopback port, so that its window can be measured while clients work the server.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "benchstats.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

constexpr int64_t Millisecond = 1000000;

void progress(const char *text)
{
    std::fprintf(stderr, "[pingbench] %s\n", text);
}

// A window that answers pings: Qt's top-level windows say so in WM_PROTOCOLS (its helper windows,
// which may be mapped for a moment, do not).
bool answersPings(Display *display, Window window)
{
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const bool found = std::find(protocols, protocols + count, ping) != protocols + count;
    XFree(protocols);
    return found;
}

// Waits up to timeoutMs for a new top-level window to be mapped; 0 when none was.
Window waitForMap(Display *display, int timeoutMs)
{
    const int64_t deadline = nowNs() + int64_t(timeoutMs) * Millisecond;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (nowNs() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && answersPings(display, event.xmap.window))
                return event.xmap.window;
        }
        poll(&fd, 1, 5);
    }
    return 0;
}

// The second client: its own connection and thread, a ping every millisecond, every reply timed.
class Pinger
{
public:
    bool start(Window target)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        m_target = target;
        m_root = DefaultRootWindow(m_display);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
        // Qt sends its answer to the root window; which of these masks it names differs between
        // versions, so all of them are selected.
        XSelectInput(m_display, m_root, SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
        XSync(m_display, False);
        m_running = true;
        m_thread = std::thread([this]() { run(); });
        return true;
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

    // The longest round trip of the pings sent in [fromNs, toNs]; one not answered by toNs
    // counts until toNs. -1 when none was sent.
    double worstMs(int64_t fromNs, int64_t toNs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int64_t worst = -1;
        for (auto it = m_sent.lower_bound(0); it != m_sent.end(); ++it) {
            const Ping &ping = it->second;
            if (ping.sentNs < fromNs || ping.sentNs > toNs)
                continue;
            const int64_t answered = ping.answeredNs < 0 || ping.answeredNs > toNs ? toNs : ping.answeredNs;
            worst = std::max(worst, answered - ping.sentNs);
        }
        return worst < 0 ? -1.0 : double(worst) / 1e6;
    }

    // Pings older than this are not needed any more.
    void forgetBefore(int64_t ns)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if (it->second.sentNs < ns)
                it = m_sent.erase(it);
            else
                ++it;
        }
    }

private:
    struct Ping
    {
        int64_t sentNs = 0;
        int64_t answeredNs = -1;
    };

    void run()
    {
        long sequence = 1;
        int64_t next = nowNs();
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        while (m_running) {
            int64_t now = nowNs();
            if (now >= next) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = m_target;
                event.xclient.message_type = m_protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(m_ping);
                event.xclient.data.l[1] = sequence;
                event.xclient.data.l[2] = long(m_target);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sent[sequence].sentNs = nowNs();
                }
                XSendEvent(m_display, m_target, False, NoEventMask, &event);
                XFlush(m_display);
                ++sequence;
                next += Millisecond;
                if (next < now)
                    next = now + Millisecond;
            }
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != m_protocols ||
                    Atom(event.xclient.data.l[0]) != m_ping || Window(event.xclient.data.l[2]) != m_target)
                    continue;
                const int64_t answered = nowNs();
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_sent.find(event.xclient.data.l[1]);
                if (it != m_sent.end() && it->second.answeredNs < 0)
                    it->second.answeredNs = answered;
            }
            now = nowNs();
            const int64_t left = next - now;
            if (left > 0) {
                const timespec timeout{0, long(left)};
                ppoll(&fd, 1, &timeout, nullptr);
            }
        }
    }

    Display *m_display = nullptr;
    Window m_target = 0;
    Window m_root = 0;
    Atom m_protocols = 0;
    Atom m_ping = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::map<long, Ping> m_sent;
};

struct Subject
{
    QString name;
    QString program;
    bool real = false;
    int sharingPort = 0; // the real program shares the box on this loopback port when not 0
    QTemporaryDir dir;
    QProcess process;
    Window window = 0;

    bool start(Display *display, const QString &device)
    {
        QStringList arguments;
        QString executable = program;
        if (real) {
            // The real program reads its INI beside its executable: give it a directory of its own.
            executable = dir.filePath(QStringLiteral("VorlaneRemoteControl"));
            QFile::remove(executable);
            QFile::copy(program, executable);
            QSettings ini(dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("comPortName"), device);
            ini.setValue(QStringLiteral("relayBoxId"), 0);
            if (sharingPort > 0) {
                ini.setValue(QStringLiteral("Sharing/enabled"), true);
                ini.setValue(QStringLiteral("Sharing/address"), QStringLiteral("127.0.0.1"));
                ini.setValue(QStringLiteral("Sharing/port"), sharingPort);
                ini.setValue(QStringLiteral("Sharing/token"), QStringLiteral("0123456789abcdef0123456789abcdef"));
            }
            ini.sync();
            QFile::setPermissions(ini.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } else {
            arguments << QStringLiteral("--poll") << QStringLiteral("100") << device;
        }
        process.setProgram(executable);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, True);
        process.start();
        window = waitForMap(display, 15000);
        return window != 0;
    }

    void stop() { stopProcess(process); }
};

void key(Display *display, KeySym symbol, KeySym modifier = NoSymbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    const KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    if (mod)
        XTestFakeKeyEvent(display, mod, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (mod)
        XTestFakeKeyEvent(display, mod, False, CurrentTime);
    XSync(display, False);
}

void closeWindow(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

const QStringList Actions{QStringLiteral("split"),  QStringLiteral("antenna"), QStringLiteral("radio"),
                          QStringLiteral("resize"), QStringLiteral("dialog"),  QStringLiteral("idle")};

// One round of an action; [from, to] is the time its pings count for.
void act(Display *display, Subject &subject, const QString &action, int round, int64_t *from, int64_t *to)
{
    XSetInputFocus(display, subject.window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    if (action == QLatin1String("split")) {
        key(display, XK_F12);
        QThread::msleep(150);
        *from = nowNs();
        key(display, XK_F3);
        QThread::msleep(600);
    } else if (action == QLatin1String("antenna")) {
        *from = nowNs();
        key(display, round % 2 ? XK_F4 : XK_F2);
        QThread::msleep(400);
    } else if (action == QLatin1String("radio")) {
        *from = nowNs();
        key(display, round % 2 ? XK_F8 : XK_F7);
        QThread::msleep(400);
    } else if (action == QLatin1String("resize")) {
        *from = nowNs();
        if (round % 2)
            XResizeWindow(display, subject.window, 578, 150);
        else
            XResizeWindow(display, subject.window, 900, 260);
        XSync(display, False);
        QThread::msleep(400);
    } else if (action == QLatin1String("dialog")) {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, True);
        *from = nowNs();
        key(display, XK_F5, XK_Control_L);
        const Window dialog = waitForMap(display, 2000);
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        QThread::msleep(300);
        if (dialog)
            closeWindow(display, dialog);
        QThread::msleep(400);
    } else {
        *from = nowNs();
        QThread::msleep(400);
    }
    *to = nowNs();
}

struct Figures
{
    Summary stall;
    std::vector<double> worst;
    // Rounds after which the box had received a command other than a status poll.
    int reachedBox = 0;
};

bool commandArrived(const QByteArray &received)
{
    for (QByteArray line : received.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && line != "K0")
            return true;
    }
    return false;
}

// One block: `rounds` rounds of each action, numbered from `firstRound`, added to `figures`.
void measure(Display *display, Subject &subject, BoxSimProcess &sim, int firstRound, int rounds, quint32 seed,
             const QStringList &actions, bool eachRound, std::map<QString, Figures> &figures)
{
    const QString simPort = sim.portName();
    if (!subject.start(display, simPort)) {
        progress("no window was mapped");
        return;
    }
    // Let the program sweep the box and settle.
    QThread::sleep(3);
    Pinger pinger;
    if (!pinger.start(subject.window)) {
        progress("no second connection to the display");
        subject.stop();
        return;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(100, 400);
    for (const QString &action : actions) {
        Figures &f = figures[action];
        for (int round = firstRound; round < firstRound + rounds; ++round) {
            QThread::msleep(ulong(pause(random)));
            sim.clearReceived();
            int64_t from = 0;
            int64_t to = 0;
            act(display, subject, action, round, &from, &to);
            const double ms = pinger.worstMs(from, to);
            if (ms >= 0)
                f.worst.push_back(ms);
            if (eachRound)
                std::fprintf(stderr, "%s %s round %d: %.2f ms\n", qPrintable(subject.name), qPrintable(action), round,
                             ms);
            pinger.forgetBefore(to);
            f.reachedBox += commandArrived(sim.received()) ? 1 : 0;
        }
        f.stall = summarize(f.worst);
    }
    pinger.stop();
    subject.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The longest time the window cannot answer a ping while the "
                                                    "operator works it, beside a Qt hello-world."));
    parser.addHelpOption();
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("VorlaneRemoteControl executable."),
                                       QStringLiteral("path"));
    const QCommandLineOption idealOption(QStringLiteral("ideal"), QStringLiteral("vorlane-idealwindow executable."),
                                         QStringLiteral("path"));
    const QCommandLineOption simOption(QStringLiteral("sim"), QStringLiteral("vorlane-boxsim executable."),
                                       QStringLiteral("path"), BoxSimProcess::simulatorPath());
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per action."),
                                          QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption actionsOption(QStringLiteral("actions"),
                                           QStringLiteral("Comma-separated actions (%1).").arg(Actions.join(',')),
                                           QStringLiteral("list"), Actions.join(','));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the round times."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    // Which round was the worst: the first of an action may pay for what the later ones reuse.
    const QCommandLineOption eachOption(QStringLiteral("each"), QStringLiteral("Print every round's longest stall."));
    // The real program with sharing on, for clients run beside the bench (bench/sharing.py hammer PORT).
    const QCommandLineOption sharingOption(QStringLiteral("sharing-port"),
                                           QStringLiteral("Sharing on in the real program, on this loopback port."),
                                           QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption blocksOption(QStringLiteral("blocks"),
                                          QStringLiteral("Blocks the rounds are split into, the programs in turn."),
                                          QStringLiteral("n"), QStringLiteral("2"));
    parser.addOptions({appOption, idealOption, simOption, roundsOption, actionsOption, seedOption, eachOption,
                       blocksOption, sharingOption});
    parser.process(app);
    if (!parser.isSet(appOption) || !parser.isSet(idealOption)) {
        std::fprintf(stderr, "--app and --ideal are needed\n");
        return 2;
    }
    const QStringList actions = parser.value(actionsOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &action : actions) {
        if (!Actions.contains(action)) {
            std::fprintf(stderr, "unknown action %s\n", qPrintable(action));
            return 2;
        }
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
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    const quint32 seed = parser.value(seedOption).toUInt();

    Subject ideal;
    ideal.name = QStringLiteral("hello-world");
    ideal.program = parser.value(idealOption);
    Subject program;
    program.name = QStringLiteral("VorlaneRemoteControl");
    program.program = parser.value(appOption);
    program.real = true;
    program.sharingPort = parser.value(sharingOption).toInt();

    const int blocks = qBound(1, parser.value(blocksOption).toInt(), rounds);
    std::map<QString, Figures> i;
    std::map<QString, Figures> p;
    for (int block = 0, first = 0; block < blocks; ++block) {
        const int n = rounds / blocks + (block < rounds % blocks ? 1 : 0);
        progress(QStringLiteral("block %1 of %2: the hello-world").arg(block + 1).arg(blocks).toUtf8().constData());
        measure(display, ideal, sim, first, n, seed + quint32(block), actions, parser.isSet(eachOption), i);
        progress(QStringLiteral("block %1 of %2: the program").arg(block + 1).arg(blocks).toUtf8().constData());
        measure(display, program, sim, first, n, seed + quint32(block), actions, parser.isSet(eachOption), p);
        first += n;
    }
    XCloseDisplay(display);

    std::printf("vorlane-pingbench, DISPLAY=%s, a _NET_WM_PING every 1 ms, %d rounds per action\n\n",
                qgetenv("DISPLAY").constData(), rounds);
    // The 90th percentile beside the worst: one round the machine held up moves the worst alone.
    std::printf(
        "| action | %s worst | p90 | median | %s worst | p90 | median | ratio of the worst | commands at the box |\n"
        "|---|---|---|---|---|---|---|---|---|\n",
        qPrintable(program.name), qPrintable(ideal.name));
    for (const QString &action : actions) {
        const Figures &a = p[action];
        const Figures &b = i[action];
        std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f x | %d of %d rounds |\n",
                    qPrintable(action), a.stall.max, a.stall.p90, a.stall.median, b.stall.max, b.stall.p90,
                    b.stall.median, b.stall.max > 0 ? a.stall.max / b.stall.max : 0.0, a.reachedBox, rounds);
    }
    return 0;
}
