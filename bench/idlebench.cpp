// vorlane-idlebench: the real main window of every device model in every interface mode, polling
// its simulated box while nobody touches it; prints the CPU share of each and its paint events per
// second. Run it under a real X server (scripts/bench-idle starts Xvfb); it never fails on speed.
//
//     vorlane-idlebench [--seconds S] [--settle MS] [--modes extended,mini,supermini] [MODEL...]

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "config/csettingsrecord.h"
#include "device/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

class ModelWindow : public CMainWindow
{
public:
    explicit ModelWindow(CDeviceModel::Factory factory) : CMainWindow(factory, nullptr) {}
};

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool measure(const CDeviceModel &model, const QString &mode, int seconds, int settleMs)
{
    BoxSimProcess simulator(model.simulatorArguments);
    if (!simulator.start()) {
        std::fprintf(stderr, "%s: the simulator did not start: %s\n", qPrintable(model.key),
                     qPrintable(simulator.errorString()));
        return false;
    }
    QFile::remove(CSettingsRecord::filePath());
    CSettingsRecord record;
    record.comPortName = simulator.portName();
    record.relayBoxId = model.relayBoxId;
    record.interfaceMode = mode;
    record.label = QStringLiteral("Idle");
    record.save();

    auto *window = new ModelWindow(model.create);
    window->show();
    runEventLoop(settleMs);

    PaintCounter counter;
    qApp->installEventFilter(&counter);
    const double cpu0 = processCpuSeconds();
    runEventLoop(seconds * 1000);
    const double cpu = processCpuSeconds() - cpu0;
    qApp->removeEventFilter(&counter);

    std::printf("| %s | %s | %dx%d | %s | %.2f %% | %.1f |\n", qPrintable(model.key), qPrintable(mode), window->width(),
                window->height(), g_device->isLinkOk() ? "ok" : "down", 100.0 * cpu / seconds,
                double(counter.paints) / seconds);
    std::fflush(stdout);

    g_device->close();
    delete window;
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    delete g_device;
    g_device = nullptr;
    qDeleteAll(antennas);
    simulator.stop();
    QFile::remove(CSettingsRecord::filePath());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU share of every model's idle window in every mode."));
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "Seconds measured per window.", "s", "10");
    const QCommandLineOption settleOption("settle", "Milliseconds before the measurement starts.", "ms", "3000");
    const QCommandLineOption modesOption("modes", "Interface modes, comma-separated.", "list",
                                         "extended,mini,supermini");
    parser.addOptions({secondsOption, settleOption, modesOption});
    parser.addPositionalArgument("models", CDeviceModelRegistry::keys().join(QLatin1Char(' ')) + " (default: all)");
    parser.process(app);

    QStringList models = parser.positionalArguments();
    if (models.isEmpty())
        models = CDeviceModelRegistry::keys();
    const QStringList modes = parser.value(modesOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int settle = qMax(0, parser.value(settleOption).toInt());

    std::printf("idle window, %d s each, platform %s\n\n", seconds, qPrintable(QGuiApplication::platformName()));
    std::printf("| model | mode | window | link | CPU, share of one core | paint events per second |\n");
    std::printf("|---|---|---|---|---|---|\n");
    bool ok = true;
    for (const QString &key : models) {
        const CDeviceModel *model = CDeviceModelRegistry::find(key);
        if (!model) {
            std::fprintf(stderr, "unknown model: %s\n", qPrintable(key));
            ok = false;
            continue;
        }
        for (const QString &mode : modes)
            ok = measure(*model, mode, seconds, settle) && ok;
    }
    return ok ? 0 : 1;
}
