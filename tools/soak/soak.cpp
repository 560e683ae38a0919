// vorlane-soak: runs the full window with the switch model against vorlane-boxsim for many
// monitoring passes and samples the resident memory of the process, so a slow leak in the
// polling path shows up as a growing figure.
//
//     vorlane-soak [--passes N] [--sample-every N] [--warmup N] [--max-growth-kib K]
//                  [--boxsim PATH] [--no-log]
//
// One pass is one status poll ("K0"). Every sample also moves the simulated box to another
// antenna and checks, at the next sample, that the panel followed and POWER is lit, so the soak
// proves the window still works and not merely that it is alive. The exit code is 0 when the
// growth after the warm-up stays within the limit and every check held, 1 otherwise.

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "app/cconsolewriter.h"
#include "app/clog.h"
#include "app/messagehandler.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

qint64 s_passes = 0;
qint64 s_failedPasses = 0;
bool s_routeToLog = true;
CConsoleWriter *s_console = nullptr;

void soakMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message == QLatin1String("Comando [K0] receber status"))
        ++s_passes;
    else if (message == QLatin1String("................. monitoring has fail"))
        ++s_failedPasses;
    // The real route (log file, then console), with the console sent to /dev/null: the
    // log's own memory and file handling are part of what is being soaked.
    if (s_routeToLog)
        routeMessage(processLog(), *s_console, message);
}

qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE)) / 1024;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct SoakOptions
{
    qint64 targetPasses;
    qint64 sampleEvery;
    qint64 warmup;
    qint64 limitKiB;
    QString simulator;
};

SoakOptions parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soaks the window's monitoring against the simulated box."));
    parser.addHelpOption();
    QCommandLineOption passesOption(QStringLiteral("passes"), QStringLiteral("Monitoring passes to run."),
                                    QStringLiteral("N"), QStringLiteral("20000"));
    QCommandLineOption sampleOption(QStringLiteral("sample-every"), QStringLiteral("Passes between samples."),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    QCommandLineOption warmupOption(QStringLiteral("warmup"), QStringLiteral("Passes before the baseline sample."),
                                    QStringLiteral("N"), QStringLiteral("500"));
    QCommandLineOption limitOption(QStringLiteral("max-growth-kib"),
                                   QStringLiteral("Largest resident growth after the warm-up that passes."),
                                   QStringLiteral("KIB"), QStringLiteral("4096"));
    QCommandLineOption simOption(QStringLiteral("boxsim"), QStringLiteral("Path of vorlane-boxsim."),
                                 QStringLiteral("PATH"), BoxSimProcess::simulatorPath());
    QCommandLineOption noLogOption(QStringLiteral("no-log"), QStringLiteral("Do not write the log file."));
    parser.addOptions({passesOption, sampleOption, warmupOption, limitOption, simOption, noLogOption});
    parser.process(app);

    s_routeToLog = !parser.isSet(noLogOption);
    return {parser.value(passesOption).toLongLong(), qMax<qint64>(1, parser.value(sampleOption).toLongLong()),
            parser.value(warmupOption).toLongLong(), parser.value(limitOption).toLongLong(),
            parser.value(simOption)};
}

// A fresh INI file pointing at the simulator; relay box 0 is what the switch box reports, so no
// profile switch interrupts the run.
void writeSoakSettings(const QString &port)
{
    QFile::remove(CSettingsRecord::filePath());
    CSettingsRecord record;
    record.comPortName = port;
    record.relayBoxId = 0;
    record.relayBoxName = QStringLiteral("Soak");
    record.save();
}

// Samples the memory every so many passes, checks that the panel followed the box's last move,
// moves the box on, and gives the verdict once the passes are done.
class SoakMonitor
{
public:
    SoakMonitor(const SoakOptions &options, BoxSimProcess &sim, CVorlaneRemoteControlWidget *panel)
        : m_options(options), m_sim(sim), m_panel(panel), m_nextSample(options.sampleEvery)
    {
        m_clock.start();
        m_cpuAtStart = cpuSeconds();
    }

    // Called every 100 ms; true once the run is over.
    bool look()
    {
        if (m_baselineKiB < 0 && s_passes >= m_options.warmup) {
            m_baselineKiB = residentKiB();
            std::printf("baseline after %lld passes: %lld KiB\n", static_cast<long long>(s_passes),
                        static_cast<long long>(m_baselineKiB));
        }
        if (m_halfKiB < 0 && s_passes >= m_options.targetPasses / 2)
            m_halfKiB = residentKiB();
        if (s_passes < m_nextSample && s_passes < m_options.targetPasses)
            return false;
        m_nextSample += m_options.sampleEvery;
        const qint64 rss = sample();
        if (s_passes >= m_options.targetPasses) {
            finish(rss);
            return true;
        }
        // Move the box to the next antenna for the following check.
        m_expectedAntenna = m_expectedAntenna % 6 + 1;
        m_sim.sendControl(QStringLiteral("set antenna %1").arg(m_expectedAntenna));
        return false;
    }

