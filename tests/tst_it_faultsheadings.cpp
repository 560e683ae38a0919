// Heading digits from the box that are not digits: the three characters are converted as a
// number, and a number parser also accepts "inf" and "nan". Such a heading would travel on into
// the antennas and be truncated to an int for the displays, which is undefined for a value that
// is not finite. Whatever the box sends, a parsed heading must be a finite number.

#include <QtTest>

#include <cmath>

#include "device/creplycodec.h"

class TestItFaultsHeadings : public QObject
{
    Q_OBJECT

private slots:
    void parsedHeadingsAreFinite_data();
    void parsedHeadingsAreFinite();
};

void TestItFaultsHeadings::parsedHeadingsAreFinite_data()
{
    QTest::addColumn<QByteArray>("reply");    // one accumulation, as the reader hands it on
    QTest::addColumn<bool>("statusAndAngle"); // "KG" rather than "C"
    QTest::addColumn<bool>("numeric");        // the digits are a number
    QTest::addColumn<double>("heading");      // expected when numeric

    QTest::newRow("C digits") << QByteArray("AZ=123\n") << false << true << 123.0;
    QTest::newRow("C inf") << QByteArray("AZ=inf\n") << false << false << 0.0;
    QTest::newRow("C nan") << QByteArray("az=nan\n") << false << false << 0.0;
    QTest::newRow("C INF") << QByteArray("Az:INF\n") << false << false << 0.0;
    QTest::newRow("KG digits") << QByteArray("TX\x05\x04"
                                             "217\n")
                               << true << true << 217.0;
    QTest::newRow("KG inf") << QByteArray("TX\x05\x04"
                                          "inf\n")
                            << true << false << 0.0;
    QTest::newRow("KG nan") << QByteArray("TX\x05\x04"
                                          "nan\n")
                            << true << false << 0.0;
}

void TestItFaultsHeadings::parsedHeadingsAreFinite()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, statusAndAngle);
    QFETCH(bool, numeric);
    QFETCH(double, heading);

    double parsed = 0.0;
    if (statusAndAngle) {
        const CReplyCodec::StatusReply status = CReplyCodec::parseStatusAndAngleReply(reply);
        QVERIFY(status.kind == CReplyCodec::StatusReplyKind::Good);
        parsed = status.heading;
    } else {
        QVERIFY(CReplyCodec::parseAngleReply(reply, &parsed));
    }
    QVERIFY2(std::isfinite(parsed), qPrintable(QString::number(parsed)));
    if (numeric)
        QCOMPARE(parsed, heading);
}

QTEST_GUILESS_MAIN(TestItFaultsHeadings)
#include "tst_it_faultsheadings.moc"
