// A process killed in the instant between creating the settings lock file and writing its owner
// into it leaves an empty lock file beside the INI file (tst_it_filessave sees this happen). Nobody
// holds that lock, yet the next save waits until the file is old enough to be taken for stale,
// about half a minute, with the GUI thread blocked. A save must not wait on a lock without owner.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include "config/csettingsrecord.h"

class TestItFilesStaleLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveIgnoresOwnerlessLock();
};

void TestItFilesStaleLock::init()
{
    QFile::remove(CSettingsRecord::filePath());
    QFile::remove(CSettingsRecord::filePath() + QStringLiteral(".lock"));
}

void TestItFilesStaleLock::cleanup()
{
    init();
}

void TestItFilesStaleLock::saveIgnoresOwnerlessLock()
{
    CSettingsRecord().save();
    QFile lock(CSettingsRecord::filePath() + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly)); // created, owner never written
    lock.close();

    QElapsedTimer clock;
    clock.start();
    CSettingsRecord record;
    record.names[0] = QStringLiteral("after the crash");
    record.save();
    const qint64 waited = clock.elapsed();

    QCOMPARE(QSettings(CSettingsRecord::filePath(), QSettings::IniFormat).value(QStringLiteral("Names1")).toString(),
             QStringLiteral("after the crash"));
    // Generous: a save takes milliseconds; the wait for a stale-looking lock is about 30 s.
    QVERIFY2(waited < 10000, qPrintable(QStringLiteral("the save waited %1 ms on a lock nobody holds").arg(waited)));
}

QTEST_GUILESS_MAIN(TestItFilesStaleLock)
#include "tst_it_filesstalelock.moc"
