// vorlane-bandfollowbench: band following's figures on the real program (the VorlaneRemoteControl
// executable, run from a scratch directory with its own INI file) against Debian's rigctld with its dummy
// rig and the simulated switch box behind the bench's pty relay. It prints a table; nothing in it passes
// or fails, and it is not a ctest test.
//
//   latency  time from the rig's frequency change to the first byte of the switch command at the box:
//            the bench sets the frequency on a connection of its own to rigctld ("F <hz>", the moment
//            its "RPRT 0" is read is when `rigctl F` returns) and the relay stamps the "K" of the
//            command on the same monotonic clock. The rig goes 40m, 20m, 40m, ... (antennas 2 and 3),
//            each change at a random moment, so that it falls on every phase of the program's polling
//            of the rig (250 ms) and of the box (passes of about 100 ms).
//   race     the promise that nothing switches while a radio transmits, under ordinary timing: the rig
//            changes band and, 0-450 ms later, the box's SEND (the simulator's "set send 1") or the rig's
//            PTT ("T 1") goes on for a second; and, with a switch held under transmit, transmit goes
//            off and on again 0-500 ms later. The program reads the rig through a tap that stamps every
//            PTT answer on its way to the program, and the relay stamps every status on its way back:
//            an antenna command whose first byte came while the last status or the last PTT answer
//            the program had been handed said transmitting counts as one under transmit. The due
//            switches made are counted too, so that a follower that never switches cannot pass.
//   cpu      the program's CPU share (user + system time from /proc/PID/stat over wall time) with
//            following on and three rigs polled, against the same program without a [BandFollow]
//            group; rounds alternate between the two.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "benchstats.h"
#include "device/protocol/cdevicestatus.h"
#include "device/protocol/creplycodec.h"
#include "ptyrelay.h"
#include "tcptap.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

