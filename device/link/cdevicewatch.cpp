/*
 * Turns directory change notices into two signals: one when a lost port's path exists again, one
 * when a new ttyUSB node with a by-id link turns up in its place. start() records the path and the
 * USB nodes present, then arms the watcher. A notice first re-aims the watcher, then looks for
 * another adapter, then tests the path. start() emits nothing itself, so a device that is already
 * back is reported at the next directory change. The path and the suggestion outlive stop(), until
 * the next start().
 */
#include "device/link/cdevicewatch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>

namespace {
// The nearest directory that exists on the way up from `directory`.
QString existingAncestor(QString directory)
{
    while (!directory.isEmpty() && !QFileInfo(directory).isDir()) {
        const QString up = QFileInfo(directory).absolutePath();
        // The root is its own parent, so without this test the climb could loop there.
        if (up == directory)
            return QString();
        directory = up;
    }
    return directory;
}

bool isPlainUsbName(const QString &fileName)
{
    static const QRegularExpression usb(QStringLiteral("^ttyUSB\\d+$"));
    return usb.match(fileName).hasMatch();
}

// Where udev keeps the by-id links for the devices of `deviceDirectory` (/dev/serial/by-id).
QString stableNameDirectory(const QString &deviceDirectory)
{
    return deviceDirectory + QStringLiteral("/serial/by-id");
}
} // namespace

CDeviceWatch::CDeviceWatch(QObject *parent) : QObject(parent) {}

CDeviceWatch::~CDeviceWatch() = default;

QString CDeviceWatch::devicePath(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

QStringList CDeviceWatch::linksTo(const QString &device, const QString &directory)
{
    QStringList names;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // A dangling link has an empty canonical path too, so an absent device would match every one
    // of them.
    if (canonical.isEmpty())
        return names;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() && entry.canonicalFilePath() == canonical)
            names.append(entry.absoluteFilePath());
    }
    return names;
}

void CDeviceWatch::start(const QString &portName)
{
    stop();
    m_path = devicePath(portName);
    m_suggested.clear();
    const QFileInfo info(m_path);
    // A missing node is no symbolic link, so for an unplugged adapter the name alone decides.
    m_plainUsb = !info.isSymLink() && isPlainUsbName(info.fileName());
    m_usbAtStart.clear();
    if (m_plainUsb) {
        // The baseline for lookForOtherAdapter(): with ttyUSB1 here at the start, a later ttyUSB2
        // counts as new and ttyUSB1 does not, even if it is replugged.
        const QStringList present = usbDevices();
        m_usbAtStart = QSet<QString>(present.begin(), present.end());
    }
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this]() { directoryChanged(); });
    rearm();
}

void CDeviceWatch::stop()
{
    // Deleted, not just emptied: a watch that is not needed holds no descriptor.
    delete m_watcher;
    m_watcher = nullptr;
}

bool CDeviceWatch::isWatching() const
{
    return m_watcher != nullptr;
}

QString CDeviceWatch::suggestedPortName() const
{
    return m_suggested;
}

// Applies the difference between the wanted and the watched directories. Qt drops a directory that
// was deleted, so one that is made again is missing from the watched list and is added anew.
void CDeviceWatch::rearm()
{
    if (!m_watcher)
        return;
    const QFileInfo info(m_path);
    QStringList wanted{existingAncestor(info.absolutePath())};
    if (info.isSymLink()) {
        // The link may stay while its target goes and comes back.
        const QString target = QFileInfo(info.absolutePath(), info.symLinkTarget()).absoluteFilePath();
        wanted << existingAncestor(QFileInfo(target).absolutePath());
    }
    // While /dev/serial does not exist this gives /dev, often already wanted, hence the removal of
    // duplicates below. Its creation changes /dev, and the next rearm() moves down towards by-id.
    if (m_plainUsb)
        wanted << existingAncestor(stableNameDirectory(info.absolutePath()));
    wanted.removeAll(QString());
    wanted.removeDuplicates();
    const QStringList watched = m_watcher->directories();
    for (const QString &directory : watched) {
        if (!wanted.contains(directory))
            m_watcher->removePath(directory);
    }
    for (const QString &directory : wanted) {
        if (!watched.contains(directory))
            m_watcher->addPath(directory);
    }
}

void CDeviceWatch::directoryChanged()
{
    // A directory on the way may have come back (or gone): watch the nearest one again.
    rearm();
    if (m_plainUsb)
        lookForOtherAdapter();
    // exists() follows links, so a link whose target is still gone does not count. The signal
    // repeats at later changes while the path exists and the watch runs.
    if (QFileInfo::exists(m_path))
        emit appeared();
}

QStringList CDeviceWatch::usbDevices() const
{
    QStringList devices;
    const QString directory = QFileInfo(m_path).absolutePath();
    // Device nodes are listed only with QDir::System.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isPlainUsbName(entry.fileName()))
            devices << entry.absoluteFilePath();
    }
    return devices;
}

void CDeviceWatch::lookForOtherAdapter()
{
    // One suggestion per start(), and none once the configured path itself is back.
    if (!m_suggested.isEmpty() || QFileInfo::exists(m_path))
        return;
    const QString byId = stableNameDirectory(QFileInfo(m_path).absolutePath());
    const QStringList devices = usbDevices();
    for (const QString &device : devices) {
        if (m_usbAtStart.contains(device))
            continue;
        const QStringList names = linksTo(device, byId);
        // The link's arrival changes a watched directory, which brings the search back here.
        if (names.isEmpty())
            continue; // udev makes the link a moment after the node
        // Set before the signal, so a slot can already read suggestedPortName(). linksTo() lists
        // by name, so the first of several links is the same each time.
        m_suggested = names.first();
        emit suggested(m_suggested, device);
        return;
    }
}
