/*
 * Decides once per process where the settings and the log live. The constructor finds the
 * executable's directory and asks isInstalledLayout() about it: a copy run in place keeps both
 * files there, an installed one gets per-user directories, created on the spot. What goes wrong is
 * kept as text for each directory, and logLocations() reports it later. The path getters only
 * build on the directories chosen then.
 */
#include "app/cfilelocations.h"

#include "app/logtext.h"
#include "app/messagehandler.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A function, not a global: the log may ask for its directory before main() has made anything.
QString appName()
{
    return QStringLiteral("VorlaneRemoteControl");
}

QString executableDirectory()
{
#ifdef Q_OS_WIN
    return QString();
#else
    char buffer[4096];
    // readlink() adds no terminating zero, so the string is built from the returned length. If the
    // link cannot be read, the current directory stands in.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(buffer, int(n))).absolutePath();
#endif
}

#ifndef Q_OS_WIN
// Creates dir and any missing parents, private to the user as the XDG rules ask for new directories.
// Returns the reason when dir is not a directory that can be written.
QString makeUsableDirectory(const QString &dir)
{
    // The path must be absolute, because each part is appended after a slash: "/a/b" makes "/a",
    // then "/a/b".
    const QStringList parts = QDir::cleanPath(dir).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // EEXIST is the normal case for parents, and an existing directory keeps its permissions.
        // It is also what a plain file of that name gives, which the stat() below catches for the
        // last part.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st;
    const QByteArray native = QFile::encodeName(dir);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a directory").arg(dir);
    // Creating a file in a directory takes both write and search permission.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 is not writable: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

// An XDG base directory: the variable when it holds an absolute path, else the fallback below home.
QString xdgDirectory(const char *variable, const QString &fallbackBelowHome)
{
    const QString value = QFile::decodeName(qgetenv(variable));
    // An unset or empty variable is not an absolute path either, so it takes the fallback as a
    // relative one does.
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}
#endif
} // namespace

const CFileLocations &CFileLocations::instance()
{
    // Built at the first call, which may therefore create directories on disk; later calls return
    // the same object.
    static const CFileLocations locations;
    return locations;
}

QStringList CFileLocations::installedBinDirs()
{
    QStringList dirs;
    for (const QString &dir :
         QString::fromUtf8(VORLANE_INSTALLED_BINDIRS).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Cleaned before the comparison, so "/usr/bin:/usr/bin/" yields one entry.
        const QString clean = QDir::cleanPath(dir);
        if (!dirs.contains(clean))
            dirs << clean;
    }
    return dirs;
}

bool CFileLocations::isInstalledLayout(const QString &executableDir, bool executableDirWritable,
                                       const QStringList &installedBinDirs)
{
    // Settings could not be saved beside the executable, so the directory's name no longer
    // matters.
    if (!executableDirWritable)
        return true;
    const QString dir = QDir::cleanPath(executableDir);
    // Compares the end of the path, so a tree placed below another root still counts as installed:
    // "/opt/root/usr/bin" matches "/usr/bin".
    for (const QString &bin : installedBinDirs) {
        // bin starts with '/', so a match always ends on a whole path component.
        if (QDir::isAbsolutePath(bin) && bin != QLatin1String("/") && dir.endsWith(QDir::cleanPath(bin)))
            return true;
    }
    return false;
}

CFileLocations::CFileLocations() : m_executableDir(::executableDirectory())
{
#ifdef Q_OS_WIN
    m_settingsDir = m_executableDir;
    m_logDir = QStringLiteral("c:");
#else
    // For root this usually succeeds even in system directories, so there the list of installed
    // directories is what recognises an installed copy.
    const bool writable = ::access(QFile::encodeName(m_executableDir).constData(), W_OK | X_OK) == 0;
    m_installed = isInstalledLayout(m_executableDir, writable, installedBinDirs());
    if (!m_installed) {
        // Just found writable, so there is nothing to create and both problem texts stay empty.
        m_settingsDir = m_logDir = m_executableDir;
        return;
    }
    // Qt 5 knows the configuration location but not yet the state location.
    m_settingsDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + appName();
    m_logDir = xdgDirectory("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') + appName();
    // Each directory has its own result, so an unusable log directory does not stop settings from
    // being saved. The chosen paths stay set even when a problem is found.
    m_settingsProblem = makeUsableDirectory(m_settingsDir);
    m_logProblem = makeUsableDirectory(m_logDir);
#endif
}

QString CFileLocations::settingsFilePath() const
{
    return m_settingsDir + QLatin1Char('/') + appName() + QStringLiteral(".ini");
}

QString CFileLocations::mapImagePath() const
{
    return m_settingsDir + QStringLiteral("/AzimuthalMap.png");
}

// Kept apart from the constructor: a message logged there could make the log ask instance() for
// its directory while that static is still being built. Call it once the object exists.
void CFileLocations::logLocations() const
{
    const char *layout = m_installed ? "installed, per-user directories" : "beside the executable";
    qDebug("CFileLocations - settings in [%s] (%s)", qUtf8Printable(logEscaped(m_settingsDir)), layout);
    qDebug("CFileLocations - log in [%s]", qUtf8Printable(logEscaped(m_logDir)));
    if (!m_settingsProblem.isEmpty())
        qCDebug(importantLog, "CFileLocations - settings directory unusable, %s: settings changes are not saved",
                qUtf8Printable(logEscaped(m_settingsProblem)));
    if (!m_logProblem.isEmpty())
        qCDebug(importantLog, "CFileLocations - log directory unusable, %s: messages go to standard output only",
                qUtf8Printable(logEscaped(m_logProblem)));
}
