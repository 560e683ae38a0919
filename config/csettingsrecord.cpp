#include "config/csettingsrecord.h"

#include "app/cfilelocations.h"
#include "app/logtext.h"
#include "app/messagehandler.h"
#include "config/atomicfilecopy.h"
#include "config/initext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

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

// Loads and saves run again and again (every setting changed saves): a problem that lasts is logged once,
// and again only after a save has worked in between.
QSet<QString> &loggedProblems()
{
    static QSet<QString> problems;
    return problems;
}

// True when the line was logged now.
bool logProblemOnce(const QString &line)
{
    if (loggedProblems().contains(line))
        return false;
    loggedProblems().insert(line);
    qCDebug(importantLog, "%s", qUtf8Printable(logEscaped(line)));
    return true;
}

struct ReadOnlyNotice
{
    std::mutex mutex;
    const void *owner = nullptr;
    std::function<void(const QString &)> notice;
};

ReadOnlyNotice &readOnlyNotice()
{
    static ReadOnlyNotice notice;
    return notice;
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

// Some editors start a UTF-8 file with a byte order mark. Qt's INI reader takes it for part of the
// first line, which then reads as a broken key or group: the text is handed over without it.
const char Utf8ByteOrderMark[] = "\xef\xbb\xbf";

QByteArray withoutByteOrderMark(const QByteArray &text)
{
    return text.startsWith(Utf8ByteOrderMark) ? text.mid(int(sizeof Utf8ByteOrderMark) - 1) : text;
}
} // namespace

namespace {
struct DeferredWriter
{
    const void *owner = nullptr;
    // Loads and saves on other threads (the writer's own background write) do not run it; they
    // read only this.
    std::atomic<QThread *> thread{nullptr};
    std::function<void()> write;
    bool running = false;
};

DeferredWriter &deferredWriter()
{
    static DeferredWriter writer;
    return writer;
}
} // namespace

void CSettingsRecord::setDeferredWriter(const void *owner, std::function<void()> writer)
{
    deferredWriter().owner = owner;
    deferredWriter().thread = QThread::currentThread();
    deferredWriter().write = std::move(writer);
}

void CSettingsRecord::removeDeferredWriter(const void *owner)
{
    if (deferredWriter().owner != owner)
        return;
    deferredWriter().owner = nullptr;
    deferredWriter().thread = nullptr;
    deferredWriter().write = nullptr;
}

void CSettingsRecord::writeDeferred()
{
    DeferredWriter &writer = deferredWriter();
    if (QThread::currentThread() != writer.thread.load() || !writer.write || writer.running)
        return;
    writer.running = true;
    struct Done
    {
        bool &running;
        ~Done() { running = false; }
    } done{writer.running};
    // A copy: the writer may replace itself.
    const std::function<void()> write = writer.write;
    write();
}

CSettingsRecord::CSettingsRecord()
{
    writeDeferred();
    load();
}

QString CSettingsRecord::filePath()
{
    return CFileLocations::instance().settingsFilePath();
}

void CSettingsRecord::setReadOnlyNotice(const void *owner, std::function<void(const QString &path)> notice)
{
    const std::lock_guard<std::mutex> lock(readOnlyNotice().mutex);
    readOnlyNotice().owner = owner;
    readOnlyNotice().notice = std::move(notice);
}

void CSettingsRecord::removeReadOnlyNotice(const void *owner)
{
    const std::lock_guard<std::mutex> lock(readOnlyNotice().mutex);
    if (readOnlyNotice().owner != owner)
        return;
    readOnlyNotice().owner = nullptr;
    readOnlyNotice().notice = nullptr;
}

QString CSettingsRecord::unreadableKeptAs()
{
    return filePath() + QStringLiteral(".unreadable");
}

bool CSettingsRecord::isUsableRotorId(int stored)
{
    return stored >= -1 && stored < SlotCount;
}

double CSettingsRecord::usableHeading(double stored)
{
    if (stored == -1.0 || (stored >= 0.0 && stored < 360.0))
        return stored;
    return 0.0; // also NaN, which fails every comparison
}

