// vorlane-modelpreview: builds the main window around one device model (or each in turn), with
// the box simulator behind it, lets the monitoring run for a moment and saves two screenshots:
// <out>/<model>-window.png and <out>/<model>-panel.png.
//
//     vorlane-modelpreview [--out DIR] [--mode extended|mini|supermini] [--wait MS] [MODEL...]
//
// Models: the keys of the device model registry (default: all). Run it under
// QT_QPA_PLATFORM=offscreen on a machine without a display.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
// The window's protected constructor takes the model to build.
class PreviewWindow : public CMainWindow
{
public:
    explicit PreviewWindow(const CDeviceModel &model)
        : CMainWindow([&model](const CSettingsRecord &config) { return model.build(config); }, nullptr)
    {}
};

// A real event loop: processEvents() in a loop returns at once when nothing is pending, which
// would keep a core busy and spoil any CPU figure taken of the preview.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool run(const CDeviceModel &preview, const QString &outDir, const QString &mode, int waitMs)
{
    const QByteArray name = preview.key.toLatin1();
    BoxSimProcess simulator(preview.simulatorArguments + QStringList{"--timeout", "120"});
    if (!simulator.start()) {
        std::fprintf(stderr, "%s: the simulator did not start: %s\n", name.constData(),
                     qPrintable(simulator.errorString()));
        return false;
    }
    const QString port = simulator.portName();

    QFile::remove(CSettingsRecord::filePath());
    CSettingsRecord record;
    record.comPortName = port;
    record.relayBoxId = preview.relayBoxId;
    record.interfaceMode = mode;
    record.label = QStringLiteral("Preview");
    record.save();

    auto *window = new PreviewWindow(preview);
    window->show();
    spin(waitMs);

    const QString base = outDir + QLatin1Char('/') + preview.key;
    bool saved = window->grab().save(base + QStringLiteral("-window.png"));
    if (CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget())
        saved = panel->grab().save(base + QStringLiteral("-panel.png")) && saved;
    std::printf("%s: %s %s-window.png, -panel.png (window %dx%d, link %s)\n", name.constData(),
                saved ? "saved" : "could not save", qPrintable(base), window->width(), window->height(),
                g_device->isLinkOk() ? "ok" : "down");

    g_device->close();
    delete window;
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    delete g_device;
    g_device = nullptr;
    qDeleteAll(antennas);

    simulator.stop();
    QFile::remove(CSettingsRecord::filePath());
    return saved;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Screenshots of every device model's window and panel."));
    parser.addHelpOption();
    const QCommandLineOption outOption("out", "Directory for the PNG files.", "dir", QDir::tempPath());
    const QCommandLineOption modeOption("mode", "Interface mode: extended, mini or supermini.", "mode", "mini");
    const QCommandLineOption waitOption("wait", "Milliseconds of monitoring before the shot.", "ms", "2500");
    parser.addOptions({outOption, modeOption, waitOption});
    parser.addPositionalArgument("models", CDeviceModelRegistry::keys().join(QLatin1Char(' ')) + " (default: all)");
    parser.process(app);

    QStringList wanted = parser.positionalArguments();
    if (wanted.isEmpty())
        wanted = CDeviceModelRegistry::keys();
    const QString outDir = parser.value(outOption);
    QDir().mkpath(outDir);

    bool ok = true;
    for (const QString &name : wanted) {
        const CDeviceModel *found = CDeviceModelRegistry::find(name);
        if (!found) {
            std::fprintf(stderr, "unknown model: %s\n", qPrintable(name));
            ok = false;
            continue;
        }
        ok = run(*found, outDir, parser.value(modeOption), parser.value(waitOption).toInt()) && ok;
    }
    return ok ? 0 : 1;
}