void progress(const QString &text)
{
    std::fprintf(stderr, "[bandfollowbench] %s\n", qPrintable(text));
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// rigctld's dummy rig on a free local port.
class Rig
{
public:
    ~Rig()
    {
        m_control.abort();
        stopProcess(m_process, 5000);
    }

    bool start()
    {
        m_port = freePort();
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("rigctld"),
                        {"-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", QString::number(m_port)});
        if (!m_process.waitForStarted(10000))
            return false;
        for (int tries = 0; tries < 200; ++tries) {
            m_control.connectToHost(QHostAddress::LocalHost, m_port);
            if (m_control.waitForConnected(1000))
                return true;
            m_control.abort();
            QThread::msleep(50);
        }
        return false;
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    quint16 port() const { return m_port; }

    // Sets the frequency; the bench's clock when rigctld confirmed it, or -1.
    int64_t setFrequency(qint64 hz) { return command("F " + QByteArray::number(hz)); }
    int64_t setPtt(bool on) { return command(on ? "T 1" : "T 0"); }

    int64_t command(const QByteArray &line)
    {
        m_control.write(line + "\n");
        m_control.flush();
        QByteArray reply;
        QElapsedTimer waited;
        waited.start();
        while (!reply.contains('\n') && waited.elapsed() < 5000) {
            if (m_control.waitForReadyRead(100))
                reply += m_control.readAll();
        }
        return reply.startsWith("RPRT 0") ? nowNs() : -1;
    }

private:
    QProcess m_process;
    QTcpSocket m_control;
    quint16 m_port = 0;
};

// The real program in a scratch directory of its own, offscreen unless DISPLAY names an X server.
class Program
{
public:
    ~Program() { stopProcess(m_process, 10000); }

    bool start(const QString &portName, const QByteArray &bandFollow)
    {
        m_path = m_dir.filePath(QStringLiteral("VorlaneRemoteControl"));
        if (!m_dir.isValid() || !QFile::copy(s_executable, m_path))
            return false;
        QFile ini(m_dir.filePath(QStringLiteral("VorlaneRemoteControl.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[General]\ncomPortName=" + portName.toUtf8() + "\nrelayBoxId=0\n" + bandFollow);
        ini.close();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(m_path, QStringList());
        return m_process.waitForStarted(10000);
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The executable measured: the one built beside the bench, or --program's.
    static QString s_executable;

    // The program's user and system time so far, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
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
    QTemporaryDir m_dir;
    QString m_path;
    QProcess m_process;
};

QString Program::s_executable = QStringLiteral(VORLANE_APP_PATH);

// Waits until the relay has seen a command with this code after `afterNs`; its stamp, or -1.
int64_t waitForCommand(const PtyRelay &relay, char code, int64_t afterNs, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        for (const PtyRelay::Command &c : relay.commands()) {
            if (c.code == code && c.ns >= afterNs)
                return c.ns;
        }
        QThread::msleep(1);
    }
    return -1;
}

struct Row
{
    QString what;
    QString unit;
    Summary s;
    QString note;
};

// What the race trials saw: antenna commands written while the program's last box status or PTT
// answer said transmitting, and the due switches made.
struct RaceCount
{
    int trials = 0;
    int made = 0;
    int underSend = 0;
    int underPtt = 0;
    int commands = 0;
};

void countUnderTransmit(const std::vector<PtyRelay::Command> &commands, const std::vector<PtyRelay::Status> &statuses,
                        const std::vector<TcpTap::Reading> &readings, int64_t fromNs, int64_t toNs, RaceCount *count)
{
    for (const PtyRelay::Command &c : commands) {
        if (c.code < '1' || c.code > '6' || c.ns < fromNs || c.ns > toNs)
            continue;
        ++count->commands;
        // The newest of each the program had been handed before the command's first byte.
        const PtyRelay::Status *status = nullptr;
        for (const PtyRelay::Status &s : statuses) {
            if (s.ns < c.ns)
                status = &s;
        }
        const TcpTap::Reading *reading = nullptr;
        for (const TcpTap::Reading &r : readings) {
            if (r.ns < c.ns)
                reading = &r;
        }
        CDeviceStatus decoded;
        if (status)
            CReplyCodec::decodeSwitchStatus(decoded, status->byte1, status->byte2);
        if (status && decoded.send)
            ++count->underSend;
        else if (reading && reading->on)
            ++count->underPtt;
    }
}

QByteArray bandFollowGroup(const QStringList &rigs)
{
    QByteArray text = "[BandFollow]\nenabled=true\n";
    for (int r = 0; r < rigs.size(); ++r)
        text += "rig" + QByteArray::number(r + 1) + "=" + rigs.at(r).toUtf8() + "\n";
    return text + "radio1_40m=2\nradio1_20m=3\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Band following's figures on the real program and rigctld."));
    parser.addHelpOption();
    QCommandLineOption changesOption(QStringLiteral("changes"), QStringLiteral("Frequency changes timed (default 60)."),
                                     QStringLiteral("n"), QStringLiteral("60"));
    QCommandLineOption cpuSecondsOption(QStringLiteral("cpu-seconds"),
                                        QStringLiteral("Length of one CPU round (default 30)."), QStringLiteral("s"),
                                        QStringLiteral("30"));
    QCommandLineOption cpuRoundsOption(QStringLiteral("cpu-rounds"),
                                       QStringLiteral("CPU rounds with and without following (default 3)."),
                                       QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineOption raceOption(QStringLiteral("race-trials"),
                                  QStringLiteral("Band changes with transmit 0-450 ms later (default 200; 0: none)."),
                                  QStringLiteral("n"), QStringLiteral("200"));
    QCommandLineOption rekeyOption(QStringLiteral("rekey-trials"),
                                   QStringLiteral("Transmit off and on again 0-500 ms later while a switch is held "
                                                  "(default 100; 0: none)."),
                                   QStringLiteral("n"), QStringLiteral("100"));
    QCommandLineOption programOption(
        QStringLiteral("program"), QStringLiteral("The executable to measure (default: the one built with the bench)."),
        QStringLiteral("path"), QStringLiteral(VORLANE_APP_PATH));
    parser.addOptions({changesOption, cpuSecondsOption, cpuRoundsOption, raceOption, rekeyOption, programOption});
    parser.process(app);
    Program::s_executable = parser.value(programOption);
    const int raceTrials = qMax(0, parser.value(raceOption).toInt());
    const int rekeyTrials = qMax(0, parser.value(rekeyOption).toInt());
    const int changes = qMax(0, parser.value(changesOption).toInt());
    const int cpuSeconds = qMax(1, parser.value(cpuSecondsOption).toInt());
    const int cpuRounds = qMax(0, parser.value(cpuRoundsOption).toInt());

    Rig rigs[3];
    QStringList addresses;
    for (Rig &rig : rigs) {
        if (!rig.start()) {
            std::fprintf(stderr, "rigctld did not come up (libhamlib-utils installed?)\n");
            return 1;
        }
        addresses << rig.address();
    }
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "1", "--radio", "1", "--pace"});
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

    QList<Row> rows;

    // Latency. The dummy rig starts on 145 MHz (2m, no antenna): the first change goes to 40m.
    if (changes > 0) {
        Program program;
        if (!program.start(relay.portName(), bandFollowGroup(addresses))) {
            std::fprintf(stderr, "cannot start the program\n");
            return 1;
        }
        progress(QStringLiteral("program started; letting it settle"));
        QThread::msleep(4000);
        std::vector<double> samples;
        int missed = 0;
        for (int i = 0; i < changes && program.isRunning(); ++i) {
            const bool forty = i % 2 == 0;
            relay.clearCommands();
            QThread::msleep(400 + QRandomGenerator::global()->bounded(400));
            const int64_t changed = rigs[0].setFrequency(forty ? 7074000 : 14074000);
            const int64_t sent = changed < 0 ? -1 : waitForCommand(relay, forty ? '2' : '3', 0, 5000);
            if (sent < 0) {
                ++missed;
                continue;
            }
            samples.push_back(double(sent - changed) / 1e6);
            if ((i + 1) % 10 == 0)
                progress(QStringLiteral("%1 of %2 changes").arg(i + 1).arg(changes));
        }
        rows.append({QStringLiteral("rig's frequency set -> first byte of the switch at the box"), QStringLiteral("ms"),
                     summarize(samples),
                     missed ? QStringLiteral("%1 changes without a switch within 5 s").arg(missed) : QString()});
    }

    // Races with transmit. Rig 1 through the tap; transmit by the box's SEND and by the rig's PTT in turn.
    RaceCount races[2];
    if (raceTrials + rekeyTrials > 0) {
        TcpTap tap;
        if (!tap.start(rigs[0].port(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // From 2m (no antenna) and antenna 1, so that the first trial's change is due.
        rigs[0].setFrequency(145000000);
        sim.sendControl(QStringLiteral("set antenna 1"));
        Program program;
        if (!program.start(relay.portName(), bandFollowGroup({tap.address()}))) {
            std::fprintf(stderr, "cannot start the program\n");
            return 1;
        }
        progress(QStringLiteral("race: program started; letting it settle"));
        QThread::msleep(4000);
        const int64_t fromNs = nowNs();
        QRandomGenerator *random = QRandomGenerator::global();
        auto transmit = [&](bool bySend, bool on) {
            if (bySend)
                sim.sendControl(on ? QStringLiteral("set send 1") : QStringLiteral("set send 0"));
            else
                rigs[0].setPtt(on);
        };
        int trial = 0;
        for (int kind = 0; kind < 2; ++kind) {
            const int trials = kind == 0 ? raceTrials : rekeyTrials;
            for (int i = 0; i < trials && program.isRunning(); ++i, ++trial) {
                const bool forty = trial % 2 == 0;
                const bool bySend = (i / 2) % 2 == 0;
                QThread::msleep(300 + random->bounded(300));
                if (kind == 0) {
                    // Band change, then transmit 0-450 ms later for a second.
                    rigs[0].setFrequency(forty ? 7074000 : 14074000);
                    const int64_t changed = nowNs();
                    QThread::msleep(random->bounded(451));
                    transmit(bySend, true);
                    QThread::msleep(1000);
                    transmit(bySend, false);
                    races[0].made += waitForCommand(relay, forty ? '2' : '3', changed, 3000) >= 0;
                } else {
                    // Band change under transmit (held), off, on again 0-500 ms later for a second.
                    transmit(bySend, true);
                    QThread::msleep(300);
                    rigs[0].setFrequency(forty ? 7074000 : 14074000);
                    const int64_t changed = nowNs();
                    QThread::msleep(500);
                    transmit(bySend, false);
                    QThread::msleep(random->bounded(501));
                    transmit(bySend, true);
                    QThread::msleep(1000);
                    transmit(bySend, false);
                    races[1].made += waitForCommand(relay, forty ? '2' : '3', changed, 3000) >= 0;
                }
                ++races[kind].trials;
                if ((i + 1) % 25 == 0)
                    progress(QStringLiteral("%1 %2 of %3 trials")
                                 .arg(kind == 0 ? QStringLiteral("race") : QStringLiteral("re-keying"))
                                 .arg(i + 1)
                                 .arg(trials));
            }
            // Both kinds counted over their own stretch of the run.
            const int64_t toNs = nowNs();
            countUnderTransmit(relay.commands(), relay.statuses(), tap.pttReadings(), kind == 0 ? fromNs : 0, toNs,
                               &races[kind]);
            relay.clearCommands();
        }
    }

    // CPU with and without following, rounds alternating.
    std::vector<double> with, without;
    for (int round = 0; round < cpuRounds; ++round) {
        for (int following = 1; following >= 0; --following) {
            Program program;
            if (!program.start(relay.portName(), following ? bandFollowGroup(addresses) : QByteArray())) {
                std::fprintf(stderr, "cannot start the program\n");
                return 1;
            }
            QThread::msleep(4000); // past the start-up
            QElapsedTimer wall;
            wall.start();
            const double before = program.cpuSeconds();
            QThread::msleep(ulong(cpuSeconds) * 1000);
            const double used = program.cpuSeconds() - before;
            const double share = 100.0 * used / (wall.nsecsElapsed() / 1e9);
            (following ? with : without).push_back(share);
            progress(QStringLiteral("CPU round %1, following %2: %3 % of a core")
                         .arg(round + 1)
                         .arg(following ? "on" : "off")
                         .arg(share, 0, 'f', 3));
        }
    }
    if (cpuRounds > 0) {
        std::vector<double> extra;
        for (size_t i = 0; i < with.size() && i < without.size(); ++i)
            extra.push_back(with[i] - without[i]);
        const QString per = QStringLiteral("%1 s rounds").arg(cpuSeconds);
        rows.append({QStringLiteral("CPU, following on, three rigs polled"), QStringLiteral("% of a core"),
                     summarize(with), per});
        rows.append(
            {QStringLiteral("CPU, no [BandFollow] group"), QStringLiteral("% of a core"), summarize(without), per});
        rows.append(
            {QStringLiteral("extra CPU of following (on - off, per round pair)"), QStringLiteral("% of a core"),
             summarize(extra),
             QStringLiteral("one clock tick is %1 %").arg(100.0 / sysconf(_SC_CLK_TCK) / cpuSeconds, 0, 'f', 3)});
    }

    std::printf("%-62s %-12s %4s %9s %9s %9s %9s %9s  %s\n", "measurement", "unit", "n", "min", "median", "mean", "p95",
                "max", "note");
    for (const Row &row : rows)
        std::printf("%-62s %-12s %4d %9.3f %9.3f %9.3f %9.3f %9.3f  %s\n", qPrintable(row.what), qPrintable(row.unit),
                    row.s.count, row.s.min, row.s.median, row.s.mean, row.s.p95, row.s.max, qPrintable(row.note));
    for (int kind = 0; kind < 2; ++kind) {
        const RaceCount &r = races[kind];
        if (r.trials == 0)
            continue;
        std::printf("%s: %d trials; antenna commands written %d, of them under transmit %d (last status SEND %d, "
                    "last PTT answer on %d); due switches made %d of %d\n",
                    kind == 0 ? "race, band change then SEND/PTT 0-450 ms later for 1 s"
                              : "re-keying 0-500 ms after unkeying, switch held",
                    r.trials, r.commands, r.underSend + r.underPtt, r.underSend, r.underPtt, r.made, r.trials);
    }
    std::printf("platform: %s\n", qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"))));
    return 0;
}
