// Fitting a caption into a rectangle, measured with the DejaVu font the panel uses.
#include <QFontMetrics>
#include <QtTest>

#include "widgets/ctextfitter.h"

class TestCTextFitter : public QObject
{
    Q_OBJECT

private slots:
    void fit_data()
    {
        // The rows rely on DejaVu Sans at 12 pixels. If natural is true, whole must be too; if
        // whole is false, the text is cut even at the smallest size.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("space");
        QTest::addColumn<bool>("natural"); // fits at the font's own size
        QTest::addColumn<bool>("whole");   // fits at some size down to the minimum
        QTest::newRow("room to spare") << "Ant. 1" << QSize(200, 30) << true << true;
        QTest::newRow("a little narrow") << "Ant. 1" << QSize(28, 18) << false << true;
        QTest::newRow("two lines, room") << "Yagi\n20m" << QSize(80, 40) << true << true;
        QTest::newRow("two lines, low") << "Yagi\n20m" << QSize(80, 20) << false << true;
        QTest::newRow("far too narrow") << "Antena1" << QSize(16, 47) << false << false;
        QTest::newRow("three lines, room for one") << "A\nB\nC" << QSize(40, 11) << false << false;
        QTest::newRow("narrower than an ellipsis") << "Antena1" << QSize(3, 20) << false << false;
    }
    void fit()
    {
        QFETCH(QString, text);
        QFETCH(QSize, space);
        QFETCH(bool, natural);
        QFETCH(bool, whole);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        // A substitute font would have other widths, and the rows would then fail for no fault of
        // the fitter.
        QVERIFY(QFontInfo(font).family().contains(QLatin1String("DejaVu")));

        const CTextFitter::Result result = CTextFitter::fit(font, text, space);
        QVERIFY(result.pixelSize <= 12);
        QVERIFY(result.pixelSize >= CTextFitter::MinimumPixelSize);
        // Both flags are checked in both directions: a text that fits must be neither shrunk nor
        // cut.
        QCOMPARE(result.pixelSize == 12, natural);
        QCOMPARE(result.text == text, whole);

        QFont shown(font);
        shown.setPixelSize(result.pixelSize);
        const QFontMetrics metrics(shown);
        // A result of several lines has to fit in height too; for a single line only the width,
        // checked next, is required.
        QVERIFY(CTextFitter::fits(metrics, result.text, space) || result.text.count(QLatin1Char('\n')) == 0);
        for (const QString &line : result.text.split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(line) <= space.width(), qPrintable(line));
        if (whole && !natural) {
            // The largest size that fits: one pixel more does not.
            QFont larger(font);
            larger.setPixelSize(result.pixelSize + 1);
            QVERIFY(!CTextFitter::fits(QFontMetrics(larger), text, space));
        }
        if (!whole && !result.text.isEmpty()) {
            // Cut after whole glyphs, and the cut is marked.
            QVERIFY(result.text.endsWith(QChar(0x2026)));
            // The ellipsis is taken off and the first line must begin the original: a result An…
            // leaves An, which starts Antena1.
            QVERIFY(text.startsWith(result.text.left(result.text.size() - 1).section(QLatin1Char('\n'), 0, 0)));
        }
    }
};

// Fonts and their metrics need a GUI application object, which this macro creates.
QTEST_MAIN(TestCTextFitter)
#include "tst_ctextfitter.moc"
