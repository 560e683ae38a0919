#include "config/csettingsrecord.h"

#include "app/cfilelocations.h"
#include "config/atomicfilecopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>

#include <cctype>
#include <memory>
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

// Loads and saves run again and again (every resize saves): a problem that lasts is logged once,
// and again only after a save has worked in between.
QSet<QString> &loggedProblems()
{
    static QSet<QString> problems;
    return problems;
}

void logProblemOnce(const QString &line)
{
    if (loggedProblems().contains(line))
        return;
    loggedProblems().insert(line);
    qDebug("%s", qUtf8Printable(line));
}

QString defaultPortName()
{
#ifdef Q_OS_LINUX
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names << port.portName();
    return CSettingsRecord::firstStartPortName(names);
#else
    return QStringLiteral("COM1");
#endif
}

// A complete INI text as QSettings writes it: every key on a line of its own, the last line ended.
bool isCompleteIniText(const QByteArray &text, int keyCount)
{
    if (keyCount > 0 && !text.endsWith('\n'))
        return false;
    int keyLines = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('['))
            ++keyLines;
    }
    return keyLines == keyCount;
}
} // namespace

CSettingsRecord::CSettingsRecord()
{
    load();
}

QString CSettingsRecord::filePath()
{
    return CFileLocations::instance().settingsFilePath();
}

