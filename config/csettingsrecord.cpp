#include "config/csettingsrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSettings>

#include <cctype>
#include <new>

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

bool CSettingsRecord::holdsSerialisedValue(const QByteArray &contents)
{
    // Unescape as Qt's INI reader does: quotes dropped; the C escapes for their characters; "\\x"
    // hex and octal escapes of any length; any other escaped character dropped with its backslash.
    QString decoded;
    decoded.reserve(contents.size());
    static const char simple[] = "a\ab\bf\fn\nr\rt\tv\v\"\"?\?''\\\\";
    for (int i = 0; i < contents.size(); ++i) {
        const char c = contents.at(i);
        if (c == '"')
            continue;
        if (c != '\\') {
            decoded += QLatin1Char(c);
            continue;
        }
        if (++i >= contents.size())
            break;
        const char next = contents.at(i);
        if (next == 'x' || next == 'X') {
            uint code = 0;
            while (i + 1 < contents.size() && isxdigit(static_cast<unsigned char>(contents.at(i + 1))))
                code = (code << 4) | uint(QByteArray(1, contents.at(++i)).toUInt(nullptr, 16));
            decoded += QChar(ushort(code));
        } else if (next >= '0' && next <= '7') {
            uint code = uint(next - '0');
            while (i + 1 < contents.size() && contents.at(i + 1) >= '0' && contents.at(i + 1) <= '7')
                code = (code << 3) | uint(contents.at(++i) - '0');
            decoded += QChar(ushort(code));
        } else {
            for (int k = 0; simple[k]; k += 2) {
                if (simple[k] == next) {
                    decoded += QLatin1Char(simple[k + 1]);
                    break;
                }
            }
        }
    }
    const QLatin1String marker("@Variant(");
    return decoded.contains(marker);
}

namespace {
bool fileHoldsSerialisedValue()
{
    QFile file(CSettingsRecord::filePath());
    return file.open(QIODevice::ReadOnly) && CSettingsRecord::holdsSerialisedValue(file.readAll());
}

// Every field from its key, through read(key, default).
template <typename Read> void assignFields(CSettingsRecord &r, Read read)
{
    const int SlotCount = CSettingsRecord::SlotCount;
    r.comPortName = read(QStringLiteral("comPortName"), QStringLiteral("COM1")).toString();
    r.interfaceMode = read(QStringLiteral("interfaceMode"), QStringLiteral("extended")).toString();
    r.relayBoxId = read(QStringLiteral("relayBoxId"), 1).toInt();
    r.relayBoxName = read(QStringLiteral("relayBoxName"), QString()).toString();
    r.label = read(QStringLiteral("label"), QString()).toString();
    for (int n = 1; n <= SlotCount; ++n) {
        // The RGB constructor drops the alpha byte: a loaded colour is always opaque.
        r.colors[n - 1] = QColor(QRgb(read(slotKey("Color_", n), DefaultColor).toUInt()));
    }
    for (int n = 1; n <= SlotCount; ++n)
        r.enabled[n - 1] = read(slotKey("Enabled", n), false).toBool();
    for (int n = 1; n <= SlotCount; ++n)
        r.angles[n - 1] = CSettingsRecord::usableHeading(read(slotKey("Angles", n), 0).toDouble());
    for (int n = 1; n <= SlotCount; ++n)
        r.rotorIds[n - 1] = read(slotKey("RotorID_", n), defaultRotor(n)).toInt();
    for (int n = 1; n <= SlotCount; ++n)
        r.names[n - 1] = read(slotKey("Names", n), QStringLiteral("Antena") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        r.memories[n - 1] = read(slotKey("Memories", n), QStringLiteral("M") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        r.radioNames[n - 1] = read(slotKey("RadioNames", n), QStringLiteral("Radio ") + QString::number(n)).toString();
    r.extendedSize = read(QStringLiteral("extendedSize"), QSize(441, 473)).toSize();
    r.miniSize = read(QStringLiteral("miniSize"), QSize(371, 160)).toSize();
    r.superMiniSize = read(QStringLiteral("superMiniSize"), QSize(371, 110)).toSize();
}
} // namespace

void CSettingsRecord::load()
{
    if (fileHoldsSerialisedValue()) {
        assignFields(*this, [](const QString &, const QVariant &fallback) { return fallback; });
        return;
    }
    try {
        QSettings s(filePath(), QSettings::IniFormat);
        assignFields(*this, [&s](const QString &key, const QVariant &fallback) { return s.value(key, fallback); });
    } catch (const std::bad_alloc &) {
        // Qt decodes an "@Variant(...)" value as serialised data, whose counts can ask for more
        // memory than there is: such a file reads as no file at all instead of ending the program.
        assignFields(*this, [](const QString &, const QVariant &fallback) { return fallback; });
    }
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
    // Saving merges with the file on disk, which is decoded again: a file that cannot be read stays
    // as it is, as after any failed write. It is tried first, so that no change of ours is left
    // pending in Qt's shared copy of the file for a later load to see.
    if (fileHoldsSerialisedValue())
        return;
    try {
        QSettings(filePath(), QSettings::IniFormat).allKeys();
        write();
    } catch (const std::bad_alloc &) {
    }
}

void CSettingsRecord::write() const
{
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
