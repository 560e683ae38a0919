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
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("space");
        QTest::addColumn<bool>("natural"); // fits at the font's own size
        QTest::addColumn<bool>("whole");   // fits at some size down to the minimum
        QTest::newRow("room to spare") << "Ant. 1" << QSize(200, 30) << true << true;
        QTest::newRow("a little narrow") << "Ant. 1" << QSize(28, 18) << false << true;
        QTest::newRow("two lines, room") << "Yagi\n20m" << QSize(80, 40) << true << true;
        QTest::newRow("two lines, low") << "Yagi\n20m" << QSize(80, 24) << false << true;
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
        QVERIFY(QFontInfo(font).family().contains(QLatin1String("DejaVu")));

        const CTextFitter::Result result = CTextFitter::fit(font, text, space);
        QVERIFY(result.pixelSize <= 12);
        QVERIFY(result.pixelSize >= CTextFitter::MinimumPixelSize);
        QCOMPARE(result.pixelSize == 12, natural);
        QCOMPARE(result.text == text, whole);

        QFont shown(font);
        shown.setPixelSize(result.pixelSize);
        const QFontMetrics metrics(shown);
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
            QVERIFY(text.startsWith(result.text.left(result.text.size() - 1).section(QLatin1Char('\n'), 0, 0)));
        }
    }

    // With wrapping, a line too wide is broken at a space before the size shrinks, into two
    // lines at most; the space is given in 12 px lines of the row's own measure.
    void wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("measure"); // the space is as wide as this at 12 px, plus a pixel
        QTest::addColumn<int>("rows");        // and as high as this many 12 px lines
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("natural");
        QTest::newRow("fits on one line") << "Yagi 20m" << "Yagi 20m" << 2 << "Yagi 20m" << true;
        QTest::newRow("second line taken") << "IC-7300 main" << "IC-7300" << 2 << "IC-7300\nmain" << true;
        QTest::newRow("greedy first line")
            << "Long wire to the field" << "Long wire to" << 2 << "Long wire to\nthe field" << true;
        QTest::newRow("one row high: shrinks instead") << "IC-7300 main" << "IC-7300 mai" << 1 << "IC-7300 main" << false;
        QTest::newRow("no space to break at") << "Antena1234" << "Antena123" << 2 << "Antena1234" << false;
        QTest::newRow("two lines already") << "Beam north\n20 m" << "Beam nort" << 3 << "Beam north\n20 m" << false;
    }
    void wrap()
    {
        QFETCH(QString, text);
        QFETCH(QString, measure);
        QFETCH(int, rows);
        QFETCH(QString, shown);
        QFETCH(bool, natural);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        const QFontMetrics metrics(font);
        const QSize space(metrics.horizontalAdvance(measure) + 1, rows * metrics.height() + 1);

        const CTextFitter::Result result = CTextFitter::fit(font, text, space, CTextFitter::MinimumPixelSize,
                                                            CTextFitter::WrapWords);
        QCOMPARE(result.text, shown);
        QCOMPARE(result.pixelSize == 12, natural);
        QVERIFY(result.pixelSize >= CTextFitter::MinimumPixelSize);
        QVERIFY(CTextFitter::readsWhole(result.text, text));
        // Without wrapping the same text only shrinks.
        QCOMPARE(CTextFitter::fit(font, text, space).text.count(QLatin1Char('\n')), text.count(QLatin1Char('\n')));
    }

    // Too long for two lines at the smallest size: both lines used, the second cut and marked.
    void wrapThenElide()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        const QString text = QStringLiteral("Long wire to the north-east field");
        const CTextFitter::Result result =
            CTextFitter::fit(font, text, QSize(60, 40), CTextFitter::MinimumPixelSize, CTextFitter::WrapWords);
        QCOMPARE(result.pixelSize, int(CTextFitter::MinimumPixelSize));
        const QStringList lines = result.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(!CTextFitter::readsWhole(result.text, text));
        QFont smallest(font);
        smallest.setPixelSize(result.pixelSize);
        for (const QString &line : lines)
            QVERIFY2(QFontMetrics(smallest).horizontalAdvance(line) <= 60, qPrintable(line));
    }
};

// Fonts and their metrics need a GUI application object, which this macro creates.
QTEST_MAIN(TestCTextFitter)
#include "tst_ctextfitter.moc"
