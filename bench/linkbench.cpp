// vorlane-linkbench: figures of the link's upkeep, measured on the real program (the
// VorlaneRemoteControl executable, run from a scratch directory of its own) against the simulated
// box (vorlane-boxsim --pace, replies at 9600 baud). It prints a table; nothing in it passes or
// fails, and it is not a ctest test.
//
//   reconnect   time from the device coming back to the program's first valid status (the first
//               good status reply after a loss logs "Ligacao de volta"): the
//               adapter unplugged and plugged in again (the pty behind its link path), the
//               network server restarting its listener, and a dropped TCP connection (there the
//               device is back at once, so the time runs from the drop). Each round keeps the
//               device away for a random 0.5 to 3 s, so the return falls on every phase of the
//               2 s retry timer.
//   cpu         CPU share of the program while the box is unreachable: the serial port gone,
//               and the network server gone (connection refused).
//   period      monitoring pass period over TCP on the loopback against the same over a pty:
//               time between the "K0" commands as the simulator receives them.
//
// The program's own log reaches the bench through its standard output, which it flushes after
// every line; each line is stamped when it is read.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

#include "benchstats.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

const QByteArray BackLine("CVorlaneRemoteControl - Ligacao de volta [");
const QByteArray LostLine("CVorlaneRemoteControl - Ligacao perdida [");
const QByteArray ValidPass("ANTENA [0] = > ");

void progress(const char *format, const QString &what)
{
    std::fprintf(stderr, format, qPrintable(what));
    std::fputc('\n', stderr);
}

// The real program in a scratch directory of its own (it keeps its INI and log beside itself).
class Program
{
public:
    bool start(const QString &portName)
    {
        const QString source = QStringLiteral(VORLANE_APP_PATH);
        m_path = m_dir.filePath(QStringLiteral("VorlaneRemoteControl"));
        if (!m_dir.isValid() || !QFile::copy(source, m_path)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            return false;
        }
        QSettings ini(m_dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("comPortName"), portName);
        // The switch box answers as relay box 0: no profile switch.
        ini.setValue(QStringLiteral("relayBoxId"), 0);
        ini.sync();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() { readLines(); });
        m_clock.start();
        m_process.start(m_path, QStringList());
        return m_process.waitForStarted(10000);
    }

    ~Program() { stopProcess(m_process); }

    qint64 pid() const { return m_process.processId(); }
    // Milliseconds since start on the bench's monotonic clock.
    double nowMs() const { return m_clock.nsecsElapsed() / 1e6; }

    // Runs the event loop until a line containing `text` is read after `afterMs`; its time, or
    // -1 when none came within timeoutMs.
    double waitForLine(const QByteArray &text, double afterMs, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            for (const Line &line : m_lines) {
                if (line.ms >= afterMs && line.text.contains(text))
                    return line.ms;
            }
            if (waited.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(20);
            readLines();
        }
    }

    // Keeps reading (so the pipe never fills) for this long.
    void run(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            m_process.waitForReadyRead(int(qMax<qint64>(1, ms - waited.elapsed())));
            readLines();
        }
    }

    // The program's user and system time so far, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    struct Line
    {
        double ms;
        QByteArray text;
    };

    void readLines()
    {
        while (m_process.canReadLine()) {
            const QByteArray text = m_process.readLine();
            // Only the lines the bench looks for are kept.
            if (text.contains(BackLine) || text.contains(LostLine) || text.contains(ValidPass))
                m_lines.append({nowMs(), text});
        }
        // Old valid-pass lines are of no further use.
        if (m_lines.size() > 4000)
            m_lines.erase(m_lines.begin(), m_lines.begin() + 2000);
    }

    QTemporaryDir m_dir;
    QString m_path;
    QProcess m_process;
    QElapsedTimer m_clock;
    QList<Line> m_lines;
};

struct Row
{
    QString what;
    QString unit;
    Summary summary;
    QString note;
};

QList<Row> g_rows;

void addRow(const QString &what, const QString &unit, const Summary &s, const QString &note = QString())
{
    g_rows.append({what, unit, s, note});
}

