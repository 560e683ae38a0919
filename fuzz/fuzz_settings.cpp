// Loading an INI file of arbitrary bytes: every key must come out as its conversion, never a crash;
// a save then writes all 78 keys, and loading that file again gives the same record.
#include "config/csettingsrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameRecord(const CSettingsRecord &a, const CSettingsRecord &b)
{
    if (a.relayBoxId != b.relayBoxId || a.extendedSize != b.extendedSize || a.miniSize != b.miniSize ||
        a.superMiniSize != b.superMiniSize || a.label != b.label || a.relayBoxName != b.relayBoxName ||
        a.comPortName != b.comPortName || a.interfaceMode != b.interfaceMode)
        return false;
    for (int i = 0; i < CSettingsRecord::SlotCount; ++i) {
        if (a.colors[i].rgba() != b.colors[i].rgba() || a.enabled[i] != b.enabled[i] ||
            a.rotorIds[i] != b.rotorIds[i] || !sameDouble(a.angles[i], b.angles[i]) || a.names[i] != b.names[i] ||
            a.memories[i] != b.memories[i] || a.radioNames[i] != b.radioNames[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(CSettingsRecord::filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // Qt may give up on a file whose serialised values ask for impossible amounts of memory: the
    // record then reads as if there were no file, and a save leaves the file as it was.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    bool readable = !CSettingsRecord::holdsSerialisedValue(bytes);
    if (readable)
        try {
            QSettings probe(CSettingsRecord::filePath(), QSettings::IniFormat);
            probe.allKeys();
        } catch (const std::bad_alloc &) {
            readable = false;
        }
    const CSettingsRecord loaded;
    for (const QColor &c : loaded.colors)
        check(c.isValid() && c.alpha() == 255); // a loaded colour is always opaque
    loaded.save();
    if (!readable) {
        QFile file(CSettingsRecord::filePath());
        check(file.open(QIODevice::ReadOnly));
        check(file.readAll() == QByteArray(reinterpret_cast<const char *>(data), int(size)));
        QFile::remove(CSettingsRecord::filePath());
        check(sameRecord(loaded, CSettingsRecord()));
        return 0;
    }

    {
        QSettings written(CSettingsRecord::filePath(), QSettings::IniFormat);
        check(written.status() == QSettings::NoError);
        for (const char *key : {"comPortName", "interfaceMode", "relayBoxId", "relayBoxName", "label", "extendedSize",
                                "miniSize", "superMiniSize"})
            check(written.contains(QLatin1String(key)));
        for (int n = 1; n <= CSettingsRecord::SlotCount; ++n) {
            for (const char *word : {"Color_", "Enabled", "Angles", "RotorID_", "Names", "Memories", "RadioNames"})
                check(written.contains(QLatin1String(word) + QString::number(n)));
        }
    }
    const CSettingsRecord reloaded;
    check(sameRecord(loaded, reloaded));
    return 0;
}
