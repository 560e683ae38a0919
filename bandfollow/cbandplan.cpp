/*
 * Translates a frequency in Hz into a band name, and a name into its position, from one fixed
 * table. The names also form part of the INI keys, so changing one affects stored settings.
 */
#include "bandfollow/cbandplan.h"

const QVector<CBandPlan::Band> &CBandPlan::bands()
{
    static const QVector<Band> plan{
        {QStringLiteral("160m"), 1800000, 2000000},   {QStringLiteral("80m"), 3500000, 4000000},
        {QStringLiteral("60m"), 5250000, 5450000},    {QStringLiteral("40m"), 7000000, 7300000},
        {QStringLiteral("30m"), 10100000, 10150000},  {QStringLiteral("20m"), 14000000, 14350000},
        {QStringLiteral("17m"), 18068000, 18168000},  {QStringLiteral("15m"), 21000000, 21450000},
        {QStringLiteral("12m"), 24890000, 24990000},  {QStringLiteral("10m"), 28000000, 29700000},
        {QStringLiteral("6m"), 50000000, 54000000},   {QStringLiteral("4m"), 70000000, 71000000},
        {QStringLiteral("2m"), 144000000, 148000000}, {QStringLiteral("70cm"), 420000000, 450000000},
    };
    return plan;
}

QString CBandPlan::bandOf(qint64 hz)
{
    for (const Band &band : bands()) {
        // Both edges belong to the band: 14350000 is still "20m", 14350001 is in none. The ranges
        // do not overlap, so the first match is the only one.
        if (hz >= band.lowHz && hz <= band.highHz)
            return band.name;
    }
    return QString();
}

int CBandPlan::indexOf(const QString &band)
{
    const QVector<Band> &plan = bands();
    for (int i = 0; i < plan.size(); ++i) {
        if (plan.at(i).name == band)
            return i;
    }
    return -1;
}
