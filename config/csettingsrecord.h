#pragma once

#include "config/cbandfollowsettings.h"
#include "config/csharingsettings.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <functional>

class QSettings;

// The whole INI file as one value. Constructing a record loads the file; save() writes every
// key back. Whoever changes a setting loads a fresh record, changes it and saves at once; only a
// deferred writer (see below) may keep a change in memory for a while.
class CSettingsRecord
{
public:
    static constexpr int SlotCount = 10;
    // The most characters a text read from the file keeps (names, labels, memories, the port name):
    // more would only cost memory and time in every widget that shows it. The editors take no more.
    static constexpr int TextLimit = 256;

    CSettingsRecord();

    // Writes the file complete or not at all; a failure keeps the file on disk as it was and is logged.
    // True when the file was written.
    bool save() const;
    // How many saves have written the file in this run: who waits for the file to take writes again
    // compares it.
    static quint64 savesWritten();

    // A setting that changes many times a second (the window's size while it is dragged) is kept in
    // memory and written later by its owner's writer. Every load and save runs the writer first, and
    // so must whoever reads the file itself, so that no load misses the change and no save
    // overwrites it. One writer at a time: a new one replaces the old; removing takes only the
    // owner's own. The writer may load and save records itself (it is not run again from there).
    // It runs only for loads and saves on the thread that set it; one on another thread (a write
    // the owner started there) is the owner's to wait for before it touches the file again.
    static void setDeferredWriter(const void *owner, std::function<void()> writer);
    static void removeDeferredWriter(const void *owner);
    static void writeDeferred();

    // Absolute path of the INI file (see CFileLocations).
    static QString filePath();

    // The port a first start uses when the INI file names none. On Linux "COM1" never exists: the first
    // USB serial adapter listed (ttyUSB*, ttyACM*), else the first port listed, else "COM1".
    static QString firstStartPortName(const QStringList &availablePorts);

    // A stored heading as the window can use it: the "no heading" -1 and headings from 0 up to
    // (not including) 360 stay as they are; anything else (NaN, infinities, values no heading
    // input produces) is shown as 0, as a heading reply from the box is. The record itself keeps
    // what the file holds, so a save writes it back unchanged.
    static double usableHeading(double stored);

    // Qt reads a value that starts "@Variant(" (or "@DateTime(") after unescaping as a serialised
    // object of any type, and hostile contents can make that decoding exhaust memory or crash inside
    // Qt. The record never writes one (a plain text's leading "@" is written "@@"): a file that holds
    // one reads as no file at all, and a save leaves it as it is. Such text elsewhere in a value is plain.
    static bool holdsSerialisedValue(const QByteArray &contents);

    int relayBoxId = 0;
    QSize extendedSize;
    QSize miniSize;
    QSize superMiniSize;
    // Whether the file holds the size (a first start has none: the window then picks a legible one).
    bool extendedSizeStored = false;
    bool miniSizeStored = false;
    bool superMiniSizeStored = false;
    QString label;
    QString relayBoxName;
    QString comPortName;
    QString interfaceMode;
    QColor colors[SlotCount];
    bool enabled[SlotCount] = {};
    int rotorIds[SlotCount] = {};
    double angles[SlotCount] = {};
    QString names[SlotCount];
    QString memories[SlotCount];
    QString radioNames[SlotCount];
    // The [BandFollow] group; a save writes it only when it differs from what was loaded, so a file
    // without the group keeps its keys as they were.
    CBandFollowSettings bandFollow;
    // The [Sharing] group, written the same way. The file is kept readable by its owner only
    // while the group holds a token.
    CSharingSettings sharing;

private:
    void load();
    void assignFields(const QSettings *file);
    bool writeTo(const QString &path, QString *error) const;

    CBandFollowSettings m_loadedBandFollow;
    CSharingSettings m_loadedSharing;
};
