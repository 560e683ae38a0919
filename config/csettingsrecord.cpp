#include "config/csettingsrecord.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSettings>

namespace {
const quint32 DefaultColor = 0xFF0000FFu; // opaque blue

QString slotKey(const char *word, int slot)
{
    return QLatin1String(word) + QString::number(slot);
}

int defaultRotor(int slot)
{
    return slot == 1 ? 0 : slot == 2 ? 1 : -1;
}
} // namespace

CSettingsRecord::CSettingsRecord()
{
    load();
}

QString CSettingsRecord::filePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VorlaneRemoteControl.ini");
}

double CSettingsRecord::usableHeading(double stored)
{
    if (stored == -1.0 || (stored >= 0.0 && stored < 360.0))
        return stored;
    return 0.0; // also NaN, which fails every comparison
}

void CSettingsRecord::load()
{
    QSettings s(filePath(), QSettings::IniFormat);
    comPortName = s.value(QStringLiteral("comPortName"), QStringLiteral("COM1")).toString();
    interfaceMode = s.value(QStringLiteral("interfaceMode"), QStringLiteral("extended")).toString();
    relayBoxId = s.value(QStringLiteral("relayBoxId"), 1).toInt();
    relayBoxName = s.value(QStringLiteral("relayBoxName"), QString()).toString();
    label = s.value(QStringLiteral("label"), QString()).toString();
    for (int n = 1; n <= SlotCount; ++n) {
        // The RGB constructor drops the alpha byte: a loaded colour is always opaque.
        colors[n - 1] = QColor(QRgb(s.value(slotKey("Color_", n), DefaultColor).toUInt()));
    }
    for (int n = 1; n <= SlotCount; ++n)
        enabled[n - 1] = s.value(slotKey("Enabled", n), false).toBool();
    for (int n = 1; n <= SlotCount; ++n)
        angles[n - 1] = usableHeading(s.value(slotKey("Angles", n), 0).toDouble());
    for (int n = 1; n <= SlotCount; ++n)
        rotorIds[n - 1] = s.value(slotKey("RotorID_", n), defaultRotor(n)).toInt();
    for (int n = 1; n <= SlotCount; ++n)
        names[n - 1] = s.value(slotKey("Names", n), QStringLiteral("Antena") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        memories[n - 1] = s.value(slotKey("Memories", n), QStringLiteral("M") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        radioNames[n - 1] = s.value(slotKey("RadioNames", n), QStringLiteral("Radio ") + QString::number(n)).toString();
    extendedSize = s.value(QStringLiteral("extendedSize"), QSize(441, 473)).toSize();
    miniSize = s.value(QStringLiteral("miniSize"), QSize(371, 160)).toSize();
    superMiniSize = s.value(QStringLiteral("superMiniSize"), QSize(371, 110)).toSize();
}

void CSettingsRecord::save() const
{
    // A process killed while it held the settings lock leaves an empty lock file behind, on which
    // QSettings would block for half a minute. A save takes milliseconds: a lock older than a
    // second is stale and is cleared first.
    {
        QLockFile lock(filePath() + QStringLiteral(".lock"));
        lock.setStaleLockTime(1000);
        if (lock.tryLock(2000))
            lock.unlock();
    }
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("comPortName"), comPortName);
    s.setValue(QStringLiteral("interfaceMode"), interfaceMode);
    s.setValue(QStringLiteral("relayBoxId"), relayBoxId);
    s.setValue(QStringLiteral("relayBoxName"), relayBoxName);
    s.setValue(QStringLiteral("label"), label);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("Color_", n), quint32(colors[n - 1].rgba()));
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("Enabled", n), enabled[n - 1]);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("Angles", n), angles[n - 1]);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("Names", n), names[n - 1]);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("RadioNames", n), radioNames[n - 1]);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("RotorID_", n), rotorIds[n - 1]);
    for (int n = 1; n <= SlotCount; ++n)
        s.setValue(slotKey("Memories", n), memories[n - 1]);
    s.setValue(QStringLiteral("extendedSize"), extendedSize);
    s.setValue(QStringLiteral("miniSize"), miniSize);
    s.setValue(QStringLiteral("superMiniSize"), superMiniSize);
    // QSettings writes through a temporary file and renames it: the old file or the new one, never half of one.
    s.sync();
}
