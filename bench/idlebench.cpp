// vorlane-idlebench: the real main window of every device model in every interface mode, polling
// its simulated box while nobody touches it; prints the CPU share of each and its paint events per
// second. Run it under a real X server (scripts/bench-idle starts Xvfb); it never fails on speed.
//
//     vorlane-idlebench [--seconds S] [--settle MS] [--modes extended,mini,supermini] [MODEL...]
//     vorlane-idlebench --map [--ticks N]
//
// --map instead shows the map alone at 1920x1080 with six antennas and a 2048x2048 map image, lets
// the current antenna's arrow turn, and times each animation tick on the real window: the
// handling of the window's update request, which paints and hands the pixels to the X server. Each
// row gives the part spent painting and the thread's CPU time: a tick much longer than both waited
// (for the X server, or for a core of a busy machine). The last row blits the same regions from a
// ready image in a plain window, in the same run: what the machine's noise alone costs.

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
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
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One update request of the timed window: its wall time, the part spent in paint events (the
// window's and its children's), the thread's CPU time over it, and the pixels it repainted.
struct Tick
{
    double wall = 0;
    double painting = 0;
    double cpu = 0;
    QRegion region;
};

// Times the update requests (paint and flush) of one window.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *timed = nullptr;
    std::vector<Tick> ticks;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timed)
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint && m_inTick && receiver->isWidgetType() &&
            (receiver == timed || timed->isAncestorOf(static_cast<QWidget *>(receiver)))) {
            if (receiver == timed)
                m_tick.region += static_cast<QPaintEvent *>(event)->region();
            QElapsedTimer clock;
            clock.start();
            const bool done = QApplication::notify(receiver, event);
            m_tick.painting += double(clock.nsecsElapsed()) / 1e6;
            return done;
        }
        if (receiver != timed || event->type() != QEvent::UpdateRequest || m_inTick)
            return QApplication::notify(receiver, event);
        m_tick = Tick();
        m_inTick = true;
        const double cpu0 = threadCpuMilliseconds();
        QElapsedTimer clock;
        clock.start();
        const bool done = QApplication::notify(receiver, event);
        m_tick.wall = double(clock.nsecsElapsed()) / 1e6;
        m_tick.cpu = threadCpuMilliseconds() - cpu0;
        m_inTick = false;
        ticks.push_back(m_tick);
        return done;
    }

private:
    bool m_inTick = false;
    Tick m_tick;
};

// The baseline: a window that only blits a ready image into the regions it is told to repaint,
// on the map's tick interval, so the paint and the flush of the same pixels are timed without
// the map's drawing.
class BlitWindow : public QWidget
{
public:
    explicit BlitWindow(const QImage &image) : m_image(image) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (const QRect &r : event->region())
            painter.drawImage(r.topLeft(), m_image, r);
    }

private:
    QImage m_image;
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

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

template <typename Field> std::vector<double> field(const std::vector<Tick> &ticks, Field Tick::*member)
{
    std::vector<double> values;
    values.reserve(ticks.size());
    for (const Tick &tick : ticks)
        values.push_back(tick.*member);
    return values;
}

int pixelsOf(const QRegion &region)
{
    int pixels = 0;
    for (const QRect &r : region)
        pixels += r.width() * r.height();
    return pixels;
}

void printTicks(const char *what, const std::vector<Tick> &ticks)
{
    if (ticks.empty()) {
        std::printf("| %s | no ticks | | | | | | | |\n", what);
        return;
    }
    const std::vector<double> wall = field(ticks, &Tick::wall);
    const std::vector<double> painting = field(ticks, &Tick::painting);
    const std::vector<double> cpu = field(ticks, &Tick::cpu);
    std::vector<double> pixels;
    for (const Tick &tick : ticks)
        pixels.push_back(pixelsOf(tick.region));
    const Tick &worst =
        *std::max_element(ticks.begin(), ticks.end(), [](const Tick &a, const Tick &b) { return a.wall < b.wall; });
    std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f / %.2f ms | %.2f / %.2f ms | %.0f k | %zu |\n",
                what, percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 0.99), worst.wall,
                percentile(painting, 0.5), worst.painting, percentile(cpu, 0.5), worst.cpu,
                percentile(pixels, 0.5) / 1000, ticks.size());
    std::fflush(stdout);
}

QImage syntheticPicture(int side)
{
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x ^ y) * 5) % 256));
    }
    return picture;
}

// Repaints the given regions one per tick of the map's interval in the blit window and times it.
std::vector<Tick> timeBlits(TimingApplication &app, const std::vector<QRegion> &regions)
{
    BlitWindow window(syntheticPicture(2048).copy(0, 0, 1920, 1080));
    window.setGeometry(0, 0, 1920, 1080);
    window.show();
    runEventLoop(1000);
    app.ticks.clear();
    app.timed = &window;
    size_t next = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&]() {
        if (next < regions.size())
            window.update(regions.at(next++));
    });
    timer.start(CVorlaneAzimuthalWidget::AnimationInterval);
    QElapsedTimer clock;
    clock.start();
    while (app.ticks.size() < regions.size() && clock.elapsed() < qint64(regions.size()) * 200)
        runEventLoop(50);
    app.timed = nullptr;
    return app.ticks;
}

void measureMap(TimingApplication &app, int ticks)
{
    const QString mapPath = CFileLocations::instance().mapImagePath();
    const bool ownImage = !QFile::exists(mapPath);
    if (ownImage)
        syntheticPicture(2048).save(mapPath);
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
    std::printf("| repaint per animation tick | p50 | p95 | p99 | worst | painting: p50 / worst tick's | thread CPU: "
                "p50 / worst tick's | pixels p50 | ticks |\n|---|---|---|---|---|---|---|---|---|\n");
    std::vector<QRegion> partialRegions;
    for (const bool partial : {true, false}) {
        map.setPartialRepaintsEnabled(partial);
        CVorlaneAntenna *turning = antennas.front().get();
        turning->setAngle(15.0);
        turning->setTarget(350.0);
        turning->setRotating(true);
        map.startAnimationTimer(ticks + 10);
        map.startAnimation(turning, 15.0, 350.0);
        runEventLoop(500);
        app.ticks.clear();
        app.timed = &map;
        QElapsedTimer clock;
        clock.start();
        while (int(app.ticks.size()) < ticks && map.isAnimating() && clock.elapsed() < ticks * 200)
            runEventLoop(50);
        app.timed = nullptr;
        map.stopAnimation();
        turning->setRotating(false);
        runEventLoop(300);
        if (partial) {
            for (const Tick &tick : app.ticks)
                partialRegions.push_back(tick.region);
        }
        printTicks(partial ? "only what the arrow covered and covers" : "the whole map on every tick", app.ticks);
    }
    map.hide();
    printTicks("baseline: a plain blit of the same regions, same run", timeBlits(app, partialRegions));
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