// The paced switch box behind a link path, and a TCP listener on a free port when asked for.
QStringList switchBoxArguments(const QString &link, bool tcp)
{
    QStringList args{"--model", "sw408k", "--pace", "--link", link};
    if (tcp)
        args << "--tcp"
             << "0";
    return args;
}

// Rounds of "device away, device back" on one link; the samples in milliseconds.
std::vector<double> reconnectRounds(const QString &title, bool tcp, const QString &away, int rounds)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim(switchBoxArguments(link, tcp));
    std::vector<double> samples;
    if (!sim.start()) {
        progress("simulator: %s", sim.errorString());
        return samples;
    }
    Program program;
    if (!program.start(tcp ? sim.networkName() : link))
        return samples;
    if (program.waitForLine(ValidPass, 0, 30000) < 0) {
        progress("%s: the program never polled", title);
        return samples;
    }
    QRandomGenerator random(20261218);
    for (int round = 0; round < rounds; ++round) {
        // Steady polling first, then away for 0.5 to 3 s.
        program.run(1000);
        const int awayMs = 500 + int(random.bounded(2500));
        const double before = program.nowMs();
        QString control = away;
        if (away == QLatin1String("unplug"))
            control = QStringLiteral("unplug:%1").arg(awayMs);
        if (!sim.sendControl(control)) {
            progress("simulator refused: %s", sim.lastReply());
            return samples;
        }
        // The device is back when the simulator has answered plus the time away (a drop: at once).
        const double back = program.nowMs() + (away == QLatin1String("unplug") ? awayMs : 0);
        if (program.waitForLine(LostLine, before, 15000) < 0) {
            progress("%s: the loss was never logged", title);
            return samples;
        }
        const double valid = program.waitForLine(BackLine, before, 30000);
        if (valid < 0) {
            progress("%s: the link never came back", title);
            return samples;
        }
        samples.push_back(valid - back);
        std::fprintf(stderr, "  %s round %d: away %d ms, first valid status %.0f ms after the return\n",
                     qPrintable(title), round + 1, away == QLatin1String("unplug") ? awayMs : 0, valid - back);
    }
    return samples;
}

void measureReconnect(int rounds)
{
    struct Case
    {
        const char *title;
        bool tcp;
        const char *away;
    };
    const Case cases[] = {
        {"serial adapter unplugged and plugged in again (pty behind its link path)", false, "unplug"},
        {"network server restarts its listener", true, "unplug"},
        {"network connection dropped", true, "drop"},
    };
    for (const Case &c : cases) {
        progress("reconnect: %s", QString::fromLatin1(c.title));
        const std::vector<double> samples =
            reconnectRounds(QString::fromLatin1(c.title), c.tcp, QString::fromLatin1(c.away), rounds);
        addRow(QStringLiteral("device back -> first valid status: %1").arg(QString::fromLatin1(c.title)),
               QStringLiteral("ms"), summarize(samples));
    }
}

void measureCpu(int seconds)
{
    for (bool tcp : {false, true}) {
        const QString title =
            tcp ? QStringLiteral("network server gone (connection refused)") : QStringLiteral("serial port gone");
        progress("cpu: %s", title);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("box"));
        BoxSimProcess sim(switchBoxArguments(link, tcp));
        if (!sim.start())
            return;
        Program program;
        if (!program.start(tcp ? sim.networkName() : link) || program.waitForLine(ValidPass, 0, 30000) < 0)
            return;
        program.run(1000);
        const double before = program.nowMs();
        if (!sim.sendControl(QStringLiteral("unplug:%1").arg((seconds + 30) * 1000)) ||
            program.waitForLine(LostLine, before, 15000) < 0)
            return;
        program.run(500);
        const double cpu0 = program.cpuSeconds();
        const double wall0 = program.nowMs();
        program.run(seconds * 1000);
        const double cpu = program.cpuSeconds() - cpu0;
        const double wall = (program.nowMs() - wall0) / 1000.0;
        Summary s;
        s.count = 1;
        s.median = s.min = s.max = s.mean = s.p95 = 100.0 * cpu / wall;
        addRow(QStringLiteral("CPU while the box is unreachable: %1").arg(title), QStringLiteral("% of a core"), s,
               QStringLiteral("%1 s CPU in %2 s").arg(cpu, 0, 'f', 3).arg(wall, 0, 'f', 1));
    }
}

