#pragma once

#include <QByteArray>
#include <QString>

// The one writer of settings files (the INI file, its per-box copies, the map image). A file is
// replaced complete or not at all: the bytes go to a temporary file beside the target, every write is
// checked, the file is synced to disk and its size compared before it is renamed over the target. On
// any failure the target keeps its old contents, the temporary file is removed and *error says why.
//
// Only regular files are read or replaced: a symbolic link, FIFO, device or directory in the target's
// place is left alone (opening a FIFO would block, replacing a link would write somewhere else).

// The permission bits of a file the program makes (the INI file on its first save, a per-box copy, the
// map image, a log file, the single-copy lock): what the umask allows, and for the group and others
// no more than the INI file gives them, so a user who keeps the INI private keeps its copies private too.
// The owner always reads and writes (a read-only INI is no reason to make a log that cannot be written).
unsigned newFileMode();

// Whether the file at path is a regular file its user has made read-only (no write bit, or no write
// permission): the user's "do not change". Root, who may write anyway, counts the bits.
bool isReadOnlyFile(const QString &path);

// Reads the regular file at path. A missing file is no error: *exists is false and *bytes empty.
bool readSettingsFile(const QString &path, QByteArray *bytes, bool *exists, QString *error);

bool writeFileAtomically(const QString &target, const QByteArray &bytes, QString *error = nullptr);

// source may be reached through a symbolic link (a chosen image), but must be a regular file in the end.
// Copying a file onto itself keeps it.
bool copyFileAtomically(const QString &source, const QString &target, QString *error = nullptr);

// A new, empty file beside target with a name of its own ("<target>.<tag>-XXXXXX"), for writers that
// need a path; empty on failure.
QString createScratchFile(const QString &target, const char *tag, QString *error);
