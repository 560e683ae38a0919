// The installed program on a full disk: its settings directory and its log directory lie on a small
// file system (a tmpfs mounted by the test, which needs root) that is filled to the last byte. The
// start-up save must leave the operator's INI file as it was and say so once; after space is freed
// the next start finds the same settings. And the log itself never eats the last space a settings
// file needs.

#include "app/clog.h"
#include "config/atomicfilecopy.h"
#include "support/installedprogram.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace installedprogram;

class TestItFilesFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startOnFullDiskKeepsSettings();
    void logKeepsItsReserve();

private:
    bool mountTmpfs(const QString &dir, const char *size);
    bool fillDisk();
    QStringList unfinishedWrites() const;

    QTemporaryDir m_root;
    QString m_disk;
    QStringList m_mounts;
};

bool TestItFilesFullDisk::mountTmpfs(const QString &dir, const char *size)
{
    const QByteArray options = QByteArray("size=") + size + ",mode=0755";
    if (!QDir().mkpath(dir) ||
        ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) != 0)
        return false;
    m_mounts << dir;
    return true;
}

qint64 freeBytes(const QString &dir)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(dir).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
}

void TestItFilesFullDisk::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_disk = m_root.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(m_disk));
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    if (!mountTmpfs(m_disk, "512k"))
        QSKIP(qPrintable(
            QStringLiteral("cannot mount a tmpfs here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
}

void TestItFilesFullDisk::cleanupTestCase()
{
    for (const QString &dir : m_mounts)
        ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
}

// Writes a filler file until the file system refuses another byte.
bool TestItFilesFullDisk::fillDisk()
{
    QFile filler(m_disk + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("f", 1) == 1) {
    }
    return true;
}

QStringList TestItFilesFullDisk::unfinishedWrites() const
{
    QStringList result;
    const QDir config(m_disk + QStringLiteral("/config/VorlaneRemoteControl"));
    for (const QString &name : config.entryList(QDir::Files | QDir::Hidden)) {
        // The lock file of the single-copy rule stays behind a killed copy; the next start takes it over.
        if (name != QLatin1String("VorlaneRemoteControl.ini") && name != QLatin1String("VorlaneRemoteControl.lock"))
            result << name;
    }
    return result;
}

void TestItFilesFullDisk::startOnFullDiskKeepsSettings()
{
    BoxSimProcess sim({"--model", "switch", "--antenna", "2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString exe = stageExecutable(m_root.filePath(QStringLiteral("stage")));
    QVERIFY(!exe.isEmpty());
    const QString home = m_root.filePath(QStringLiteral("home"));
    const QString config = m_disk + QStringLiteral("/config");
    const QString state = m_disk + QStringLiteral("/state");
    const QString ini = config + QStringLiteral("/VorlaneRemoteControl/VorlaneRemoteControl.ini");

    // The operator's settings, from an earlier run.
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\ncomPortName=" + sim.portName().toUtf8() +
                "\nrelayBoxId=0\nrelayBoxName=Tower\nNames1=Dipole 80m\n");
    }
    const QByteArray before = readFile(ini);
    QVERIFY(fillDisk());

    {
        QProcess app;
        start(app, exe, home, config, state);
        QVERIFY(app.waitForStarted(10000));
        // The port came from the file: the box is polled.
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAll()).contains("CSettingsRecord::save() - settings not saved: "),
                                 20000);
        stop(app);
        out += app.readAll();
        QVERIFY2(out.contains("No space left on device") || out.contains("the settings text came out incomplete"),
                 out.left(3000).constData());
        QCOMPARE(out.count("CSettingsRecord::save() - settings not saved: "), 1);
    }
    QCOMPARE(readFile(ini), before);
    QCOMPARE(unfinishedWrites(), QStringList());

    // Room again: the next start finds the same settings and completes the file.
    QVERIFY(QFile::remove(m_disk + QStringLiteral("/filler")));
    sim.clearReceived();
    {
        QProcess app;
        start(app, exe, home, config, state);
        QVERIFY(app.waitForStarted(10000));
        QVERIFY(sim.waitForReceived("K0\r\n", 20000, 5));
        QTRY_VERIFY_WITH_TIMEOUT(QSettings(ini, QSettings::IniFormat).allKeys().size() == 78, 20000);
        stop(app);
        QVERIFY(!app.readAll().contains("settings not saved"));
    }
    QSettings after(ini, QSettings::IniFormat);
    QCOMPARE(after.value(QStringLiteral("comPortName")).toString(), sim.portName());
    QCOMPARE(after.value(QStringLiteral("relayBoxName")).toString(), QStringLiteral("Tower"));
    QCOMPARE(after.value(QStringLiteral("Names1")).toString(), QStringLiteral("Dipole 80m"));
    QCOMPARE(unfinishedWrites(), QStringList());
    // The log lay on the same file system, far below its reserve: it wrote nothing there.
    QCOMPARE(readFile(state + QStringLiteral("/VorlaneRemoteControl/VorlaneRemoteControl0.txt")), QByteArray());
}

void TestItFilesFullDisk::logKeepsItsReserve()
{
    const QString disk = m_root.filePath(QStringLiteral("logdisk"));
    QVERIFY(mountTmpfs(disk, "24m"));
    // Leave the log 3 MiB above its reserve.
    {
        QFile filler(disk + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        QVERIFY(filler.resize(0));
        const QByteArray block(1024 * 1024, 'f');
        while (freeBytes(disk) - block.size() > CLog::ReserveBytes + 3 * block.size())
            QCOMPARE(filler.write(block), qint64(block.size()));
        QVERIFY(filler.flush());
    }
    CLog log(QStringLiteral("VorlaneRemoteControl"), disk);
    const QByteArray line(1000, 'x');
    for (int i = 0; i < 8 * 1024; ++i) // 8 MiB of lines
        log.write(line.constData());
    QVERIFY(log.pausedForSpace());
    // At most one check's worth of text below the reserve.
    QVERIFY2(freeBytes(disk) >= CLog::ReserveBytes - CLog::SpaceCheckBytes - 64 * 1024,
             qPrintable(QString::number(freeBytes(disk))));
    QVERIFY(QFileInfo(log.filePath(0)).size() < 5 * 1024 * 1024);
    // The settings still find room.
    QString problem;
    QVERIFY2(writeFileAtomically(disk + QStringLiteral("/VorlaneRemoteControl.ini"), QByteArray(8192, 's'), &problem),
             qPrintable(problem));

    // Room again: after the next check the lines reach the file again.
    QVERIFY(QFile::remove(disk + QStringLiteral("/filler")));
    for (int i = 0; i < 1100; ++i)
        log.write(line.constData());
    log.write("back");
    QVERIFY(!log.pausedForSpace());
    QVERIFY(readFile(log.filePath(0)).endsWith(" - back\n"));
}

QTEST_GUILESS_MAIN(TestItFilesFullDisk)
#include "tst_it_filesfulldisk.moc"
