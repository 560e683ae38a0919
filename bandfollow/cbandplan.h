#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// The amateur bands from 160 m to 70 cm, each as wide as the widest of the three IARU regions, so
// that a rig anywhere in the world is placed in its band.
class CBandPlan
{
public:
    struct Band
    {
        QString name;
        qint64 lowHz;
        qint64 highHz; // edges inclusive
    };

    // 160m 80m 60m 40m 30m 20m 17m 15m 12m 10m 6m 4m 2m 70cm, in this order.
    static const QVector<Band> &bands();
    // The band's name, or an empty string for a frequency outside every band.
    static QString bandOf(qint64 hz);
    // Position of a band name in bands(), or -1.
    static int indexOf(const QString &band);
};
