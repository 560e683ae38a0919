#pragma once

// The real executable as an installed copy: started with HOME and the XDG base directories of a test,
// offscreen, its standard output collected.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include "tools/boxsim/boxsimprocess.h"

namespace installedprogram {

// A copy of the program at <root>/usr/bin, where a staged package would put it.
inline QString stageExecutable(const QString &root)
{
    const QString bin = root + QStringLiteral("/usr/bin");
    const QString exe = bin + QStringLiteral("/VorlaneRemoteControl");
    if (!QDir().mkpath(bin) || !QFile::copy(QStringLiteral(VORLANE_APP_PATH), exe))
        return QString();
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    return exe;
}

// home: the user's home; configHome/stateHome: the XDG variables, left unset when empty.
inline void start(QProcess &app, const QString &exe, const QString &home, const QString &configHome = QString(),
                  const QString &stateHome = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    if (!configHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    if (!stateHome.isEmpty())
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(exe, QStringList());
}

inline void stop(QProcess &app)
{
    stopProcess(app, 10000);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace installedprogram