QString CSettingsRecord::firstStartPortName(const QStringList &availablePorts)
{
    for (const QString &name : availablePorts) {
        if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
            return name;
    }
    return availablePorts.isEmpty() ? QStringLiteral("COM1") : availablePorts.first();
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

void CSettingsRecord::load()
{
    const QString path = filePath();
    QByteArray contents;
    bool exists = false;
    QString problem;
    // Never hand QSettings a FIFO (it would block) or a link to a file elsewhere: defaults instead.
    bool usable = readSettingsFile(path, &contents, &exists, &problem);
    if (usable && holdsSerialisedValue(contents)) {
        usable = false;
        problem = path + QStringLiteral(" holds a serialised value (\"@Variant(\"), which this program never writes");
    }
    if (!usable)
        logProblemOnce(QStringLiteral("CSettingsRecord - settings not read: %1; defaults in use").arg(problem));
    const std::unique_ptr<QSettings> file(usable ? new QSettings(path, QSettings::IniFormat) : nullptr);
    try {
        assignFields(file.get());
    } catch (const std::bad_alloc &) {
        // Qt decodes an "@Variant(...)" value as serialised data, whose counts can ask for more
        // memory than there is: such a file reads as no file at all instead of ending the program.
        logProblemOnce(
            QStringLiteral(
                "CSettingsRecord - settings not read: %1 holds a value that cannot be decoded; defaults in use")
                .arg(path));
        assignFields(nullptr);
    }
}

void CSettingsRecord::assignFields(const QSettings *file)
{
    auto value = [file](const QString &key, const QVariant &fallback) {
        return file ? file->value(key, fallback) : fallback;
    };
    comPortName = file && file->contains(QStringLiteral("comPortName"))
                      ? file->value(QStringLiteral("comPortName")).toString()
                      : defaultPortName();
    interfaceMode = value(QStringLiteral("interfaceMode"), QStringLiteral("extended")).toString();
    relayBoxId = value(QStringLiteral("relayBoxId"), 1).toInt();
    relayBoxName = value(QStringLiteral("relayBoxName"), QString()).toString();
    label = value(QStringLiteral("label"), QString()).toString();
    for (int n = 1; n <= SlotCount; ++n) {
        // The RGB constructor drops the alpha byte: a loaded colour is always opaque.
        colors[n - 1] = QColor(QRgb(value(slotKey("Color_", n), DefaultColor).toUInt()));
    }
    for (int n = 1; n <= SlotCount; ++n)
        enabled[n - 1] = value(slotKey("Enabled", n), false).toBool();
    for (int n = 1; n <= SlotCount; ++n)
        angles[n - 1] = usableHeading(value(slotKey("Angles", n), 0).toDouble());
    for (int n = 1; n <= SlotCount; ++n)
        rotorIds[n - 1] = value(slotKey("RotorID_", n), defaultRotor(n)).toInt();
    for (int n = 1; n <= SlotCount; ++n)
        names[n - 1] = value(slotKey("Names", n), QStringLiteral("Antena") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        memories[n - 1] = value(slotKey("Memories", n), QStringLiteral("M") + QString::number(n)).toString();
    for (int n = 1; n <= SlotCount; ++n)
        radioNames[n - 1] = value(slotKey("RadioNames", n), QStringLiteral("Radio ") + QString::number(n)).toString();
    extendedSize = value(QStringLiteral("extendedSize"), QSize(441, 473)).toSize();
    miniSize = value(QStringLiteral("miniSize"), QSize(371, 160)).toSize();
    superMiniSize = value(QStringLiteral("superMiniSize"), QSize(371, 110)).toSize();
    bandFollow.load(file);
    m_loadedBandFollow = bandFollow;
}

// A save killed half-way leaves its scratch or temporary file behind; one older than a minute belongs
// to no save still running.
static void removeStaleScratchFiles(const QString &path)
{
    const QFileInfo ini(path);
    QDir dir = ini.dir();
    const QStringList patterns{ini.fileName() + QStringLiteral(".new-*"), ini.fileName() + QStringLiteral(".tmp-*"),
                               ini.fileName() + QStringLiteral(".*.tmp-*")};
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo &file : dir.entryInfoList(patterns, QDir::Files | QDir::Hidden)) {
        if (!file.isSymLink() && file.lastModified().toUTC() < before)
            dir.remove(file.fileName());
    }
}

namespace {
quint64 g_savesWritten = 0;
}

quint64 CSettingsRecord::savesWritten()
{
    return g_savesWritten;
}

bool CSettingsRecord::save() const
{
    const QString path = filePath();
    QString problem;
    bool written = false;
    try {
        written = writeTo(path, &problem);
    } catch (const std::bad_alloc &) {
        // The file on disk holds a value that cannot be decoded (see load()): it stays as it is.
        problem = path + QStringLiteral(" holds a value that cannot be decoded");
    }
    if (written) {
        ++g_savesWritten;
        loggedProblems().clear();
        removeStaleScratchFiles(path);
        return true;
    }
    logProblemOnce(QStringLiteral("CSettingsRecord::save() - settings not saved: %1; the file keeps its previous "
                                  "settings")
                       .arg(problem));
    return false;
}

// QSettings still makes the text (format, key order, keys of others kept), but in a scratch file of its
// own: its result cannot be trusted on a full disk, so the text is checked for completeness and only
// then put in place by the one checked writer.
bool CSettingsRecord::writeTo(const QString &path, QString *error) const
{
    QByteArray old;
    bool exists = false;
    if (!readSettingsFile(path, &old, &exists, error))
        return false;
    if (holdsSerialisedValue(old)) {
        *error = path + QStringLiteral(" holds a serialised value (\"@Variant(\"), which this program never writes");
        return false;
    }

    QString scratch = createScratchFile(path, "new", error);
    if (scratch.isEmpty())
        return false;
    // The scratch file is removed on every path; errors name the INI file, not the scratch file.
    struct Cleanup
    {
        QString &file;
        const QString &target;
        QString *error;
        ~Cleanup()
        {
            QFile::remove(file);
            error->replace(file, target);
        }
    } cleanup{scratch, path, error};

    if (!old.isEmpty()) {
        if (!writeFileAtomically(scratch, old, error))
            return false;
        // A scratch file's name is new to QSettings, so it parses the bytes afresh (on the first look at them).
        QSettings check(scratch, QSettings::IniFormat);
        check.allKeys();
        if (check.status() == QSettings::FormatError) {
            const QString kept = path + QStringLiteral(".unreadable");
            QString keepProblem;
            if (!writeFileAtomically(kept, old, &keepProblem)) {
                *error = QStringLiteral("%1 cannot be read as INI and not be kept aside: %2").arg(path, keepProblem);
                return false;
            }
            qDebug("CSettingsRecord::save() - %s cannot be read as INI: kept as %s, a new file written in its place",
                   qUtf8Printable(path), qUtf8Printable(kept));
            QFile::remove(scratch);
            scratch = createScratchFile(path, "new", error);
            if (scratch.isEmpty())
                return false;
        }
    }

    int keyCount = 0;
    {
        QSettings s(scratch, QSettings::IniFormat);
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
        if (bandFollow != m_loadedBandFollow)
            bandFollow.save(s);
        s.sync();
        if (s.status() == QSettings::AccessError) {
            *error = path + QStringLiteral(": the settings text could not be written");
            return false;
        }
        keyCount = s.allKeys().size();
    }

    QByteArray text;
    if (!readSettingsFile(scratch, &text, &exists, error))
        return false;
    if (!isCompleteIniText(text, keyCount)) {
        *error = QStringLiteral("%1: the settings text came out incomplete (%2 bytes; the disk may be full)")
                     .arg(path)
                     .arg(text.size());
        return false;
    }
    return writeFileAtomically(path, text, error);
}
