/*
 * Checks the antenna table of CBandFollowSettings and how it travels through the [BandFollow]
 * group of the INI file. A CSettingsRecord loads the file when it is built and writes it in
 * save(), so the tests build a new record to see what was stored. Small helpers write and read the
 * same file without the record, which shows exact spelling and keys it does not know. The tests
 * share one path, and init() clears it before each.
 */
#include "bandfollow/cbandfollowsettings.h"
#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"
#include "support/logcapture.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

class TestCBandFollowSettings : public QObject
{
    Q_OBJECT

private:
    static QString ini() { return CSettingsRecord::filePath(); }

    static QByteArray fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeIni(const QByteArray &text)
    {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Key names come without the group prefix, and sorted, so they can be compared with a fixed
    // list.
    static QStringList groupKeys()
    {
        QSettings s(ini(), QSettings::IniFormat);
        s.beginGroup(QStringLiteral("BandFollow"));
        QStringList keys = s.allKeys();
        keys.sort();
        return keys;
    }

    static QString groupValue(const QString &key)
    {
        return QSettings(ini(), QSettings::IniFormat).value(QStringLiteral("BandFollow/") + key).toString();
    }

private slots:
    // Qt Test runs this before each test function and each data row. The trailing * also takes
    // files whose names merely begin with the INI's name, so such leftovers do not reach the next
    // test.
    void init()
    {
        const QFileInfo info(ini());
        QDir dir = info.dir();
        for (const QString &name : dir.entryList({info.fileName() + QStringLiteral("*")}, QDir::Files | QDir::Hidden))
            dir.remove(name);
    }

    void tableSetAndClear()
    {
        CBandFollowSettings s;
        QCOMPARE(s.antennaFor(0, "40m"), 0);
        s.setAntennaFor(0, "40m", 2);
        s.setAntennaFor(2, "70cm", 6);
        QCOMPARE(s.antennaFor(0, "40m"), 2);
        QCOMPARE(s.antennaFor(1, "40m"), 0);
        QCOMPARE(s.antennaFor(2, "70cm"), 6);
        s.setAntennaFor(0, "40m", 0);
        QCOMPARE(s.antennaFor(0, "40m"), 0);
        // Out of range never enters the table.
        s.setAntennaFor(0, "20m", 7);
        // Radios run from 0 to 2 and antennas from 1 to 6, so 3 and -1 lie just outside; 23cm and
        // the empty name are no bands of the table. Such calls are ignored, not clamped.
        s.setAntennaFor(3, "20m", 1);
        s.setAntennaFor(-1, "20m", 1);
        s.setAntennaFor(0, "23cm", 1);
        s.setAntennaFor(0, QString(), 1);
        QCOMPARE(s.antennaFor(0, "20m"), 0);
        QCOMPARE(s.antennaFor(0, "23cm"), 0);
        QCOMPARE(s.antennaFor(0, QString()), 0);
        QCOMPARE(s.antennaFor(3, "20m"), 0);
        // Equality shows that clearing 40m and the refused calls left no entry behind: only radio
        // 3's 70cm counts.
        QVERIFY(s == [] {
            CBandFollowSettings t;
            t.setAntennaFor(2, "70cm", 6);
            return t;
        }());
    }

    // A save that changes nothing in the group adds no group: the file keeps its bytes.
    void fileWithoutGroupStaysWithout()
    {
        CSettingsRecord().save();
        const QByteArray first = fileText(ini());
        QVERIFY(!first.contains("BandFollow"));
        {
            CSettingsRecord r;
            r.names[0] = QStringLiteral("Dipole");
            r.save();
        }
        const QByteArray second = fileText(ini());
        QVERIFY(!second.contains("BandFollow"));
        // 78 is the count of keys without the group; the save test further down adds its own to
        // it.
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).allKeys().size(), 78);
        CSettingsRecord().save();
        QCOMPARE(fileText(ini()), second);
    }

    void exampleFileLoads()
    {
        // Keys count radios and rigs from 1 and the members from 0, so radio1_40m=2 is read back
        // as antennaFor(0, "40m").
        writeIni("[BandFollow]\nenabled=false\nlockWhileTransmitting=false\nrig1=127.0.0.1:4532\nrig2=\nrig3=\n"
                 "radio1_40m=2\nradio1_20m=3\n");
        const CSettingsRecord r;
        QCOMPARE(r.bandFollow.enabled, false);
        QCOMPARE(r.bandFollow.lockWhileTransmitting, false);
        QCOMPARE(r.bandFollow.rigs[0], QStringLiteral("127.0.0.1:4532"));
        QCOMPARE(r.bandFollow.rigs[1], QString());
        QCOMPARE(r.bandFollow.antennaFor(0, "40m"), 2);
        QCOMPARE(r.bandFollow.antennaFor(0, "20m"), 3);
        QCOMPARE(r.bandFollow.antennaFor(0, "15m"), 0);
        QCOMPARE(r.bandFollow.antennaFor(1, "40m"), 0);
    }

    void saveWritesTheKeysSpelledExactly()
    {
        {
            CSettingsRecord r;
            r.bandFollow.enabled = true;
            r.bandFollow.lockWhileTransmitting = true;
            r.bandFollow.rigs[0] = QStringLiteral("127.0.0.1:4532");
            r.bandFollow.rigs[2] = QStringLiteral("[::1]:4534");
            r.bandFollow.setAntennaFor(0, "40m", 2);
            r.bandFollow.setAntennaFor(1, "160m", 1);
            r.bandFollow.setAntennaFor(2, "70cm", 6);
            r.save();
        }
        // Two switches, three rigs and three antennas make the eight keys. An empty rig is still
        // written, an antenna that is none is not.
        QCOMPARE(groupKeys(), QStringList({"enabled", "lockWhileTransmitting", "radio1_40m", "radio2_160m",
                                           "radio3_70cm", "rig1", "rig2", "rig3"}));
        // Raw text is compared because QSettings would hide quoting or escaping, for instance
        // around the brackets in rig3.
        const QByteArray text = fileText(ini());
        QVERIFY(text.contains("[BandFollow]\n"));
        for (const char *line : {"enabled=true\n", "lockWhileTransmitting=true\n", "rig1=127.0.0.1:4532\n", "rig2=\n",
                                 "rig3=[::1]:4534\n", "radio1_40m=2\n", "radio2_160m=1\n", "radio3_70cm=6\n"})
            QVERIFY2(text.contains(line), line);
        // The rest of the file is as it always was.
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.allKeys().size(), 78 + 8);

        const CSettingsRecord back;
        QCOMPARE(back.bandFollow.enabled, true);
        QCOMPARE(back.bandFollow.rigs[2], QStringLiteral("[::1]:4534"));
        QCOMPARE(back.bandFollow.antennaFor(2, "70cm"), 6);

        // Setting 0 takes the key out of the file instead of writing radio1_40m=0, and leaves the
        // other radios' keys.
        CSettingsRecord cleared;
        cleared.bandFollow.setAntennaFor(0, "40m", 0);
        cleared.save();
        QVERIFY(!groupKeys().contains("radio1_40m"));
        QVERIFY(groupKeys().contains("radio3_70cm"));
    }

    void unknownKeysInTheGroupAreKept()
    {
        writeIni("[BandFollow]\nenabled=false\nradio1_2200m=3\nmyScriptNote=keep me\nradio1_40m=2\n");
        {
            // The save changes the group, which also holds keys the record has no place for, and
            // these must survive beside the new radio1_20m.
            CSettingsRecord r;
            r.bandFollow.enabled = true;
            r.bandFollow.setAntennaFor(0, "20m", 4);
            r.save();
        }
        QCOMPARE(groupValue("radio1_2200m"), QStringLiteral("3"));
        QCOMPARE(groupValue("myScriptNote"), QStringLiteral("keep me"));
        QCOMPARE(groupValue("radio1_40m"), QStringLiteral("2"));
        QCOMPARE(groupValue("radio1_20m"), QStringLiteral("4"));
        QCOMPARE(groupValue("enabled"), QStringLiteral("true"));
    }

    void outOfRangeReadsAsNone_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("logged");
        QTest::newRow("antenna 7") << QByteArray("radio1_40m") << QByteArray("7") << true;
        QTest::newRow("antenna -1") << QByteArray("radio2_20m") << QByteArray("-1") << true;
        QTest::newRow("not a number") << QByteArray("radio3_6m") << QByteArray("two") << true;
        // Must not be cut down to antenna 2.
        QTest::newRow("fraction") << QByteArray("radio1_10m") << QByteArray("2.5") << true;
        // An empty value and 0 are regular ways to say none, so neither is logged.
        QTest::newRow("empty is none") << QByteArray("radio1_15m") << QByteArray("") << false;
        QTest::newRow("zero is none") << QByteArray("radio1_17m") << QByteArray("0") << false;
        QTest::newRow("enabled yes") << QByteArray("enabled") << QByteArray("yes") << true;
        QTest::newRow("lock 2") << QByteArray("lockWhileTransmitting") << QByteArray("2") << true;
    }

    void outOfRangeReadsAsNone()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, logged);
        writeIni("[BandFollow]\n" + key + "=" + value + "\n");
        LogCapture log;
        // Three loads but at most one log line: the same odd value is reported once, not at each
        // load.
        for (int load = 0; load < 3; ++load) {
            const CSettingsRecord r;
            QCOMPARE(r.bandFollow, CBandFollowSettings());
        }
        const QString prefix = QStringLiteral("CBandFollowSettings - [BandFollow] %1=").arg(QString(key));
        QCOMPARE(log.countStartingWith(prefix), logged ? 1 : 0);
        if (logged)
            QVERIFY(log.linesStartingWith(prefix).first().endsWith(key.startsWith("radio") ? "read as none"
                                                                                           : "read as false"));
        // A save that leaves the group alone leaves the odd value as the operator wrote it.
        CSettingsRecord r;
        // The label lies outside the group, so the file is written while the group is unchanged; a
        // 7 must then still read 7 and not 0 or nothing.
        r.label = QStringLiteral("x");
        r.save();
        QCOMPARE(groupValue(QString(key)), QString(value));
    }

    // Profiles are whole copies of the INI file: the group moves with them.
    void groupTravelsWithRelayBoxProfiles()
    {
        {
            CSettingsRecord r;
            r.relayBoxId = 1;
            r.bandFollow.enabled = true;
            r.bandFollow.rigs[0] = QStringLiteral("shack:4532");
            r.bandFollow.setAntennaFor(0, "40m", 2);
            r.save();
        }
        // Leaving box 1 stores its file under box 1's profile path; box 2 has no profile yet, so
        // it goes on with a copy.
        switchRelayBoxProfile(1, 2);
        QVERIFY(fileText(relayBoxProfilePath(1)).contains("radio1_40m=2"));
        {
            CSettingsRecord r; // box 2 starts as a copy of box 1
            QCOMPARE(r.relayBoxId, 2);
            QCOMPARE(r.bandFollow.antennaFor(0, "40m"), 2);
            r.bandFollow.setAntennaFor(0, "40m", 5);
            r.bandFollow.rigs[0] = QStringLiteral("tower:4534");
            r.save();
        }
        switchRelayBoxProfile(2, 1);
        {
            const CSettingsRecord r;
            QCOMPARE(r.relayBoxId, 1);
            QCOMPARE(r.bandFollow.antennaFor(0, "40m"), 2);
            QCOMPARE(r.bandFollow.rigs[0], QStringLiteral("shack:4532"));
        }
        // Box 2 has a profile by now, so its own antenna 5 and rig return instead of another copy
        // of box 1's.
        switchRelayBoxProfile(1, 2);
        const CSettingsRecord r;
        QCOMPARE(r.bandFollow.antennaFor(0, "40m"), 5);
        QCOMPARE(r.bandFollow.rigs[0], QStringLiteral("tower:4534"));
    }
};

namespace QTest {
// QCOMPARE prints a mismatch through this. Qt Test frees the text with delete[], so it has to come
// from qstrdup().
template <> char *toString(const CBandFollowSettings &s)
{
    QString text = QStringLiteral("enabled=%1 lock=%2").arg(s.enabled).arg(s.lockWhileTransmitting);
    return qstrdup(qPrintable(text));
}
} // namespace QTest

QTEST_GUILESS_MAIN(TestCBandFollowSettings)
#include "tst_cbandfollowsettings.moc"
