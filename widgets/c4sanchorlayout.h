#pragma once

#include <QList>
#include <QPointer>
#include <QRect>

class QWidget;

// Places child widgets by tying each of their four sides to the container: a side sits at a
// fraction of the container's width (left, right) or height (top, bottom) plus a pixel offset.
// It is not a QLayout: the owner calls apply() with the new size from its own resize handling.
class C4SAnchorLayout
{
public:
    struct Edge
    {
        double fraction = 0.0;
        int offset = 0;
    };

    struct Anchors
    {
        Edge left;
        Edge top;
        Edge right;
        Edge bottom;
    };

    // Shorthand: fractions for left, top, right, bottom, then the four pixel offsets.
    static Anchors anchors(double left, double top, double right, double bottom, int leftOffset = 0, int topOffset = 0,
                           int rightOffset = 0, int bottomOffset = 0);

    // The rectangle for a container of the given size; right and bottom are exclusive edges.
    // A side that ends up before its opposite side gives an empty extent, never a negative one.
    static QRect geometryFor(const Anchors &anchors, int width, int height);

    // A widget added twice keeps only its latest anchors.
    void addWidget(QWidget *widget, const Anchors &anchors);
    void removeWidget(QWidget *widget);
    bool contains(QWidget *widget) const;
    int count() const;

    // Sets the geometry of every widget that still exists.
    void apply(int width, int height) const;

private:
    struct Item
    {
        QPointer<QWidget> widget;
        Anchors anchors;
    };
    QList<Item> m_items;
};
