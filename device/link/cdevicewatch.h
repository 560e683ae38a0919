#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

// Watches for a serial port's device to come back while its link is down: the directory of the
// configured name (a by-id name: /dev/serial/by-id) and, for a symbolic link, the directory of
// its target; a directory that is gone too is watched through the nearest one that exists. For a
// plain /dev/ttyUSBn it also notices an adapter that comes back under another number and finds
// the by-id name that would have followed it. Nothing is watched while the link is up.
class CDeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit CDeviceWatch(QObject *parent = nullptr);
    ~CDeviceWatch() override;

    // The file a serial port name stands for ("ttyUSB0" is /dev/ttyUSB0).
    static QString devicePath(const QString &portName);
    // The symbolic links in `directory` that lead to `device` (udev's by-id links are relative).
    static QStringList linksTo(const QString &device, const QString &directory);

    // Starts watching for portName's device; the suggestion of the last watch is dropped.
    void start(const QString &portName);
    void stop();
    bool isWatching() const;
    // The by-id name of a USB adapter that came back under another number since start(); empty
    // when none did.
    QString suggestedPortName() const;

signals:
    // The device's name leads to a file again.
    void appeared();
    // An adapter came back as `device`; `stableName` would have followed it.
    void suggested(const QString &stableName, const QString &device);

private:
    void directoryChanged();
    void rearm();
    QStringList usbDevices() const;
    void lookForOtherAdapter();

    QFileSystemWatcher *m_watcher = nullptr;
    QString m_path;
    // Only for a plain /dev/ttyUSBn: the adapters there when the link went down.
    bool m_plainUsb = false;
    QSet<QString> m_usbAtStart;
    QString m_suggested;
};
