#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

class TestCSettingsRecord : public QObject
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

    static QStringList expectedKeys()
    {
        QStringList keys{"comPortName", "interfaceMode", "relayBoxId", "relayBoxName",
                         "label",       "extendedSize",  "miniSize",   "superMiniSize"};
        for (int n = 1; n <= 10; ++n) {
            for (const char *word : {"Color_", "Enabled", "Angles", "RotorID_", "Names", "Memories", "RadioNames"})
                keys << QLatin1String(word) + QString::number(n);
        }
        keys.sort();
        return keys;
    }

private slots:
    void init()
    {
        QFile::remove(ini());
        for (int id : {0, 1, 3, 5})
            QFile::remove(relayBoxProfilePath(id));
    }

    // Qt reads an "@Variant(...)" value as serialised data: a string list whose count asks for more
    // memory than there is made the program end at start. Such a file reads as no file at all, and a
    // save leaves it as it was.
    void serialisedValueAskingForAllMemory()
    {
        const QByteArray hostile = QByteArray("[General]\ncomPortName=/dev/ttyUSB3\nlabel=@Variant(") +
                                   QByteArray("\0\0\0\x0b\x7f\xff\xff\xf0", 8) + QByteArray(")\nrelayBoxId=7\n");
        {
            QFile file(ini());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(hostile);
        }
        CSettingsRecord r;
        QCOMPARE(r.comPortName, QStringLiteral("COM1"));
        QCOMPARE(r.relayBoxId, 1);
        QCOMPARE(r.miniSize, QSize(371, 160));
        r.names[0] = QStringLiteral("Yagi");
        r.save();
        QFile file(ini());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), hostile);
    }

    // Qt can crash inside its own decoding of a serialised value of the wrong type, so any file that
    // holds one, however it is escaped, reads as no file at all.
    void serialisedValueInAnyEscaping_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << QByteArray("a=@Variant(\0\0\0I\x0b@58)") << true;
        QTest::newRow("quoted") << QByteArray("label=\"@Variant(\0\0\0\x01\x01)\"") << true;
        QTest::newRow("hex escape") << QByteArray("label=\\x40Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("octal escape") << QByteArray("label=\\100Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("unknown escape inside") << QByteArray("label=@V\\oariant(\0\0\0\x01\x01)") << true;
        QTest::newRow("in a list") << QByteArray("label=x, @Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("size, as the record writes it") << QByteArray("miniSize=@Size(380 170)") << false;
        QTest::newRow("escaped at sign in a name") << QByteArray("Names1=@@Var") << false;
        QTest::newRow("non-ASCII name") << QByteArray("Names1=\\x00c4rial") << false;
    }

    void serialisedValueInAnyEscaping()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, refused);
        const QByteArray contents = "[General]\nrelayBoxId=7\n" + line + "\n";
        QCOMPARE(CSettingsRecord::holdsSerialisedValue(contents), refused);
        {
            QFile file(ini());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QCOMPARE(CSettingsRecord().relayBoxId, refused ? 1 : 7);
    }

    void defaultsWithoutFile()
    {
        CSettingsRecord r;
        QCOMPARE(r.comPortName, QStringLiteral("COM1"));
        QCOMPARE(r.interfaceMode, QStringLiteral("extended"));
        QCOMPARE(r.relayBoxId, 1);
        QVERIFY(r.relayBoxName.isEmpty());
        QVERIFY(r.label.isEmpty());
        QCOMPARE(r.extendedSize, QSize(441, 473));
        QCOMPARE(r.miniSize, QSize(371, 160));
        QCOMPARE(r.superMiniSize, QSize(371, 110));
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(r.colors[i], QColor(0, 0, 255, 255));
            QCOMPARE(r.enabled[i], false);
            QCOMPARE(r.rotorIds[i], i == 0 ? 0 : i == 1 ? 1 : -1);
            QCOMPARE(r.angles[i], 0.0);
            QCOMPARE(r.names[i], QStringLiteral("Antena%1").arg(i + 1));
            QCOMPARE(r.memories[i], QStringLiteral("M%1").arg(i + 1));
            QCOMPARE(r.radioNames[i], QStringLiteral("Radio %1").arg(i + 1));
        }
        QVERIFY(!QFile::exists(ini())); // loading never creates the file
    }

    void saveWritesEveryKeySpelledExactly()
    {
        CSettingsRecord().save();
        QSettings s(ini(), QSettings::IniFormat);
        QStringList keys = s.allKeys();
        keys.sort();
        QCOMPARE(keys.size(), 78);
        QCOMPARE(keys, expectedKeys());
        QCOMPARE(s.value("Color_1").toString(), QStringLiteral("4278190335"));
        QCOMPARE(s.value("RotorID_2").toString(), QStringLiteral("1"));
        QCOMPARE(s.value("Enabled3").toString(), QStringLiteral("false"));
        const QByteArray text = fileText(ini());
        QVERIFY(text.startsWith("[General]"));
        QVERIFY(text.contains("miniSize=@Size(371 160)"));
        QVERIFY(text.contains("Names10=Antena10"));
        QVERIFY(text.contains("RadioNames1=Radio 1"));
    }

    void roundTrip()
    {
        {
            CSettingsRecord r;
            r.comPortName = QStringLiteral("/dev/ttyUSB0");
            r.interfaceMode = QStringLiteral("mini");
            r.relayBoxId = 7;
            r.relayBoxName = QStringLiteral("Shack");
            r.label = QStringLiteral("Box A");
            r.colors[3] = QColor(10, 20, 30);
            r.enabled[4] = true;
            r.angles[5] = 123.5;
            r.rotorIds[6] = 1;
            r.names[7] = QStringLiteral("Yagi/20m");
            r.memories[8] = QStringLiteral("270");
            r.radioNames[2] = QStringLiteral("IC-7300");
            r.miniSize = QSize(640, 200);
            r.save();
        }
        CSettingsRecord r;
        QCOMPARE(r.comPortName, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(r.interfaceMode, QStringLiteral("mini"));
        QCOMPARE(r.relayBoxId, 7);
        QCOMPARE(r.relayBoxName, QStringLiteral("Shack"));
        QCOMPARE(r.label, QStringLiteral("Box A"));
        QCOMPARE(r.colors[3], QColor(10, 20, 30));
        QCOMPARE(r.enabled[4], true);
        QCOMPARE(r.angles[5], 123.5);
        QCOMPARE(r.rotorIds[6], 1);
        QCOMPARE(r.names[7], QStringLiteral("Yagi/20m"));
        QCOMPARE(r.memories[8], QStringLiteral("270"));
        QCOMPARE(r.radioNames[2], QStringLiteral("IC-7300"));
        QCOMPARE(r.miniSize, QSize(640, 200));
    }

    void oneFieldEditKeepsEveryOtherKey()
    {
        writeIni(
            "[General]\ncomPortName=COM7\nNames1=Dipole\nAngles2=45\nColor_3=4278255360\nminiSize=@Size(500 150)\n");
        CSettingsRecord().save(); // fill in every key
        QSettings before(ini(), QSettings::IniFormat);
        QMap<QString, QVariant> old;
        for (const QString &k : before.allKeys())
            old[k] = before.value(k);

        CSettingsRecord r;
        r.names[1] = QStringLiteral("Beam");
        r.save();

        QSettings after(ini(), QSettings::IniFormat);
        QCOMPARE(after.allKeys().size(), 78);
        for (const QString &k : after.allKeys()) {
            if (k == QLatin1String("Names2"))
                QCOMPARE(after.value(k).toString(), QStringLiteral("Beam"));
            else
                QCOMPARE(after.value(k).toString(), old.value(k).toString());
        }
        QCOMPARE(after.value("comPortName").toString(), QStringLiteral("COM7"));
        QCOMPARE(after.value("Names1").toString(), QStringLiteral("Dipole"));
    }

    void malformedValuesBecomeConversions()
    {
        writeIni("[General]\nrelayBoxId=abc\nColor_1=872349696\nColor_2=red\nAngles1=north\n"
                 "RotorID_1=x\nminiSize=tiny\nEnabled1=false\nEnabled2=true\n");
        CSettingsRecord r;
        QCOMPARE(r.relayBoxId, 0);
        // 0x33FF0000: alpha 0x33 is dropped, the colour loads opaque.
        QCOMPARE(r.colors[0], QColor(255, 0, 0, 255));
        QCOMPARE(r.colors[1], QColor(0, 0, 0, 255));
        QCOMPARE(r.angles[0], 0.0);
        QCOMPARE(r.rotorIds[0], 0);
        QVERIFY(!r.miniSize.isValid());
        QCOMPARE(r.enabled[0], false);
        QCOMPARE(r.enabled[1], true);
    }

    void arbitraryBytesNeverCrash()
    {
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919 + 13) % 256));
        writeIni(junk);
        CSettingsRecord r; // loads whatever the conversions give
        r.save();
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).value("comPortName").toString(), r.comPortName);
    }

    void unknownKeysSurviveSave()
    {
        writeIni("[General]\nmyOwnKey=keep me\n\n[Other]\nx=1\n");
        CSettingsRecord().save();
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.value("myOwnKey").toString(), QStringLiteral("keep me"));
        QCOMPARE(s.value("Other/x").toString(), QStringLiteral("1"));
    }

    void profileSwitchThreeToFiveAndBack()
    {
        {
            CSettingsRecord r;
            r.relayBoxId = 3;
            r.relayBoxName = QStringLiteral("Tower");
            r.names[0] = QStringLiteral("Box3 antenna");
            r.save();
        }
        const QByteArray box3 = fileText(ini());

        switchRelayBoxProfile(3, 5);
        QCOMPARE(fileText(relayBoxProfilePath(3)), box3);
        {
            CSettingsRecord r;
            QCOMPARE(r.relayBoxId, 5);
            QCOMPARE(r.relayBoxName, QStringLiteral("5"));
            QCOMPARE(r.names[0], QStringLiteral("Box3 antenna")); // the rest carries over
            r.names[0] = QStringLiteral("Box5 antenna");
            r.save();
        }
        const QByteArray box5 = fileText(ini());

        switchRelayBoxProfile(5, 3);
        QCOMPARE(fileText(relayBoxProfilePath(5)), box5);
        QCOMPARE(fileText(ini()), box3);
        QVERIFY(QFile::exists(relayBoxProfilePath(3))); // the restored profile stays
        CSettingsRecord r;
        QCOMPARE(r.relayBoxId, 3);
        QCOMPARE(r.names[0], QStringLiteral("Box3 antenna"));
    }

    void profileSwitchNeverLosesTheIni()
    {
        CSettingsRecord().save();
        // A "profile" that cannot be read as a file (a directory) must leave the INI in place.
        QDir().mkpath(relayBoxProfilePath(5) + QStringLiteral("/unreadable"));
        const QByteArray before = fileText(ini());
        switchRelayBoxProfile(1, 5);
        QCOMPARE(fileText(ini()), before);
        QDir(relayBoxProfilePath(5)).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestCSettingsRecord)
#include "tst_csettingsrecord.moc"
