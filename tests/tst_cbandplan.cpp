/*
 * Checks the band table from three sides: the order of its names, the band found for a frequency
 * in hertz, and the position found for a name. Qt Test calls bandOf() once for each row that
 * bandOf_data() builds. The limits are written out here, not read from CBandPlan, so a changed
 * limit fails a row.
 */
#include "bandfollow/cbandplan.h"

#include <QtTest>

class TestCBandPlan : public QObject
{
    Q_OBJECT

private slots:
    void bandsInOrder()
    {
        QStringList names;
        for (const CBandPlan::Band &band : CBandPlan::bands())
            names << band.name;
        // Order counts: 70cm is the fourteenth name, hence the 13 that indexOf() expects.
        QCOMPARE(names, QStringList({"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m", "4m",
                                     "2m", "70cm"}));
    }

    void bandOf_data()
    {
        QTest::addColumn<qint64>("hz");
        QTest::addColumn<QString>("band");
        struct Edge
        {
            const char *band;
            qint64 low;
            qint64 high;
        };
        const Edge edges[] = {
            {"160m", 1800000, 2000000},   {"80m", 3500000, 4000000},      {"60m", 5250000, 5450000},
            {"40m", 7000000, 7300000},    {"30m", 10100000, 10150000},    {"20m", 14000000, 14350000},
            {"17m", 18068000, 18168000},  {"15m", 21000000, 21450000},    {"12m", 24890000, 24990000},
            {"10m", 28000000, 29700000},  {"6m", 50000000, 54000000},     {"4m", 70000000, 71000000},
            {"2m", 144000000, 148000000}, {"70cm", 420000000, 450000000},
        };
        for (const Edge &e : edges) {
            const QString name = QLatin1String(e.band);
            QTest::addRow("%s lower edge", e.band) << e.low << name;
            QTest::addRow("%s upper edge", e.band) << e.high << name;
            QTest::addRow("%s middle", e.band) << (e.low + e.high) / 2 << name;
            // Both edges belong to the band, and no two bands touch, so one step outside finds
            // none: 7000000 is 40m, 6999999 gives an empty name.
            QTest::addRow("%s 1 Hz below", e.band) << e.low - 1 << QString();
            QTest::addRow("%s 1 Hz above", e.band) << e.high + 1 << QString();
        }
        // The cast matters: Qt Test checks each value against its column's type, and a plain 0 is
        // an int.
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-7074000) << QString();
        QTest::newRow("broadcast 9.5 MHz") << qint64(9500000) << QString();
        QTest::newRow("23 cm") << qint64(1296000000) << QString();
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << QString();
    }

    void bandOf()
    {
        QFETCH(qint64, hz);
        QFETCH(QString, band);
        const QString found = CBandPlan::bandOf(hz);
        QCOMPARE(found, band);
        QCOMPARE(found.isEmpty(), band.isEmpty());
    }

    void indexOf()
    {
        QCOMPARE(CBandPlan::indexOf("160m"), 0);
        QCOMPARE(CBandPlan::indexOf("70cm"), 13);
        // The lookup is case-sensitive.
        QCOMPARE(CBandPlan::indexOf("40M"), -1);
        QCOMPARE(CBandPlan::indexOf(QString()), -1);
    }
};

QTEST_GUILESS_MAIN(TestCBandPlan)
#include "tst_cbandplan.moc"