    int exitCode() const { return m_exitCode; }

private:
    // The box was moved to the expected antenna a whole sample ago: the panel must show it.
    qint64 sample()
    {
        ++m_checks;
        const bool power = m_panel->powerLed() && m_panel->powerLed()->isChecked();
        const bool antenna = m_panel->antennaButtons().value(m_expectedAntenna - 1) &&
                             m_panel->antennaButtons().at(m_expectedAntenna - 1)->isChecked();
        if (!power || !antenna)
            ++m_checkFailures;

        const qint64 rss = residentKiB();
        m_maxKiB = qMax(m_maxKiB, rss);
        std::printf("pass %6lld  t %7.1f s  rss %7lld KiB  growth %+6lld KiB  cpu %6.1f s  failed %lld  "
                    "power %d antenna%d %d\n",
                    static_cast<long long>(s_passes), m_clock.elapsed() / 1000.0, static_cast<long long>(rss),
                    static_cast<long long>(m_baselineKiB < 0 ? 0 : rss - m_baselineKiB), cpuSeconds() - m_cpuAtStart,
                    static_cast<long long>(s_failedPasses), int(power), m_expectedAntenna, int(antenna));
        std::fflush(stdout);
        return rss;
    }

    void finish(qint64 rss)
    {
        const double seconds = m_clock.elapsed() / 1000.0;
        const qint64 growth = rss - m_baselineKiB;
        const qint64 secondHalf = m_halfKiB < 0 ? 0 : rss - m_halfKiB;
        std::printf("done: %lld passes in %.1f s (%.1f passes/s), cpu %.1f s; rss baseline %lld KiB, final %lld KiB, "
                    "max %lld KiB; growth %+lld KiB after warm-up, %+lld KiB over the second half; "
                    "%lld failed passes; %d of %d checks failed\n",
                    static_cast<long long>(s_passes), seconds, s_passes / qMax(seconds, 0.001),
                    cpuSeconds() - m_cpuAtStart, static_cast<long long>(m_baselineKiB), static_cast<long long>(rss),
                    static_cast<long long>(m_maxKiB), static_cast<long long>(growth),
                    static_cast<long long>(secondHalf), static_cast<long long>(s_failedPasses), m_checkFailures,
                    m_checks);
        m_exitCode = (m_baselineKiB >= 0 && growth <= m_options.limitKiB && m_checkFailures == 0) ? 0 : 1;
        std::printf("verdict: %s\n", m_exitCode == 0 ? "PASS" : "FAIL");
        std::fflush(stdout);
    }

    const SoakOptions m_options;
    BoxSimProcess &m_sim;
    CVorlaneRemoteControlWidget *m_panel;
    QElapsedTimer m_clock;
    double m_cpuAtStart = 0;
    qint64 m_baselineKiB = -1;
    qint64 m_halfKiB = -1;
    qint64 m_maxKiB = 0;
    qint64 m_nextSample;
    int m_expectedAntenna = 1;
    int m_checks = 0;
    int m_checkFailures = 0;
    int m_exitCode = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const SoakOptions options = parseOptions(app);

    FILE *devNull = std::fopen("/dev/null", "w");
    if (!devNull) {
        std::fprintf(stderr, "cannot open /dev/null\n");
        return 2;
    }
    CConsoleWriter console(fileno(devNull));
    s_console = &console;

    // The simulated box on a pseudo-terminal; it goes away with this process.
    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("sw408k"), QStringLiteral("--antenna"),
                       QStringLiteral("1"), QStringLiteral("--radio"), QStringLiteral("1")});
    sim.setProgram(options.simulator);
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(sim.errorString()));
        return 2;
    }
    const QString port = sim.portName();
    writeSoakSettings(port);

    qInstallMessageHandler(soakMessageHandler);
    std::printf("vorlane-soak: %lld passes, sample every %lld, warm-up %lld, limit %lld KiB, port %s, log %s\n",
                static_cast<long long>(options.targetPasses), static_cast<long long>(options.sampleEvery),
                static_cast<long long>(options.warmup), static_cast<long long>(options.limitKiB), qPrintable(port),
                s_routeToLog ? qPrintable(processLog().filePath(processLog().fileNumber())) : "off");
    std::fflush(stdout);

    auto *window = new CMainWindow;
    window->show();
    CVorlaneRemoteControl *controller = g_device;
    if (!controller || !controller->isOpen()) {
        std::fprintf(stderr, "the window did not open the simulator's port\n");
        return 2;
    }
    SoakMonitor monitor(options, sim, controller->remoteControlWidget());
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (monitor.look()) {
            watch.stop();
            QCoreApplication::quit();
        }
    });
    watch.start();

    app.exec();

    controller->close();
    delete window;
    delete controller;
    qInstallMessageHandler(nullptr);
    sim.stop();
    s_console = nullptr;
    std::fclose(devNull);
    return monitor.exitCode();
}
