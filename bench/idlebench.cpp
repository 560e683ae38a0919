// vorlane-idlebench: the real main window of every device model in every interface mode, polling
// its simulated box while nobody touches it; prints the CPU share of each and its paint events per
// second. Run it under a real X server (scripts/bench-idle starts Xvfb); it never fails on speed.
//
//     vorlane-idlebench [--seconds S] [--settle MS] [--modes extended,mini,supermini] [MODEL...]
//     vorlane-idlebench --map [--ticks N]
//
// --map instead shows the map alone at 1920x1080 with six antennas and a 2048x2048 map image, lets
// the current antenna's arrow turn, and times each animation tick on the real window: the
// handling of the window's update request, which paints and hands the pixels to the X server.

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "antenna/cvorlaneantenna.h"
#include "app/cfilelocations.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include "config/csettingsrecord.h"
#include "device/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

// Times the update requests (paint and flush) of one window.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *timed = nullptr;
    std::vector<double> milliseconds;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timed || receiver != timed || event->type() != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool done = QApplication::notify(receiver, event);
        milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6);
        return done;
    }
};

class ModelWindow : public CMainWindow
{
public:
    explicit ModelWindow(const CDeviceModel &model)
        : CMainWindow([&model](const CSettingsRecord &config) { return model.build(config); }, nullptr)
    {}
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

    auto *window = new ModelWindow(model);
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

void printTicks(const char *what, std::vector<double> ticks)
{
    if (ticks.empty()) {
        std::printf("| %s | no ticks | | |\n", what);
        return;
    }
    std::sort(ticks.begin(), ticks.end());
    const double median = ticks[ticks.size() / 2];
    std::printf("| %s | %.2f ms | %.2f ms | %zu |\n", what, median, ticks.back(), ticks.size());
    std::fflush(stdout);
}

void measureMap(TimingApplication &app, int ticks)
{
    const QString mapPath = CFileLocations::instance().mapImagePath();
    const bool ownImage = !QFile::exists(mapPath);
    if (ownImage) {
        QImage picture(2048, 2048, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x ^ y) * 5) % 256));
        }
        picture.save(mapPath);
    }
    std::vector<std::unique_ptr<CVorlaneAntenna>> antennas;
    CVorlaneAzimuthalWidget map;
    for (int i = 0; i < 6; ++i) {
        antennas.emplace_back(new CVorlaneAntenna(QStringLiteral(":images/arrow2.svg"), i));
        CVorlaneAntenna *antenna = antennas.back().get();
        antenna->setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
        antenna->setEnabled(true);
        antenna->setAngle(15.0 + 55.0 * i);
        antenna->setTarget(15.0 + 55.0 * i);
        map.addAntenna(antenna);
    }
    map.setDisplayMode(1);
    map.syncDisplays();
    map.setGeometry(0, 0, 1920, 1080);
    map.show();
    runEventLoop(1500);

    std::printf("map 1920x1080 under %s, 6 antennas, map image 2048x2048 (kept at %dx%d), one arrow turning\n\n",
                qPrintable(QGuiApplication::platformName()), map.mapImage().width(), map.mapImage().height());
    std::printf("| repaint per animation tick | median | worst | ticks |\n|---|---|---|---|\n");
    for (const bool partial : {true, false}) {
        map.setPartialRepaintsEnabled(partial);
        CVorlaneAntenna *turning = antennas.front().get();
        turning->setAngle(15.0);
        turning->setTarget(350.0);
        turning->setRotating(true);
        map.startAnimationTimer(ticks + 10);
        map.startAnimation(turning, 15.0, 350.0);
        runEventLoop(500);
        app.milliseconds.clear();
        app.timed = &map;
        QElapsedTimer clock;
        clock.start();
        while (int(app.milliseconds.size()) < ticks && map.isAnimating() && clock.elapsed() < ticks * 200)
            runEventLoop(50);
        app.timed = nullptr;
        map.stopAnimation();
        turning->setRotating(false);
        runEventLoop(300);
        printTicks(partial ? "only the arrow's old and new box" : "the whole map (as before)", app.milliseconds);
    }
    if (ownImage)
        QFile::remove(mapPath);
}

} // namespace

int main(int argc, char *argv[])
{
    TimingApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU share of every model's idle window in every mode."));
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "Seconds measured per window.", "s", "10");
    const QCommandLineOption settleOption("settle", "Milliseconds before the measurement starts.", "ms", "3000");
    const QCommandLineOption modesOption("modes", "Interface modes, comma-separated.", "list",
                                         "extended,mini,supermini");
    const QCommandLineOption mapOption("map", "Time the map's animation ticks instead.");
    const QCommandLineOption ticksOption("ticks", "Animation ticks timed with --map.", "n", "200");
    parser.addOptions({secondsOption, settleOption, modesOption, mapOption, ticksOption});
    parser.addPositionalArgument("models", CDeviceModelRegistry::keys().join(QLatin1Char(' ')) + " (default: all)");
    parser.process(app);

    if (parser.isSet(mapOption)) {
        measureMap(app, qMax(10, parser.value(ticksOption).toInt()));
        return 0;
    }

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
