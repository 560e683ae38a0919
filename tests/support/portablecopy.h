#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "tools/boxsim/boxsimprocess.h"

// The program keeps its INI and log beside the executable: tests that start it run a private copy.

// A copy of the program in `dir`, with `ini` as its INI file when not empty; the executable's path, or
// empty on failure.
inline QString portableCopy(const QString &dir, const QByteArray &ini = {})
{
    const QString exe = dir + QStringLiteral("/VorlaneRemoteControl");
    if (!QFile::copy(QStringLiteral(VORLANE_APP_PATH), exe))
        return QString();
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    if (ini.isEmpty())
        return exe;
    QFile file(dir + QStringLiteral("/VorlaneRemoteControl.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size() || !file.flush())
        return QString();
    return exe;
}

inline QString portableCopy(const QTemporaryDir &dir, const QByteArray &ini = {})
{
    return portableCopy(dir.path(), ini);
}

// An INI file that names the simulator's port, then `more` lines.
inline QByteArray simulatorIni(const BoxSimProcess &sim, const QByteArray &more = "relayBoxId=0\n")
{
    return "[General]\ncomPortName=" + sim.portName().toUtf8() + "\n" + more;
}
