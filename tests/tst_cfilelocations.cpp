/*
 * Checks how the program decides between an installed copy and one that keeps its files beside the
 * executable. A table feeds the decision with a directory, a writable flag and a list of bin
 * directories; the other tests look at the real list and at the paths that the shared instance
 * gives this test program.
 */
#include "app/cfilelocations.h"
#include "config/csettingsrecord.h"

#include <QCoreApplication>
#include <QtTest>

class TestCFileLocations : public QObject
{
    Q_OBJECT

private slots:
    void installedLayout_data()
    {
        // The directory and its writability are plain arguments, so none of these paths has to
        // exist.
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QStringList>("binDirs");
        QTest::addColumn<bool>("installed");
        const QStringList usual{"/usr/local/bin", "/usr/bin"};
        QTest::newRow("build tree") << "/home/op/vorlane/build" << true << usual << false;
        QTest::newRow("portable copy") << "/home/op/VorlaneRemoteControl" << true << usual << false;
        QTest::newRow("Debian package, run by root") << "/usr/bin" << true << usual << true;
        QTest::newRow("cmake --install, run by root") << "/usr/local/bin" << true << usual << true;
        QTest::newRow("any user, directory not writable") << "/usr/bin" << false << usual << true;
        // This path ends in no bin directory: not being writable is enough by itself.
        QTest::newRow("portable copy on a read-only medium") << "/media/stick/vorlane" << false << usual << true;
        // A bin directory counts at the end of a longer path too: /tmp/stage followed by
        // /usr/local/bin.
        QTest::newRow("staged below a DESTDIR") << "/tmp/stage/usr/local/bin" << true << usual << true;
        // The match starts at a slash: this ends in "usr/bin" but not in "/usr/bin".
        QTest::newRow("a name that only ends alike") << "/home/op/myusr/bin" << true << usual << false;
        QTest::newRow("trailing slash") << "/usr/bin/" << true << usual << true;
        QTest::newRow("own prefix") << "/opt/vorlane/bin" << true << QStringList{"/opt/vorlane/bin", "/usr/bin"}
                                    << true;
        // The passed list decides alone; /usr/local/bin is not in it and so does not count.
        QTest::newRow("own prefix, elsewhere")
            << "/usr/local/bin" << true << QStringList{"/opt/vorlane/bin", "/usr/bin"} << false;
    }

    void installedLayout()
    {
        QFETCH(QString, executableDir);
        QFETCH(bool, writable);
        QFETCH(QStringList, binDirs);
        QFETCH(bool, installed);
        QCOMPARE(CFileLocations::isInstalledLayout(executableDir, writable, binDirs), installed);
    }

    void knowsBothInstallPrefixes()
    {
        const QStringList dirs = CFileLocations::installedBinDirs();
        QVERIFY2(dirs.contains(QStringLiteral(VORLANE_TEST_INSTALL_BINDIR)), qPrintable(dirs.join(' ')));
        QVERIFY2(dirs.contains(QStringLiteral("/usr/bin")), qPrintable(dirs.join(' ')));
    }

    void testsRunBesideTheirExecutable()
    {
        const CFileLocations &here = CFileLocations::instance();
        // Holds while the test program lies in a writable directory outside the bin directories;
        // the paths below depend on it.
        QVERIFY(!here.installed());
        QCOMPARE(here.settingsDirectory(), QCoreApplication::applicationDirPath());
        QCOMPARE(here.logDirectory(), QCoreApplication::applicationDirPath());
        QCOMPARE(CSettingsRecord::filePath(), QCoreApplication::applicationDirPath() + "/VorlaneRemoteControl.ini");
        QCOMPARE(here.mapImagePath(), QCoreApplication::applicationDirPath() + "/AzimuthalMap.png");
    }
};

QTEST_GUILESS_MAIN(TestCFileLocations)
#include "tst_cfilelocations.moc"
