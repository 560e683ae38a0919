// Texts from the INI file and from the editors are bounded: a name of megabytes in the file costs
// seconds and hundreds of MiB in every widget that shows it.
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "dialogs/cantennalabeleditordialog.h"
#include "dialogs/csettingsdialog.h"
#include "support/logcapture.h"
#include "widgets/cantennabutton.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

// The limit is checked on two paths. Text from the INI file is cut while CSettingsRecord is
// constructed and reported in the log; text that reaches an editor is stopped in the dialog or
// panel itself.
class TestBoundedTexts : public QObject
{
    Q_OBJECT

private:
    // A failed QVERIFY or QCOMPARE here returns from this helper only; the calling test is marked
    // as failed but goes on. The file is closed when f goes out of scope, so the text is written
    // out before a record reads it.
    static void writeIni(const QByteArray &text)
    {
        QFile f(CSettingsRecord::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(text), qint64(text.size()));
    }

    // INI keys count from 1 and the arrays from 0: Names3 is names[2], Memories10 is memories[9].
    // A data row with a key not listed here gets the fallback text and fails its comparison, so a
    // new key needs a branch.
    static QString field(const CSettingsRecord &r, const QString &key)
    {
        if (key == QLatin1String("comPortName"))
            return r.comPortName;
        if (key == QLatin1String("interfaceMode"))
            return r.interfaceMode;
        if (key == QLatin1String("relayBoxName"))
            return r.relayBoxName;
        if (key == QLatin1String("label"))
            return r.label;
        if (key == QLatin1String("Names3"))
            return r.names[2];
        if (key == QLatin1String("Memories10"))
            return r.memories[9];
        if (key == QLatin1String("RadioNames1"))
            return r.radioNames[0];
        return QStringLiteral("unknown key");
    }

private slots:
    void cleanup() { QFile::remove(CSettingsRecord::filePath()); }

    void textsReadFromTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("length");
        // One above the limit is the shortest text that gets cut: 257 characters in, 256 kept and
        // one log line.
        QTest::newRow("port name, one too many") << "comPortName" << CSettingsRecord::TextLimit + 1;
        QTest::newRow("interface mode") << "interfaceMode" << 1000;
        QTest::newRow("relay box name") << "relayBoxName" << 5000;
        QTest::newRow("label, exactly the limit") << "label" << CSettingsRecord::TextLimit;
        QTest::newRow("antenna name of 10 MB") << "Names3" << 10 * 1024 * 1024;
        QTest::newRow("memory") << "Memories10" << 300;
        QTest::newRow("radio name") << "RadioNames1" << 300;
    }

    void textsReadFromTheFile()
    {
        QFETCH(QString, key);
        QFETCH(int, length);
        // Distinct characters, so that a kept text shows where it was cut.
        QByteArray value(length, 'a');
        // Every seventh character is a digit that counts up: index 0 holds 0, index 7 holds 1,
        // index 70 holds 0 again. A text cut at the wrong end or shifted by one would therefore
        // not match.
        for (int i = 0; i < length; i += 7)
            value[i] = char('0' + (i / 7) % 10);
        // Names1 follows the long value, so reading it back shows that cutting one value does not
        // lose the next key.
        writeIni("[General]\n" + key.toLatin1() + '=' + value + "\nNames1=Dipole\n");

        LogCapture log;
        const CSettingsRecord r;
        const int kept = qMin(length, int(CSettingsRecord::TextLimit));
        QCOMPARE(field(r, key), QString::fromLatin1(value.left(kept)));
        QCOMPARE(r.names[0], QStringLiteral("Dipole")); // the rest of the file as before
        const QStringList lines = log.linesStartingWith(QStringLiteral("CSettingsRecord - "));
        if (length > CSettingsRecord::TextLimit)
            QCOMPARE(lines,
                     QStringList(QStringLiteral("CSettingsRecord - %1 holds %2 characters: only the first 256 kept")
                                     .arg(key)
                                     .arg(length)));
        else
            QCOMPARE(lines, QStringList());

        // The next save writes the kept text: the file heals.
        r.save();
        // A second capture, since the first one already holds the line about the cut. Silence here
        // means that the saved file no longer has a text over the limit.
        LogCapture again;
        QCOMPARE(field(CSettingsRecord(), key), QString::fromLatin1(value.left(kept)));
        QCOMPARE(again.countStartingWith(QStringLiteral("CSettingsRecord - ")), 0);
    }

    void editorsTakeNoMore()
    {
        CSettingsDIalog dialog(nullptr);
        for (const char *name : {"labelLineEdit", "serialPortLineEdit", "stackNameLineEdit"}) {
            QLineEdit *edit = dialog.findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY2(edit, name);
            QCOMPARE(edit->maxLength(), int(CSettingsRecord::TextLimit));
        }
        QWidget host;
        // host is declared first, so panel is destroyed before its parent and is not deleted a
        // second time.
        CVorlaneAntennaUI panel(2, &host);
        QLineEdit *name = panel.findChild<QLineEdit *>(QStringLiteral("nameEdit"));
        QVERIFY(name);
        QCOMPARE(name->maxLength(), int(CSettingsRecord::TextLimit));
        name->setText(QString(1000, QLatin1Char('n')));
        QCOMPARE(name->text().size(), int(CSettingsRecord::TextLimit));
    }

    void labelEditorTakesNoMore()
    {
        QWidget host;
        auto *button = new CAntennaButton(&host);
        button->setText(QStringLiteral("Ant 1"));
        CAntennaLabelEditorDialog dialog({button}, {}, nullptr);
        QList<CAntennaButton *> samples = dialog.findChildren<CAntennaButton *>();
        QVERIFY(!samples.isEmpty());
        QTest::mouseClick(samples.first(), Qt::LeftButton);
        QPlainTextEdit *editor = dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Ant 1"));
        // With the old text selected the first key replaces it, so the 266 key presses do not add
        // to it, and the last 10 must have no effect.
        editor->selectAll();
        QTest::keyClicks(editor, QString(CSettingsRecord::TextLimit + 10, QLatin1Char('x')));
        QCOMPARE(editor->toPlainText().size(), int(CSettingsRecord::TextLimit));
        QCOMPARE(samples.first()->text(), QString(CSettingsRecord::TextLimit, QLatin1Char('x')));
        // Pasted at once.
        editor->setPlainText(QString(5000, QLatin1Char('y')));
        // All 5000 characters arrive in one change without a key press, so a limit on typing alone
        // would not pass this.
        QCOMPARE(samples.first()->text(), QString(CSettingsRecord::TextLimit, QLatin1Char('y')));
    }
};

QTEST_MAIN(TestBoundedTexts)
#include "tst_boundedtexts.moc"
