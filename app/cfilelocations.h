#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files, decided once per process.
//
// A copy run from a directory its user can write (the demo, a portable copy, every test) keeps the INI
// file, its per-box copies, the map image and the log beside the executable. An installed copy keeps the
// settings in the per-user configuration directory ($XDG_CONFIG_HOME/VorlaneRemoteControl) and the log in
// the per-user state directory ($XDG_STATE_HOME/VorlaneRemoteControl), and creates both.
//
// Needs no QCoreApplication: the log may open its file before the application object exists.
class CFileLocations
{
public:
    static const CFileLocations &instance();

    // The rule itself. installedBinDirs are the absolute bin directories of the prefixes the program is
    // installed under; a staged copy below another root (a DESTDIR install) counts as installed too.
    static bool isInstalledLayout(const QString &executableDir, bool executableDirWritable,
                                  const QStringList &installedBinDirs);
    // The bin directories this build installs to: its own install prefix and the package's (/usr).
    static QStringList installedBinDirs();

    bool installed() const { return m_installed; }
    QString executableDirectory() const { return m_executableDir; }
    QString settingsDirectory() const { return m_settingsDir; }
    QString logDirectory() const { return m_logDir; }

    QString settingsFilePath() const;
    QString mapImagePath() const;

    // Logs where the settings and the log live, and any directory that cannot be used.
    void logLocations() const;

private:
    CFileLocations();

    bool m_installed = false;
    QString m_executableDir;
    QString m_settingsDir;
    QString m_logDir;
    // Why a directory cannot be used (empty when it can): logged by logLocations().
    QString m_settingsProblem;
    QString m_logProblem;
};
