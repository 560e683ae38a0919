// What the window does with the values of an INI file of arbitrary bytes: the record is loaded
// through its own reader, then applied to a main window (around the two-rotor model, so the map,
// its displays and the antenna panels all take the headings) as at start or after a box change.
// Besides crashes and undefined behaviour (non-finite or huge headings converted to integers),
// the bounds the window keeps are checked and trap when broken.
#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QApplication>
#include <QFile>
#include <QScreen>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

CVorlaneRemoteControl *createGenericModel(const CSettingsRecord &config)
{
    return new CVorlaneRemoteControl(config);
}

class FuzzWindow : public CMainWindow
{
public:
    FuzzWindow() : CMainWindow(&createGenericModel, nullptr) {}
};

FuzzWindow *g_window = nullptr;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

void writeFile(const QByteArray &bytes)
{
    QFile file(CSettingsRecord::filePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietHandler);
    static QApplication app(*argc, *argv);
    // The window opens the stored port once: one that cannot exist fails at once.
    writeFile("[General]\ncomPortName=/nonexistent/vorlane-fuzz\n");
    g_window = new FuzzWindow; // lives for the whole run, as the program's window does
    // The font database and the style are set up on the first paint and kept for the run:
    // done here, they are not taken for a leak of the first input.
    g_window->applySettings(CSettingsRecord());
    g_window->grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFile(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const CSettingsRecord record;
    for (int rotor : record.rotorIds)
        check(CSettingsRecord::isUsableRotorId(rotor));

    // As a box change applies a record: the antennas' rotors first, then the window.
    g_device->applyRotorIds(record);
    g_window->applySettings(record);

    const QSize available = g_window->screen()->availableGeometry().size();
    check(g_window->width() <= qMax(available.width(), g_window->minimumWidth()));
    check(g_window->height() <= qMax(available.height(), g_window->minimumHeight()));
    check(g_window->width() >= CMainWindow::MinimumWindowSize.width());
    check(g_window->height() >= CMainWindow::MinimumWindowSize.height());

    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    for (int i = 0; i < antennas.size() && i < CSettingsRecord::SlotCount; ++i) {
        check(antennas.at(i)->angle() == CSettingsRecord::usableHeading(record.angles[i]));
        check(antennas.at(i)->rotorIndex() == record.rotorIds[i]);
        antennas.at(i)->refreshPanel();
    }
    if (CVorlaneAzimuthalWidget *map = g_device->azimuthalWidget())
        map->syncDisplays();
    return 0;
}
