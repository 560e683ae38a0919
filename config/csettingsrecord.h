#pragma once

#include "bandfollow/cbandfollowsettings.h"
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

    // A read-only INI file is its user's "do not change": no save replaces it. The first refusal (the one
    // that is logged) is told to the notice, on the thread of that save; one notice at a time, removed
    // only by its owner.
    static void setReadOnlyNotice(const void *owner, std::function<void(const QString &path)> notice);
    static void removeReadOnlyNotice(const void *owner);

    // The rotor numbers a file may give an antenna: -1 (none) up to one rotor per antenna slot. Others
    // (RotorID_1=2147483647) read as the slot's default, since every panel and map adds to the number.
    static bool isUsableRotorId(int stored);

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
    // Empty until the operator picks a port: a file without one (a first start), or one that could
    // not be read, opens nothing.
    QString comPortName;
    QString interfaceMode;
    QColor colors[SlotCount];
    bool enabled[SlotCount] = {};
    int rotorIds[SlotCount] = {};
    double angles[SlotCount] = {};
    QString names[SlotCount];
    QString memories[SlotCount];
    QString radioNames[SlotCount];
    // Why the file could not be read (not a regular file, a serialised value, not INI text); empty when
    // it was read or is not there. Such a record holds no port, and the defaults (for text that is not
    // INI: what Qt could make out of it).
    QString unreadable;
    // True when a save keeps the unreadable file aside (as unreadableKeptAs()) and writes a new one;
    // otherwise saves leave it as it is.
    bool unreadableKeptAside = false;
    static QString unreadableKeptAs();
    // [Log] everyPass: false logs a status pass's lines only when its reply differs from the last one
    // logged or the pass failed. Written, like the group, only when it differs from what was loaded.
    bool logEveryPass = true;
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
    // The steps of writeTo: the old text copied into the scratch file (or, unreadable, kept aside and
    // a new scratch file made), every value set, and the text checked and put in the file's place.
    static bool startFromOldText(QString &scratch, const QString &path, const QByteArray &old, QString *error);
    void setValues(QSettings &s) const;
    bool installText(const QString &scratch, const QString &path, int keyCount, QString *error) const;

    CBandFollowSettings m_loadedBandFollow;
    bool m_loadedLogEveryPass = true;
    CSharingSettings m_loadedSharing;
};
