/*
 * Checks that settings text ends up in the bytes Qt 5 writes, whichever Qt runs the test. One
 * table gives a text with the bytes of each Qt: the text goes through a plain QSettings file, then
 * qt5IniText(), then a saved CSettingsRecord that is read back. The other table feeds bytes
 * straight to qt5IniText(), including malformed UTF-8 that QSettings would not produce. The
 * record's file is shared, so it is removed before and after each row.
 */
#include "config/csettingsrecord.h"
#include "config/initext.h"

#include <QFile>
#include <QLibraryInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A file that cannot be opened reads as empty, which fails the comparisons below, as they all
// expect some text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup() { QFile::remove(CSettingsRecord::filePath()); }

    // The value lines QSettings writes for one text: Qt 5 (no codec) and Qt 6, as each was seen to write them.
    void eachQtWritesItsOwnBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("qt5");
        QTest::addColumn<QByteArray>("qt6");
        // An escape takes in all hex digits after it, so the "a" behind the accent must become
        // \x61; the "12" stands behind a space and stays.
        QTest::newRow("accents, hex digits after them")
            << QString::fromUtf8("Caf\u00e9 12 \u00e9a") << QByteArray("Caf\\xe9 12 \\xe9\\x61")
            << QByteArray("Caf\xc3\xa9 12 \xc3\xa9"
                          "a");
        // Each escaped digit is an escape in turn, so "a" and "b" are both escaped, up to DEL.
        QTest::newRow("DEL") << QString::fromUtf8("\u00c7ab\u007f ok") << QByteArray("\\xc7\\x61\\x62\\x7f ok")
                             << QByteArray("\xc3\x87"
                                           "ab\x7f ok");
        // Qt 5 escapes UTF-16 units, hence two escapes for the emoji, against four UTF-8 bytes.
        QTest::newRow("euro sign, emoji")
            << QString::fromUtf8("Ant\u00e9na \u20ac \U0001F600 x") << QByteArray("Ant\\xe9na \\x20ac \\xd83d\\xde00 x")
            << QByteArray("Ant\xc3\xa9na \xe2\x82\xac \xf0\x9f\x98\x80 x");
        QTest::newRow("quoted, with an accent last")
            << QString::fromUtf8(" a;\u00e9") << QByteArray("\" a;\\xe9\"") << QByteArray("\" a;\xc3\xa9\"");
        QTest::newRow("plain ASCII") << QStringLiteral("a,b=c\"d\\e\tf") << QByteArray("\"a,b=c\\\"d\\\\e\\tf\"")
                                     << QByteArray("\"a,b=c\\\"d\\\\e\\tf\"");
    }

    void eachQtWritesItsOwnBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, qt5);
        QFETCH(QByteArray, qt6);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("plain.ini"));
        {
            // The inner scope matters: QSettings writes the file at the latest when it is
            // destroyed, before it is read below.
            QSettings plain(path, QSettings::IniFormat);
            plain.setValue(QStringLiteral("label"), text);
        }
        const QByteArray written = readAll(path);
        const QByteArray ownQt = QLibraryInfo::version().majorVersion() == 5 ? qt5 : qt6;
        QCOMPARE(written, "[General]\nlabel=" + ownQt + "\n");
        QCOMPARE(qt5IniText(written), "[General]\nlabel=" + qt5 + "\n");

        // A saved record holds Qt 5's bytes whichever Qt this is, and reads the text back.
        CSettingsRecord record;
        record.label = text;
        // Array index 0 is stored under the key Names1.
        record.names[0] = text;
        QVERIFY(record.save());
        const QByteArray saved = readAll(CSettingsRecord::filePath());
        QVERIFY2(saved.contains("\nlabel=" + qt5 + "\n"), saved.constData());
        QVERIFY2(saved.contains("\nNames1=" + qt5 + "\n"), saved.constData());
        QCOMPARE(CSettingsRecord().label, text);
    }

    void qt5TextFromEither_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("qt5");
        QTest::newRow("Qt 5's own text") << QByteArray("[General]\nlabel=Caf\\xe9 12 \\xe9\\x61\nNames1=\"a;b\"\n")
                                         << QByteArray("[General]\nlabel=Caf\\xe9 12 \\xe9\\x61\nNames1=\"a;b\"\n");
        // Qt 5 escapes hex digits only while they follow an escape inside the value.
        QTest::newRow("escaped digits end at the line's end")
            << QByteArray("[General]\nk=\xc3\xa9\nabc=1\n") << QByteArray("[General]\nk=\\xe9\nabc=1\n");
        // The "1" after the accent becomes \x31, "x" ends the run, and the last "1" stays.
        QTest::newRow("escaped digits end at a character that is none") << QByteArray("k=\xc3\xa9"
                                                                                      "1x1")
                                                                        << QByteArray("k=\\xe9\\x31x1");
        QTest::newRow("two characters in a row") << QByteArray("k=\xc3\xa9\xc3\xa8"
                                                               "F")
                                                 << QByteArray("k=\\xe9\\xe8\\x46");
        // 0xe9 would start a three-byte character, but "x" cannot continue it; the final 0xc3 has
        // nothing after it.
        QTest::newRow("a byte that starts no UTF-8 character reads as Latin-1")
            << QByteArray("k=\xe9x\xc3") << QByteArray("k=\\xe9x\\xc3");
        // Decoded loosely, these two bytes would give 0x29, a closing bracket; each is escaped by
        // itself instead.
        QTest::newRow("an overlong form is no character") << QByteArray("k=\xc0\xa9") << QByteArray("k=\\xc0\\xa9");
    }

    void qt5TextFromEither()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, qt5);
        QCOMPARE(qt5IniText(written), qt5);
    }
};

QTEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"