Summary passPeriod(bool tcp, int passes)
{
    QStringList args{"--model", "sw408k", "--pace"};
    if (tcp)
        args << "--tcp"
             << "0";
    BoxSimProcess sim(args);
    if (!sim.start())
        return Summary();
    Program program;
    if (!program.start(tcp ? sim.networkName() : sim.portName()) || program.waitForLine(ValidPass, 0, 30000) < 0)
        return Summary();
    program.run(2000);
    sim.clearReceived();
    QElapsedTimer clock;
    clock.start();
    while (sim.received().count("K0\r\n") < passes + 1 && clock.elapsed() < passes * 1000)
        program.run(500);
    std::vector<double> times;
    for (const BoxSimProcess::Chunk &chunk : sim.receivedChunks()) {
        if (chunk.bytes.contains("K0"))
            times.push_back(double(chunk.ms));
    }
    std::vector<double> periods;
    for (size_t i = 1; i < times.size() && periods.size() < size_t(passes); ++i)
        periods.push_back(times[i] - times[i - 1]);
    return summarize(periods);
}

void measurePeriod(int passes)
{
    progress("period: %s", QStringLiteral("over a pty"));
    const Summary pty = passPeriod(false, passes);
    progress("period: %s", QStringLiteral("over TCP on the loopback"));
    const Summary tcp = passPeriod(true, passes);
    addRow(QStringLiteral("monitoring pass period over a pty"), QStringLiteral("ms"), pty);
    addRow(QStringLiteral("monitoring pass period over TCP (loopback)"), QStringLiteral("ms"), tcp,
           pty.mean > 0 ? QStringLiteral("%1 x the pty's mean (%2 x its median); 1 ms stamps, so the mean is the "
                                         "finer figure")
                              .arg(tcp.mean / pty.mean, 0, 'f', 3)
                              .arg(tcp.median / pty.median, 0, 'f', 3)
                        : QString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Figures of the link's upkeep on the real program."));
    parser.addHelpOption();
    const QCommandLineOption phasesOption(QStringLiteral("phases"),
                                          QStringLiteral("Comma-separated: reconnect, cpu, period (default: all)."),
                                          QStringLiteral("list"), QStringLiteral("reconnect,cpu,period"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per reconnect case."),
                                          QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu-seconds"),
                                       QStringLiteral("How long the box stays unreachable per CPU case."),
                                       QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption passesOption(QStringLiteral("passes"), QStringLiteral("Passes per period case."),
                                          QStringLiteral("n"), QStringLiteral("100"));
    parser.addOptions({phasesOption, roundsOption, cpuOption, passesOption});
    parser.process(app);

    const QStringList phases = parser.value(phasesOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &phase : phases) {
        if (!QStringList({"reconnect", "cpu", "period"}).contains(phase)) {
            std::fprintf(stderr, "unknown phase '%s'\n", qPrintable(phase));
            return 2;
        }
    }
    if (phases.contains(QStringLiteral("reconnect")))
        measureReconnect(qMax(1, parser.value(roundsOption).toInt()));
    if (phases.contains(QStringLiteral("cpu")))
        measureCpu(qMax(1, parser.value(cpuOption).toInt()));
    if (phases.contains(QStringLiteral("period")))
        measurePeriod(qMax(2, parser.value(passesOption).toInt()));

    std::printf("%-100s %-12s %4s %10s %10s %10s %10s  %s\n", "measurement", "unit", "n", "median", "mean", "p95",
                "worst", "");
    for (const Row &row : g_rows) {
        std::printf("%-100s %-12s %4d %10.3f %10.3f %10.3f %10.3f  %s\n", qPrintable(row.what), qPrintable(row.unit),
                    row.summary.count, row.summary.median, row.summary.mean, row.summary.p95, row.summary.max,
                    qPrintable(row.note));
    }
    std::printf("platform: %s\n", qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"))));
    return 0;
}
