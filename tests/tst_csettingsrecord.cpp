#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"
#include "support/logcapture.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestCSettingsRecord : public QObject
{
    Q_OBJECT

private:
    // The path comes from the record itself, so the files the tests prepare are the ones that
    // loading and saving use.
    static QString ini() { return CSettingsRecord::filePath(); }

    // Returns the raw bytes, past any QSettings decoding. A file that cannot be opened gives an
    // empty array, the same as an empty file, so a comparison proves something only when the
    // expected text is not empty.
    static QByteArray fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Replaces the whole content of path. A failed QVERIFY returns from this helper only: the test
    // is marked as failed, but its caller runs on. The destructor of f closes and flushes the
    // file, so the text is on disk when the helper returns.
    static void writeFile(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    static void writeIni(const QByteArray &text)
    {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Builds the key list by hand, not from the record, so a misspelt key in the record cannot
    // hide here. It gives 8 single keys and 7 words for 10 slots, 8 + 7 * 10 = 78.
    static QStringList expectedKeys()
    {
        QStringList keys{"comPortName", "interfaceMode", "relayBoxId", "relayBoxName",
                         "label",       "extendedSize",  "miniSize",   "superMiniSize"};
        // Key numbers start at 1 and array slots at 0: names[1] is stored as Names2 and names[9]
        // as Names10.
        for (int n = 1; n <= 10; ++n) {
            for (const char *word : {"Color_", "Enabled", "Angles", "RotorID_", "Names", "Memories", "RadioNames"})
                keys << QLatin1String(word) + QString::number(n);
        }
        // Sorted as plain text, so Names10 comes before Names2. The list it is compared with must
        // be sorted the same way.
        keys.sort();
        return keys;
    }

private:
    // Files beside the INI file that no finished save or swap leaves behind.
    static QStringList leftovers()
    {
        // Looks only at names that start with the INI file's own name and a dot. QDir::System is
        // needed to list FIFOs and dangling links as well as ordinary files.
        const QFileInfo info(ini());
        QStringList result;
        for (const QString &name : info.dir().entryList({info.fileName() + QStringLiteral(".*")},
                                                        QDir::Files | QDir::System | QDir::Hidden)) {
            if (name.contains(QLatin1String(".tmp-")) || name.contains(QLatin1String(".new-")))
                result << name;
        }
        return result;
    }

    // A file elsewhere that a link in place of a settings file points to.
    QTemporaryDir m_elsewhere;

    // Runs body with every write past maxBytes of a file failing (EFBIG), as on a disk that fills half-way.
    template <typename Body> static void withFileSizeLimit(rlim_t maxBytes, Body body)
    {
        // The whole saved limit is kept, since body must be followed by exactly the state that was
        // there before; later tests write files too.
        rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with EFBIG, which is the error the tests want the code to meet.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the
        // soft one again after body.
        limited.rlim_cur = maxBytes;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        body();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

    static void fillRecord(CSettingsRecord &r, const QString &tag, int length)
    {
        // Fills every slot, so the size of the saved text follows from length: ten names that are
        // 150 letters longer make the file 1500 bytes longer.
        for (int i = 0; i < CSettingsRecord::SlotCount; ++i)
            r.names[i] = tag + QString(length, QLatin1Char('n'));
    }

private slots:
    // QtTest calls this before each test function and before each row of a data-driven one.
    // Removing everything that starts with the INI name also takes away side files such as
    // .unreadable or .new- ones.
    void init()
    {
        const QFileInfo info(ini());
        // QDir::remove() deletes a link itself and not the file it points to. Directories are not
        // listed here, so a test that makes one has to remove it.
        QDir dir = info.dir();
        for (const QString &name :
             dir.entryList({info.fileName() + QStringLiteral("*")}, QDir::Files | QDir::System | QDir::Hidden))
            dir.remove(name);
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
        QCOMPARE(r.comPortName, QString());
        QVERIFY(!r.unreadable.isEmpty());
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
        // A row is one INI line and whether it must be refused. The marker counts when it starts a
        // value or a list element once quotes and escapes are undone; elsewhere in a text, in a
        // comment or in a key it is harmless.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << QByteArray("a=@Variant(\0\0\0I\x0b@58)") << true;
        QTest::newRow("quoted") << QByteArray("label=\"@Variant(\0\0\0\x01\x01)\"") << true;
        // Both escapes stand for the at sign: hex 40 and octal 100 are 64, its character code. A
        // search for the literal marker in the file's bytes would miss these two rows.
        QTest::newRow("hex escape") << QByteArray("label=\\x40Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("octal escape") << QByteArray("label=\\100Variant(\0\0\0\x01\x01)") << true;
        // QSettings drops an escape it does not know, so @V\oariant becomes @Variant once it is
        // decoded.
        QTest::newRow("unknown escape inside") << QByteArray("label=@V\\oariant(\0\0\0\x01\x01)") << true;
        QTest::newRow("in a list") << QByteArray("label=x, @Variant(\0\0\0\x01\x01)") << true;
        // Sizes use the same at-sign notation but must stay allowed, as the record's own three
        // size keys are written that way.
        QTest::newRow("size, as the record writes it") << QByteArray("miniSize=@Size(380 170)") << false;
        // A doubled at sign is how QSettings writes a text that starts with one, so this value is
        // the plain text @Var.
        QTest::newRow("escaped at sign in a name") << QByteArray("Names1=@@Var") << false;
        QTest::newRow("non-ASCII name") << QByteArray("Names1=\\x00c4rial") << false;
        QTest::newRow("upper-case X is no hex escape") << QByteArray("label=@\\XVariant(\0\0\0\x01\x01)") << true;
        QTest::newRow("hex escape without digits") << QByteArray("label=@\\xVariant(\0\0\0\x01\x01)") << true;
        // A backslash before a line end joins the two lines, so the check may not simply go line
        // by line. Here the halves @Var and iant( meet.
        QTest::newRow("escaped line end inside") << QByteArray("label=@Var\\\r\niant(\0\0\0\x01\x01)") << true;
        QTest::newRow("quotes inside") << QByteArray("label=@Var\"\"iant(\0\0\0\x01\x01)") << true;
        QTest::newRow("spaces after a closing quote") << QByteArray("label=\"\"  @Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("date and time") << QByteArray("label=@DateTime(\0\0\0\x01\x01)") << true;
        // An unquoted semicolon ends a value early. The scan has to go on to the next line, where
        // the marker stands.
        QTest::newRow("second value of a line cut by ;") << QByteArray("a=b;\nlabel=@Variant(\0\0\0\x01\x01)") << true;
        QTest::newRow("inside a name") << QByteArray("Names1=Yagi @Variant(x)") << false;
        // Inside quotes, = and , are ordinary characters that begin no new value, so a marker
        // right after them is only part of the name.
        QTest::newRow("after = in a quoted name") << QByteArray("Names1=\"a=@Variant(x)\"") << false;
        QTest::newRow("after , in a quoted name") << QByteArray("Names1=\"a, @Variant(x)\"") << false;
        QTest::newRow("escaped leading at sign") << QByteArray("Names1=@@Variant(x)") << false;
        QTest::newRow("in a comment") << QByteArray(";label=@Variant(x)") << false;
        QTest::newRow("in a key") << QByteArray("@Variant(x)=1") << false;
    }

    void serialisedValueInAnyEscaping()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, refused);
        // The box line is the witness: 7 after loading means that the file was read, 1 that it was
        // treated as absent.
        const QByteArray contents = "[General]\nrelayBoxId=7\n" + line + "\n";
        // The check is tried on its own first and then through loading, so a record that never
        // asked holdsSerialisedValue() would fail at the last line.
        QCOMPARE(CSettingsRecord::holdsSerialisedValue(contents), refused);
        {
            QFile file(ini());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QCOMPARE(CSettingsRecord().relayBoxId, refused ? 1 : 7);
    }

    // Texts typed into names, labels and the box name are stored as QSettings writes them and read
    // back byte for byte, also after the program starts again (a fresh record reads the file).
    void awkwardTextsSurviveSaveAndLoad_data()
    {
        QTest::addColumn<QString>("text");
        // This text looks just like a serialised value. Saving has to escape its at sign, or the
        // next start would refuse the whole file.
        QTest::newRow("serialised marker") << QStringLiteral("@Variant(\x01)");
        QTest::newRow("marker inside") << QStringLiteral("Yagi @Variant(0) 20m");
        QTest::newRow("doubled at sign") << QStringLiteral("@@x");
        QTest::newRow("date marker") << QStringLiteral("@DateTime(x)");
        // The last part must come back as the four characters \x41 and not as the letter A they
        // would decode to.
        QTest::newRow("quotes and backslashes") << QStringLiteral("\"a\" \\b\\ '\\x41'");
        // Left unquoted in the file, the semicolon would cut this text short and the comma would
        // split it into a list.
        QTest::newRow("INI specials") << QStringLiteral("a;b=c#d, e [f]");
        QTest::newRow("non-Latin-1") << QStringLiteral("Антенна 東 ✓");
        QTest::newRow("line feed") << QStringLiteral("Yagi\n20m\n");
        QTest::newRow("leading and trailing spaces") << QStringLiteral("  x  ");
    }

    void awkwardTextsSurviveSaveAndLoad()
    {
        QFETCH(QString, text);
        {
            // This record goes out of scope before the file is read, so what is compared below can
            // come only from the disk.
            CSettingsRecord r;
            r.names[2] = text;
            // The added R and the B before the box name put the same text at the start, at the end
            // and inside a value, since escaping depends on the position: a leading at sign
            // matters, one after B does not.
            r.radioNames[1] = text + QStringLiteral("R");
            r.label = text;
            r.relayBoxName = QStringLiteral("B") + text;
            r.relayBoxId = 4;
            r.save();
        }
        // The saved file has to pass the check that loading applies, or the record would lock
        // itself out of its own settings.
        QVERIFY(!CSettingsRecord::holdsSerialisedValue(fileText(ini())));
        const CSettingsRecord read;
        QCOMPARE(read.relayBoxId, 4);
        QCOMPARE(read.names[2], text);
        QCOMPARE(read.radioNames[1], text + QStringLiteral("R"));
        QCOMPARE(read.label, text);
        QCOMPARE(read.relayBoxName, QStringLiteral("B") + text);
        // Saved again unchanged, the file stays the same.
        const QByteArray once = fileText(ini());
        // Saving works on a const record. If each save escaped the text again, an at sign or a
        // backslash would double every time and the bytes would differ here.
        read.save();
        QCOMPARE(fileText(ini()), once);
    }

    void defaultsWithoutFile()
    {
        CSettingsRecord r;
        // No port until the operator picks one.
        QCOMPARE(r.comPortName, QString());
        QVERIFY(r.unreadable.isEmpty());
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

    // A file that could not be read names no port, whatever port text is in it: what opens is the
    // operator's choice.
    void unreadableFileNamesNoPort_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("keptAside");
        QByteArray junk;
        for (int c = 0; c < 256; ++c)
            junk.append(char(c));
        QTest::newRow("readable") << QByteArray("[General]\ncomPortName=/dev/ttyUSB3\n") << true << false;
        QTest::newRow("serialised value")
            << QByteArray("[General]\ncomPortName=/dev/ttyUSB3\nlabel=@Variant(") + QByteArray("\0\0\0\x01\x01", 5) +
                   ")\n"
            << false << false;
        QTest::newRow("junk bytes after the port") << "[General]\ncomPortName=/dev/ttyUSB3\n" + junk + "\n" << false
                                                   << true;
    }

    void unreadableFileNamesNoPort()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, readable);
        QFETCH(bool, keptAside);
        writeIni(contents);
        const CSettingsRecord r;
        QCOMPARE(r.unreadable.isEmpty(), readable);
        QCOMPARE(r.unreadableKeptAside, keptAside);
        QCOMPARE(r.comPortName, readable ? QStringLiteral("/dev/ttyUSB3") : QString());
        // Saved over (where a save may), the file names no port either.
        r.save();
        const QByteArray after = fileText(ini());
        QCOMPARE(after.contains("comPortName=/dev/ttyUSB3"), readable || !keptAside);
        if (keptAside)
            QCOMPARE(fileText(CSettingsRecord::unreadableKeptAs()), contents);
    }

    void storedPortIsUsedAsItStands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Windows name") << QByteArray("comPortName=COM1") << "COM1";
        QTest::newRow("device path") << QByteArray("comPortName=/dev/ttyS3") << "/dev/ttyS3";
        // A key that is present but empty is a stored choice. It stays empty and does not fall
        // back to the default port.
        QTest::newRow("empty") << QByteArray("comPortName=") << "";
    }

    void storedPortIsUsedAsItStands()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        writeIni("[General]\n" + line + "\n");
        QCOMPARE(CSettingsRecord().comPortName, expected);
    }

    void saveWritesEveryKeySpelledExactly()
    {
        CSettingsRecord().save();
        // A separate QSettings reads the file, so the key names are checked without the record's
        // own loading code.
        QSettings s(ini(), QSettings::IniFormat);
        QStringList keys = s.allKeys();
        keys.sort();
        QCOMPARE(keys.size(), 78);
        QCOMPARE(keys, expectedKeys());
        // Colours are stored as one decimal ARGB number: opaque blue is 0xFF0000FF, which is
        // 4278190335.
        QCOMPARE(s.value("Color_1").toString(), QStringLiteral("4278190335"));
        QCOMPARE(s.value("RotorID_2").toString(), QStringLiteral("1"));
        QCOMPARE(s.value("Enabled3").toString(), QStringLiteral("false"));
        // The raw text is checked as well, because QSettings would hide how a size or a space is
        // written.
        const QByteArray text = fileText(ini());
        QVERIFY(text.startsWith("[General]"));
        QVERIFY(text.contains("miniSize=@Size(371 160)"));
        QVERIFY(text.contains("Names10=Antena10"));
        QVERIFY(text.contains("RadioNames1=Radio 1"));
    }

    void roundTrip()
    {
        {
            // Each array field gets its value in a different slot, so fields or slots that are
            // mixed up while saving or loading show up as a wrong value.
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
            // A slash separates groups in a QSettings key, but in a value it has to stay an
            // ordinary character.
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
        // Only some keys are stored, and with values other than the defaults, such as 4278255360 =
        // 0xFF00FF00, opaque green. A save that wrote defaults over them would be noticed.
        writeIni(
            "[General]\ncomPortName=COM7\nNames1=Dipole\nAngles2=45\nColor_3=4278255360\nminiSize=@Size(500 150)\n");
        CSettingsRecord().save(); // fill in every key
        QSettings before(ini(), QSettings::IniFormat);
        // The values are copied out before the second save, as the comparison needs the state from
        // before it.
        QMap<QString, QVariant> old;
        for (const QString &k : before.allKeys())
            old[k] = before.value(k);

        CSettingsRecord r;
        r.names[1] = QStringLiteral("Beam");
        r.save();

        QSettings after(ini(), QSettings::IniFormat);
        QCOMPARE(after.allKeys().size(), 78);
        for (const QString &k : after.allKeys()) {
            // Names2 is slot 1, the one field that was edited. Names1 must stay Dipole, which
            // catches an index that is off by one.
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
        // A key that is present but malformed takes the result of the failed conversion, 0, and
        // not the default for a missing key, which is 1.
        QCOMPARE(r.relayBoxId, 0);
        // 0x33FF0000: alpha 0x33 is dropped, the colour loads opaque.
        QCOMPARE(r.colors[0], QColor(255, 0, 0, 255));
        // The word red is not read as a colour name. It converts to the number 0, which is black,
        // and the alpha is made opaque.
        QCOMPARE(r.colors[1], QColor(0, 0, 0, 255));
        QCOMPARE(r.angles[0], 0.0);
        QCOMPARE(r.rotorIds[0], 0);
        // The same rule for sizes: text that is no size gives an invalid QSize instead of the
        // default 371 x 160.
        QVERIFY(!r.miniSize.isValid());
        QCOMPARE(r.enabled[0], false);
        QCOMPARE(r.enabled[1], true);
    }

    // A heading is converted from its text and nothing more: what no input of the window makes
    // stays in the record, and another field's save writes it back.
    void storedHeadingsStayAsStored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<double>("heading");
        QTest::newRow("400, past a turn") << QByteArray("400") << 400.0;
        QTest::newRow("-90") << QByteArray("-90") << -90.0;
        QTest::newRow("360") << QByteArray("360") << 360.0;
        QTest::newRow("-1, no heading") << QByteArray("-1") << -1.0;
        QTest::newRow("359.5") << QByteArray("359.5") << 359.5;
    }

    void storedHeadingsStayAsStored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(double, heading);
        writeIni("[General]\nAngles1=" + stored + "\nAngles2=" + stored + "\n");
        {
            CSettingsRecord r;
            QCOMPARE(r.angles[0], heading);
            QCOMPARE(r.angles[1], heading);
            r.names[0] = QStringLiteral("Dipole");
            QVERIFY(r.save());
        }
        QSettings after(ini(), QSettings::IniFormat);
        QCOMPARE(after.value("Angles1").toDouble(), heading);
        QCOMPARE(after.value("Angles2").toDouble(), heading);
        QCOMPARE(CSettingsRecord().angles[0], heading);
    }

    // Rotor numbers read as the slot's default when out of range; in range they stand.
    void outOfRangeRotorsReadAsDefaults_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("rotor1");
        QTest::addColumn<int>("rotor3");
        QTest::addColumn<bool>("logged");
        QTest::newRow("int max") << QByteArray("RotorID_1=2147483647") << 0 << -1 << true;
        QTest::newRow("int min") << QByteArray("RotorID_1=-2147483648") << 0 << -1 << true;
        QTest::newRow("past the slots") << QByteArray("RotorID_3=10") << 0 << -1 << true;
        // Its own length: QSettings reuses a file of the same size and time stamp that it read before.
        QTest::newRow("below none") << QByteArray("RotorID_3=-20") << 0 << -1 << true;
        QTest::newRow("last rotor number") << QByteArray("RotorID_3=9") << 0 << 9 << false;
        QTest::newRow("no rotor") << QByteArray("RotorID_1=-1") << -1 << -1 << false;
    }

    void outOfRangeRotorsReadAsDefaults()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, rotor1);
        QFETCH(int, rotor3);
        QFETCH(bool, logged);
        writeIni("[General]\n" + line + "\n");
        LogCapture log;
        const CSettingsRecord r;
        QCOMPARE(r.rotorIds[0], rotor1);
        QCOMPARE(r.rotorIds[1], 1);
        QCOMPARE(r.rotorIds[2], rotor3);
        const QString key = QString::fromLatin1(line.left(line.indexOf('=')));
        QCOMPARE(log.countStartingWith(QStringLiteral("CSettingsRecord - %1=").arg(key)), logged ? 1 : 0);
    }

    void arbitraryBytesNeverCrash()
    {
        QByteArray junk;
        // A fixed sequence, so a failure can be repeated. As 7919 is odd, any 256 steps in a row
        // give all 256 byte values; it starts with 13, 252. The largest product, 4095 * 7919,
        // still fits an int.
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919 + 13) % 256));
        writeIni(junk);
        CSettingsRecord r; // loads whatever the conversions give
        r.save();
        // What is read from the junk is left open. Whatever port the record ended up with must be
        // readable from the file it saved.
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).value("comPortName").toString(), r.comPortName);
    }

    void unknownKeysSurviveSave()
    {
        // One foreign key lies in the record's own group and one in another group; save() must
        // update the file and not write it anew from its fields.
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

        QVERIFY(switchRelayBoxProfile(3, 5)); // no profile for 5: the record is saved with the new number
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

        QVERIFY(switchRelayBoxProfile(5, 3)); // box 3's profile put in place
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
        QVERIFY(!switchRelayBoxProfile(1, 5));
        QCOMPARE(fileText(ini()), before);
        QDir(relayBoxProfilePath(5)).removeRecursively();
    }

    void killedSavesLeftoversAreCleared()
    {
        // What a save killed half-way leaves behind; a fresh one may belong to a save still running.
        const QStringList stale{ini() + ".new-Ab12Cd", ini() + ".new-Ab12Cd.lock", ini() + ".tmp-Xy34Zw",
                                relayBoxProfilePath(3) + ".tmp-Qr56St"};
        const QString fresh = ini() + ".new-Fresh1";
        for (const QString &path : stale + QStringList{fresh})
            writeFile(path, "partial");
        // Leftovers are told apart by their age, so these are dated two minutes back. The fresh
        // file keeps the present time and must survive.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
        for (const QString &path : stale) {
            QFile f(path);
            // setFileTime() needs an open file; ReadWrite opens it without cutting its content.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        CSettingsRecord().save();
        for (const QString &path : stale)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        QVERIFY(QFile::exists(fresh));
    }

    void unreadableFileIsKeptAside()
    {
        // UTF-16 with its byte order mark: QSettings cannot read it as INI.
        const QString text = QStringLiteral("[General]\ncomPortName=COM9\n");
        // These two bytes mark little-endian order, while utf16() gives the machine's own order,
        // so the data is consistent on a little-endian machine. Each of the text's units takes two
        // bytes.
        QByteArray utf16("\xff\xfe");
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        writeIni(utf16);

        CSettingsRecord r;
        r.names[0] = QStringLiteral("Dipole");
        r.save();
        // The old bytes must be found unchanged under the side name, while the INI itself becomes
        // a complete new file with all 78 keys.
        QCOMPARE(fileText(ini() + QStringLiteral(".unreadable")), utf16);
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.allKeys().size(), 78);
        QCOMPARE(s.value("Names1").toString(), QStringLiteral("Dipole"));

        // A readable file is never set aside.
        QVERIFY(QFile::remove(ini() + QStringLiteral(".unreadable")));
        CSettingsRecord().save();
        QVERIFY(!QFile::exists(ini() + QStringLiteral(".unreadable")));
    }

    // An editor may put a UTF-8 byte order mark in front of the text: the file is still read, and a
    // save rewrites it in place instead of setting it aside.
    void byteOrderMarkIsAccepted_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("before the group") << QByteArray("\xef\xbb\xbf[General]\ncomPortName=COM9\nNames1=Dipole\n");
        QTest::newRow("before the first key") << QByteArray("\xef\xbb\xbf"
                                                            "comPortName=COM9\nNames1=Dipole\n");
        QTest::newRow("before a comment")
            << QByteArray("\xef\xbb\xbf; mine\n[General]\ncomPortName=COM9\nNames1=Dipole\n");
    }

    void byteOrderMarkIsAccepted()
    {
        QFETCH(QByteArray, text);
        writeIni(text);
        LogCapture log;
        CSettingsRecord r;
        QCOMPARE(r.comPortName, QStringLiteral("COM9"));
        QCOMPARE(r.names[0], QStringLiteral("Dipole"));
        r.names[1] = QStringLiteral("Yagi");
        QVERIFY(r.save());
        QVERIFY(!QFile::exists(ini() + QStringLiteral(".unreadable")));
        QCOMPARE(log.countStartingWith(QStringLiteral("CSettingsRecord")), 0);
        const CSettingsRecord again;
        QCOMPARE(again.comPortName, QStringLiteral("COM9"));
        QCOMPARE(again.names[0], QStringLiteral("Dipole"));
        QCOMPARE(again.names[1], QStringLiteral("Yagi"));
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).allKeys().size(), 78);
    }

    void onlyRegularFilesAreReadOrReplaced_data()
    {
        // Each kind puts something other than a regular file at the INI path. Neither it nor what
        // it points to may be read or changed.
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file elsewhere") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a device") << "device";
    }

    void onlyRegularFilesAreReadOrReplaced()
    {
        QFETCH(QString, kind);
        QVERIFY(m_elsewhere.isValid());
        const QString other = m_elsewhere.filePath(QStringLiteral("other.ini"));
        const QByteArray otherText("[General]\ncomPortName=COM42\n");
        // COM42 is the witness: it can reach the record only through the link.
        writeFile(other, otherText);
        const QByteArray iniPath = QFile::encodeName(ini());
        // symlink() and mkfifo() fail if the name exists, so these lines depend on init() having
        // removed the INI. The dangling link points to a name that was never created.
        if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(other).constData(), iniPath.constData()), 0);
        else if (kind == QLatin1String("dangling"))
            QCOMPARE(::symlink(QFile::encodeName(other + QStringLiteral(".gone")).constData(), iniPath.constData()), 0);
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(iniPath.constData(), 0600), 0);
        else
            QCOMPARE(::symlink("/dev/null", iniPath.constData()), 0);

        // Loading neither blocks (a FIFO) nor reads through a link: the defaults are used.
        CSettingsRecord r;
        QVERIFY(r.comPortName != QLatin1String("COM42"));
        r.names[0] = QStringLiteral("changed");
        r.save();

        struct stat st;
        // lstat() looks at the link itself, where stat() would follow it. The entry must still be
        // what it was, not a regular file that save() put in its place.
        QCOMPARE(::lstat(iniPath.constData(), &st), 0);
        QCOMPARE(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
        QCOMPARE(fileText(other), otherText);
        QVERIFY(!QFile::exists(other + QStringLiteral(".gone")));
        QCOMPARE(leftovers(), QStringList());

        // A profile swap does not replace the file a linked profile points to either.
        if (kind == QLatin1String("link")) {
            // For the swap the INI becomes a regular file again, and the link now stands where box
            // 1's profile would be stored.
            QVERIFY(QFile::remove(ini()));
            CSettingsRecord().save();
            const QByteArray before = fileText(ini());
            QCOMPARE(
                ::symlink(QFile::encodeName(other).constData(), QFile::encodeName(relayBoxProfilePath(1)).constData()),
                0);
            switchRelayBoxProfile(1, 5);
            QCOMPARE(fileText(other), otherText);
            QCOMPARE(fileText(ini()), before); // not swapped: box 1's settings could not be stored
            QVERIFY(!QFile::exists(relayBoxProfilePath(5)));
        }
    }

    void writeFailingHalfWayKeepsTheOldFiles_data()
    {
        QTest::addColumn<int>("newLength");
        QTest::addColumn<QString>("expectedLine");
        // The old file fits under the limit, so its copy works and QSettings' own text is what gets cut:
        // QSettings reports no error for it.
        // (250: names as long as the record keeps them.)
        QTest::newRow("settings text cut") << 250 << "the settings text came out incomplete";
        // A limit below the old file's size: the checked writer's first copy is cut and says so.
        QTest::newRow("checked write cut") << 100 << "File too large";
    }

    void writeFailingHalfWayKeepsTheOldFiles()
    {
        QFETCH(int, newLength);
        QFETCH(QString, expectedLine);
        {
            CSettingsRecord r;
            r.relayBoxId = 1;
            r.comPortName = QStringLiteral("/dev/ttyUSB3");
            fillRecord(r, QStringLiteral("old"), 100);
            r.save();
        }
        const QByteArray before = fileText(ini());
        writeFile(relayBoxProfilePath(5), before);

        LogCapture log;
        // Every file may grow to limit bytes only, as on a disk that fills up half-way through a write.
        const rlim_t limit = newLength > 100 ? rlim_t(before.size() + 500) : rlim_t(before.size() - 100);
        withFileSizeLimit(limit, [newLength] {
            CSettingsRecord r;
            fillRecord(r, QStringLiteral("new"), newLength);
            r.save();
            r.save(); // the same failure is told once
        });
        const QStringList lines =
            log.linesStartingWith(QStringLiteral("CSettingsRecord::save() - settings not saved: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(expectedLine), qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QLatin1String("; the file keeps its previous settings")));

        // A profile swap under the same limit: box 1's copy cannot be stored, so nothing is swapped.
        bool swapped = true;
        withFileSizeLimit(rlim_t(before.size() - 100), [&swapped] {
            const bool to5 = switchRelayBoxProfile(1, 5);
            const bool to7 = switchRelayBoxProfile(1, 7); // no profile for 7: would store box 1, then save the record
            swapped = to5 || to7;
        });
        QVERIFY(!swapped);
        QCOMPARE(log.countStartingWith(QStringLiteral("switchRelayBoxProfile() - profile of box 1 not stored")), 2);
        QCOMPARE(fileText(ini()), before);
        QCOMPARE(fileText(relayBoxProfilePath(5)), before);
        QVERIFY(!QFile::exists(relayBoxProfilePath(1))); // never a 0-byte or cut profile
        QVERIFY(!QFile::exists(relayBoxProfilePath(7)));
        QCOMPARE(leftovers(), QStringList());
        QCOMPARE(CSettingsRecord().comPortName, QStringLiteral("/dev/ttyUSB3"));

        // With room again the same save goes through.
        CSettingsRecord r;
        fillRecord(r, QStringLiteral("new"), newLength);
        r.save();
        QCOMPARE(CSettingsRecord().names[9], r.names[9]);
    }
};

// No GUI application is needed: colours and sizes are used here as plain values, without windows
// or fonts.
QTEST_GUILESS_MAIN(TestCSettingsRecord)
#include "tst_csettingsrecord.moc"
