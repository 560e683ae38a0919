#pragma once

#include <QRect>
#include <QRegion>
#include <QVector>

// What the azimuthal map draws, item by item: what an item shows (its key) and the box it covers.
// The items of the last paint against the present ones give the region a change has to repaint.
// Layered items lie under the current arrow and are kept in the layer over the background.
class CMapScene
{
public:
    struct Item
    {
        QVector<double> key;
        QRect rect;
        bool layered;
    };

    // What changes the whole layout (mode, size, zoom, counts): two scenes that differ here differ everywhere.
    QVector<double> global;
    QVector<Item> items;

    // The region within `whole` where two scenes differ; all of it when their layout differs.
    // layeredOnly keeps to the layer's items; without partial repaints any other change is the whole.
    static QRegion changedRegion(const CMapScene &before, const CMapScene &now, const QRect &whole, bool layeredOnly,
                                 bool partialRepaints);
};
