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
    void importantLinesInsideTheReserve();
    void programLogsWhatWentWrongInsideTheReserve();

private:
    bool mountTmpfs(const QString &dir, const char *size);
    bool fillDisk();
    static bool leaveFree(const QString &disk, qint64 bytes);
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
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "2"});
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

// Fills the file system at disk until about `bytes` are left free.
bool TestItFilesFullDisk::leaveFree(const QString &disk, qint64 bytes)
{
    QFile filler(disk + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, 'f');
    while (freeBytes(disk) - block.size() > bytes) {
        if (filler.write(block) != block.size())
            return false;
    }
    return true;
}

void TestItFilesFullDisk::importantLinesInsideTheReserve()
{
    const QString disk = m_root.filePath(QStringLiteral("importantdisk"));
    QVERIFY(mountTmpfs(disk, "24m"));
    QVERIFY(leaveFree(disk, CLog::ReserveBytes - 4 * 1024 * 1024));
    CLog log(QStringLiteral("VorlaneRemoteControl"), disk);
    const QByteArray ordinary(1000, 'o');
    for (int i = 0; i < 100; ++i)
        log.write(ordinary.constData());
    log.write("CSettingsRecord::save() - settings not saved: full", true);
    for (int i = 0; i < 2000; ++i) // two space checks' worth: the note comes once all the same
        log.write(ordinary.constData());
    log.write("CVorlaneRemoteControl - Ligacao perdida [/dev/ttyUSB0]: gone", true);
    QVERIFY(log.pausedForSpace());
    QByteArray text = readFile(log.filePath(0));
    QCOMPARE(text.count('\n'), 3);
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY2(lines[0].endsWith(" - CLog - less than 16777216 bytes free: ordinary lines held back until there is "
                               "room; warnings and errors still logged while 1048576 bytes are free"),
             lines[0].constData());
    QVERIFY(lines[1].endsWith(" - CSettingsRecord::save() - settings not saved: full"));
    QVERIFY(lines[2].endsWith(" - CVorlaneRemoteControl - Ligacao perdida [/dev/ttyUSB0]: gone"));

    // Below the last MiB even those stop: the space is the settings'.
    QVERIFY(leaveFree(disk, CLog::ImportantFloorBytes - 256 * 1024));
    for (int i = 0; i < 10; ++i)
        log.write("CSettingsRecord::save() - settings not saved: fuller", true);
    QCOMPARE(readFile(log.filePath(0)), text);
    QVERIFY(freeBytes(disk) > 0);

    // Room again: ordinary lines come back with one line that says so.
    QVERIFY(QFile::remove(disk + QStringLiteral("/filler")));
    for (int i = 0; i < 1100; ++i)
        log.write(ordinary.constData());
    log.write("back");
    QVERIFY(!log.pausedForSpace());
    text = readFile(log.filePath(0));
    QCOMPARE(text.count(" - CLog - room again (16777216 bytes kept free): logging resumed\n"), 1);
    QVERIFY(text.endsWith(" - back\n"));
}

void TestItFilesFullDisk::programLogsWhatWentWrongInsideTheReserve()
{
    const QString disk = m_root.filePath(QStringLiteral("programdisk"));
    QVERIFY(mountTmpfs(disk, "24m"));
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString exe = stageExecutable(m_root.filePath(QStringLiteral("stage2")));
    QVERIFY(!exe.isEmpty());
    const QString config = disk + QStringLiteral("/config");
    const QString state = disk + QStringLiteral("/state");
    // A directory where the INI file should be: refused, and said so.
    QVERIFY(QDir().mkpath(config + QStringLiteral("/VorlaneRemoteControl/VorlaneRemoteControl.ini")));
    QVERIFY(leaveFree(disk, CLog::ReserveBytes / 2));

    QProcess app;
    start(app, exe, m_root.filePath(QStringLiteral("home2")), config, state);
    QVERIFY(app.waitForStarted(10000));
    QByteArray out;
    // Settings that could not be read name no port: none is opened.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += app.readAll()).contains("CVorlaneRemoteControl::open() - Nenhuma porta escolhida: nada aberto\n"), 20000);
    stop(app);
    const QByteArray log = readFile(state + QStringLiteral("/VorlaneRemoteControl/VorlaneRemoteControl0.txt"));
    // On the console every line; in the file the note and the refused file only.
    QVERIFY(out.contains("CSettingsRecord - settings not read: "));
    QVERIFY(out.contains("CFileLocations - log in ["));
    QCOMPARE(log.count(" - CLog - less than 16777216 bytes free: ordinary lines held back"), 1);
    QCOMPARE(log.count(" - CSettingsRecord - settings not read: " + QFile::encodeName(config) +
                       "/VorlaneRemoteControl/VorlaneRemoteControl.ini is not a regular file; left alone; defaults "
                       "in use\n"),
             1);
    QVERIFY2(!log.contains("CFileLocations - log in ["), log.constData());
    // (A port that could not be opened would be logged, rightly: the line says why.)
    QVERIFY2(!log.contains("CVorlaneRemoteControl::open() - "), log.constData());
}

QTEST_GUILESS_MAIN(TestItFilesFullDisk)
#include "tst_it_filesfulldisk.moc"
