// The [Sharing] group: its defaults, a round trip through the INI file, the file's mode once it
// holds a token, the token itself, and the server's token comparison and refusal pauses.
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "config/csharingsettings.h"
#include "sharing/csharingserver.h"

// Checks the sharing settings on their way through CSettingsRecord to the INI file and back, then
// two static helpers of CSharingServer. A record reads the file when it is constructed and writes
// it only on save(), so the tests make a new record to see what is on disk. They all use the same
// file, which init() and cleanup() remove to give each test the defaults.
class TestSharingSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultsAreOffAndLoopback();
    void roundTripThroughTheFile();
    void badValuesReadAsDefaults_data();
    void badValuesReadAsDefaults();
    void fileWithATokenIsTheOwnersOnly();
    void tokensAreRandomAndLongEnough();
    void sameSecret_data();
    void sameSecret();
    void refusalsSlowDown();
};

void TestSharingSettings::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestSharingSettings::cleanup()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestSharingSettings::defaultsAreOffAndLoopback()
{
    const CSettingsRecord record;
    QCOMPARE(record.sharing.enabled, false);
    QCOMPARE(record.sharing.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(record.sharing.port, CSharingSettings::DefaultPort);
    QVERIFY(record.sharing.token.isEmpty());
    QVERIFY(record.sharing.allowed.isEmpty());
}

void TestSharingSettings::roundTripThroughTheFile()
{
    CSettingsRecord record;
    record.sharing.enabled = true;
    record.sharing.address = QStringLiteral("192.168.1.10");
    record.sharing.port = 4999;
    record.sharing.token = QStringLiteral("00112233445566778899aabbccddeeff");
    record.sharing.allowed = QStringList{QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.7")};
    QVERIFY(record.save());

    // Looks at the stored text itself, which a round trip through CSettingsRecord alone would not
    // pin down. The allowed list has to be one comma-joined string: stored as a list of two it
    // would come back as a QStringList, whose toString() is empty.
    QSettings file(CSettingsRecord::filePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Sharing/enabled")).toString(), QStringLiteral("true"));
    QCOMPARE(file.value(QStringLiteral("Sharing/allowed")).toString(), QStringLiteral("192.168.1.0/24,10.0.0.7"));

    const CSettingsRecord loaded;
    QVERIFY(loaded.sharing == record.sharing);
}

void TestSharingSettings::badValuesReadAsDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Valid ports run from 1 to 65535; this row and the next sit just outside.
    QTest::newRow("port 0") << "port" << "0";
    QTest::newRow("port too large") << "port" << "65536";
    QTest::newRow("port text") << "port" << "http";
    QTest::newRow("enabled text") << "enabled" << "yes please";
}

void TestSharingSettings::badValuesReadAsDefaults()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    {
        // The inner block matters: QSettings writes its changes out at the latest when it is
        // destroyed, which must happen before the record below reads the file.
        QSettings file(CSettingsRecord::filePath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Sharing/") + key, value);
    }
    const CSettingsRecord record;
    // Compares the whole group, so a bad value must fall back to its default and leave the other
    // fields at theirs.
    QVERIFY(record.sharing == CSharingSettings());
}

void TestSharingSettings::fileWithATokenIsTheOwnersOnly()
{
    // The owner's bits are left out of the mask, so the checks below ask only that nobody else has
    // any access.
    const QFile::Permissions groupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                            | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    CSettingsRecord record;
    QVERIFY(record.save());
    QVERIFY(QFile::permissions(CSettingsRecord::filePath()) & QFile::ReadOther); // as before: no secret yet

    // The file already exists and others can read it, so save() has to tighten the mode of an
    // existing file too.
    record.sharing.token = CSharingSettings::newToken();
    QVERIFY(record.save());
    QCOMPARE(QFile::permissions(CSettingsRecord::filePath()) & groupOrOthers, QFile::Permissions());

    // Later saves keep it so.
    CSettingsRecord again;
    again.label = QStringLiteral("Box A");
    QVERIFY(again.save());
    QCOMPARE(QFile::permissions(CSettingsRecord::filePath()) & groupOrOthers, QFile::Permissions());
}

void TestSharingSettings::tokensAreRandomAndLongEnough()
{
    const QString first = CSharingSettings::newToken();
    const QString second = CSharingSettings::newToken();
    // 32 lower-case hex digits, 4 bits each, make 128 bits.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch(), qPrintable(first));
    QVERIFY(first != second);
}

void TestSharingSettings::sameSecret_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("same");

    QTest::newRow("equal") << QByteArray("abcdef") << QByteArray("abcdef") << true;
    QTest::newRow("last byte differs") << QByteArray("abcdeg") << QByteArray("abcdef") << false;
    QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcdef") << false;
    QTest::newRow("longer") << QByteArray("abcdefg") << QByteArray("abcdef") << false;
    // The explicit length keeps the NUL as a seventh byte; a comparison that stopped at NUL would
    // wrongly find these equal.
    QTest::newRow("padded with NUL") << QByteArray("abcdef\0", 7) << QByteArray("abcdef") << false;
    QTest::newRow("empty guess") << QByteArray() << QByteArray("abcdef") << false;
    // No token set: nobody gets in, not even with an empty guess.
    QTest::newRow("nothing expected") << QByteArray() << QByteArray() << false;
}

void TestSharingSettings::sameSecret()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, expected);
    QFETCH(bool, same);
    QCOMPARE(CSharingServer::sameSecret(given, expected), same);
}

// The pause may stay level or grow with the number of failures but must not shrink or pass 8000
// ms, so a client that keeps failing is slowed without being held for ever longer.
void TestSharingSettings::refusalsSlowDown()
{
    int previous = 0;
    for (int failures = 0; failures < 10; ++failures) {
        const int delay = CSharingServer::refusalDelayMs(failures);
        QVERIFY(delay >= previous);
        QVERIFY(delay <= 8000);
        previous = delay;
    }
    // A constant pause would pass the loop above, so this asks for real growth between no failures
    // and five.
    QVERIFY(CSharingServer::refusalDelayMs(5) > CSharingServer::refusalDelayMs(0));
}

QTEST_GUILESS_MAIN(TestSharingSettings)
#include "tst_csharingsettings.moc"