namespace {
// Qt's INI reader in small: the characters its line splitter looks at, one logical line at a time
// (quotes and escaped line ends run on), and the values of a line's text after its first
// unquoted "=", unescaped and split at unquoted commas as Qt does before it decodes each one.
bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isIniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next logical line from `pos`: its start, its length and its first unquoted "=" (-1: none).
bool readIniLine(const QByteArray &data, int &pos, int &lineStart, int &lineLength, int &equalsAt)
{
    const int size = data.size();
    bool inQuotes = false;
    equalsAt = -1;
    lineStart = pos;
    while (lineStart < size && isIniSpace(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    while (i < size) {
        while (i < size && !isIniSpecial(data.at(i)))
            ++i;
        if (i == size)
            break;
        const char c = data.at(i++);
        if (c == '=') {
            if (!inQuotes && equalsAt == -1)
                equalsAt = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isIniSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

// The escape after a backslash at `i`: its character appended to `value`. Answers the index after it.
int appendEscaped(const QByteArray &data, int i, int to, QString &value)
{
    static const char simple[] = "a\ab\bf\fn\nr\rt\tv\v\"\"?\?''\\\\";
    const char next = data.at(i++);
    for (int k = 0; simple[k]; k += 2) {
        if (simple[k] == next) {
            value += QLatin1Char(simple[k + 1]);
            return i;
        }
    }
    if (next == 'x') {
        // "\x" without a hex digit is dropped; with digits it takes all that follow.
        if (i < to && isxdigit(static_cast<unsigned char>(data.at(i)))) {
            uint code = 0;
            while (i < to && isxdigit(static_cast<unsigned char>(data.at(i))))
                code = (code << 4) | uint(QByteArray(1, data.at(i++)).toUInt(nullptr, 16));
            value += QChar(ushort(code));
        }
    } else if (next >= '0' && next <= '7') {
        uint code = uint(next - '0');
        while (i < to && data.at(i) >= '0' && data.at(i) <= '7')
            code = (code << 3) | uint(data.at(i++) - '0');
        value += QChar(ushort(code));
    } else if (next == '\n' || next == '\r') {
        if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != next)
            ++i;
    }
    // any other escaped character is dropped with its backslash
    return i;
}

// The values in data[from, to) as Qt unescapes them (one, or the elements of a comma list).
QStringList unescapedIniValues(const QByteArray &data, int from, int to)
{
    QStringList values;
    QString value;
    bool inQuotes = false;
    int i = from;
    const auto skipSpaces = [&]() {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipSpaces();
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            if (++i >= to)
                break;
            i = appendEscaped(data, i, to, value);
        } else if (c == '"') {
            ++i;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            values << value;
            value.clear();
            ++i;
            skipSpaces();
        } else {
            value += QLatin1Char(c);
            ++i;
        }
    }
    values << value;
    return values;
}
} // namespace

bool CSettingsRecord::holdsSerialisedValue(const QByteArray &contents)
{
    // Qt decodes a value through QDataStream when it starts with one of these (and ends with ")",
    // which is not asked here: such a value is refused either way). A plain text's leading "@" is
    // written "@@", so names and labels never start so.
    const QLatin1String variant("@Variant(");
    const QLatin1String dateTime("@DateTime(");
    int pos = 0;
    int lineStart = 0;
    int lineLength = 0;
    int equalsAt = -1;
    while (pos < contents.size()) {
        const int before = pos;
        if (readIniLine(contents, pos, lineStart, lineLength, equalsAt) && equalsAt >= 0) {
            for (const QString &value : unescapedIniValues(contents, equalsAt + 1, lineStart + lineLength)) {
                if (value.startsWith(variant) || value.startsWith(dateTime))
                    return true;
            }
        }
        if (pos <= before)
            ++pos;
    }
    return false;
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
    // A file with a byte order mark is read from a copy without it (the next save writes none).
    QString readFrom = path;
    QString scratch;
    if (usable && contents.startsWith(Utf8ByteOrderMark)) {
        QString scratchProblem;
        scratch = createScratchFile(path, "new", &scratchProblem);
        if (!scratch.isEmpty() && writeFileAtomically(scratch, withoutByteOrderMark(contents), &scratchProblem))
            readFrom = scratch;
    }
    struct RemoveScratch
    {
        const QString &file;
        ~RemoveScratch()
        {
            if (!file.isEmpty())
                QFile::remove(file);
        }
    } removeScratch{scratch};
    const std::unique_ptr<QSettings> file(usable ? new QSettings(readFrom, QSettings::IniFormat) : nullptr);
    try {
        assignFields(file.get());
    } catch (const std::bad_alloc &) {
        // Qt decodes an "@Variant(...)" value as serialised data, whose counts can ask for more
        // memory than there is: such a file reads as no file at all instead of ending the program.
        problem = path + QStringLiteral(" holds a value that cannot be decoded");
        logProblemOnce(QStringLiteral("CSettingsRecord - settings not read: %1; defaults in use").arg(problem));
        usable = false;
        assignFields(nullptr);
    }
    if (usable && file->status() == QSettings::FormatError) {
        // The values Qt could make out stay; a port from such a file is no one's choice.
        problem = path + QStringLiteral(" cannot be read as INI");
        logProblemOnce(QStringLiteral("CSettingsRecord - settings not read whole: %1; no port taken from it").arg(problem));
        unreadableKeptAside = true;
        usable = false;
    }
    if (!usable) {
        unreadable = problem;
        comPortName.clear();
    }
}

void CSettingsRecord::assignFields(const QSettings *file)
{
    auto value = [file](const QString &key, const QVariant &fallback) {
        return file ? file->value(key, fallback) : fallback;
    };
    auto bounded = [](const QString &key, QString result) {
        if (result.size() > TextLimit) {
            logProblemOnce(QStringLiteral("CSettingsRecord - %1 holds %2 characters: only the first %3 kept")
                               .arg(key)
                               .arg(result.size())
                               .arg(TextLimit));
            result.truncate(TextLimit);
        }
        return result;
    };
    auto text = [&value, &bounded](const QString &key, const QString &fallback) {
        return bounded(key, value(key, fallback).toString());
    };
    comPortName = text(QStringLiteral("comPortName"), QString());
    interfaceMode = text(QStringLiteral("interfaceMode"), QStringLiteral("extended"));
    relayBoxId = value(QStringLiteral("relayBoxId"), 1).toInt();
    relayBoxName = text(QStringLiteral("relayBoxName"), QString());
    label = text(QStringLiteral("label"), QString());
    for (int n = 1; n <= SlotCount; ++n) {
        // The RGB constructor drops the alpha byte: a loaded colour is always opaque.
        colors[n - 1] = QColor(QRgb(value(slotKey("Color_", n), DefaultColor).toUInt()));
    }
    for (int n = 1; n <= SlotCount; ++n)
        enabled[n - 1] = value(slotKey("Enabled", n), false).toBool();
    for (int n = 1; n <= SlotCount; ++n)
        angles[n - 1] = value(slotKey("Angles", n), 0).toDouble();
    for (int n = 1; n <= SlotCount; ++n) {
        const QString key = slotKey("RotorID_", n);
        const QVariant stored = value(key, defaultRotor(n));
        rotorIds[n - 1] = stored.toInt();
        if (!isUsableRotorId(rotorIds[n - 1])) {
            logProblemOnce(QStringLiteral("CSettingsRecord - %1=%2 is out of range: read as %3")
                               .arg(key, stored.toString().left(64))
                               .arg(defaultRotor(n)));
            rotorIds[n - 1] = defaultRotor(n);
        }
    }
    for (int n = 1; n <= SlotCount; ++n)
        names[n - 1] = text(slotKey("Names", n), QStringLiteral("Antena") + QString::number(n));
    for (int n = 1; n <= SlotCount; ++n)
        memories[n - 1] = text(slotKey("Memories", n), QStringLiteral("M") + QString::number(n));
    for (int n = 1; n <= SlotCount; ++n)
        radioNames[n - 1] = text(slotKey("RadioNames", n), QStringLiteral("Radio ") + QString::number(n));
    extendedSize = value(QStringLiteral("extendedSize"), QSize(441, 473)).toSize();
    miniSize = value(QStringLiteral("miniSize"), QSize(371, 160)).toSize();
    superMiniSize = value(QStringLiteral("superMiniSize"), QSize(371, 110)).toSize();
    extendedSizeStored = file && file->contains(QStringLiteral("extendedSize"));
    miniSizeStored = file && file->contains(QStringLiteral("miniSize"));
    superMiniSizeStored = file && file->contains(QStringLiteral("superMiniSize"));
    logEveryPass = value(QStringLiteral("Log/everyPass"), true).toBool();
    m_loadedLogEveryPass = logEveryPass;
    bandFollow.load(file);
    m_loadedBandFollow = bandFollow;
    sharing.load(file);
    m_loadedSharing = sharing;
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
// A window size may be written from a thread of its own.
std::atomic<quint64> g_savesWritten{0};
} // namespace

quint64 CSettingsRecord::savesWritten()
{
    return g_savesWritten;
}

bool CSettingsRecord::save() const
{
    writeDeferred();
    const QString path = filePath();
    QString problem;
    bool written = false;
    if (isReadOnlyFile(path)) {
        const QString line =
            QStringLiteral("CSettingsRecord::save() - settings not saved: %1 is read-only; it stays as it is (make "
                           "it writable to save again)")
                .arg(path);
        if (logProblemOnce(line)) {
            std::function<void(const QString &)> notice;
            {
                const std::lock_guard<std::mutex> lock(readOnlyNotice().mutex);
                notice = readOnlyNotice().notice;
            }
            if (notice)
                notice(path);
        }
        return false;
    }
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

    if (!old.isEmpty() && !startFromOldText(scratch, path, old, error))
        return false;

    int keyCount = 0;
    {
        QSettings s(scratch, QSettings::IniFormat);
        setValues(s);
        s.sync();
        if (s.status() == QSettings::AccessError) {
            *error = path + QStringLiteral(": the settings text could not be written");
            return false;
        }
        keyCount = s.allKeys().size();
    }
    return installText(scratch, path, keyCount, error);
}

bool CSettingsRecord::startFromOldText(QString &scratch, const QString &path, const QByteArray &old, QString *error)
{
    if (!writeFileAtomically(scratch, withoutByteOrderMark(old), error))
        return false;
    // A scratch file's name is new to QSettings, so it parses the bytes afresh (on the first look at them).
    QSettings check(scratch, QSettings::IniFormat);
    check.allKeys();
    if (check.status() != QSettings::FormatError)
        return true;
    const QString kept = unreadableKeptAs();
    QString keepProblem;
    if (!writeFileAtomically(kept, old, &keepProblem)) {
        *error = QStringLiteral("%1 cannot be read as INI and not be kept aside: %2").arg(path, keepProblem);
        return false;
    }
    qCDebug(importantLog,
            "CSettingsRecord::save() - %s cannot be read as INI: kept as %s, a new file written in its place",
            qUtf8Printable(logEscaped(path)), qUtf8Printable(logEscaped(kept)));
    QFile::remove(scratch);
    scratch = createScratchFile(path, "new", error);
    return !scratch.isEmpty();
}

void CSettingsRecord::setValues(QSettings &s) const
{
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
    if (logEveryPass != m_loadedLogEveryPass)
        s.setValue(QStringLiteral("Log/everyPass"), logEveryPass);
    if (bandFollow != m_loadedBandFollow)
        bandFollow.save(s);
    if (sharing != m_loadedSharing)
        sharing.save(s);
}

bool CSettingsRecord::installText(const QString &scratch, const QString &path, int keyCount, QString *error) const
{
    QByteArray text;
    bool exists = false;
    if (!readSettingsFile(scratch, &text, &exists, error))
        return false;
    if (!isCompleteIniText(text, keyCount)) {
        *error = QStringLiteral("%1: the settings text came out incomplete (%2 bytes; the disk may be full)")
                     .arg(path)
                     .arg(text.size());
        return false;
    }
    // The token lets other computers press the box's buttons: only the owner may read it. The
    // file's mode is set first, since the atomic write keeps the mode of the file it replaces.
    const bool secret = !sharing.token.isEmpty();
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (secret && QFile::exists(path))
        QFile::setPermissions(path, ownerOnly);
    // The bytes Qt 5 writes, whichever Qt made the text.
    if (!writeFileAtomically(path, qt5IniText(text), error))
        return false;
    if (secret)
        QFile::setPermissions(path, ownerOnly);
    return true;
}
