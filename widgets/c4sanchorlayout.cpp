/*
 * Turns fractional side positions into pixel rectangles and puts them on the registered widgets.
 * addWidget() records the pairs, and apply() passes each living widget's anchors through
 * geometryFor(). Registering a widget does not move it; that waits for the next apply(). Entries
 * hold guarded pointers, so a destroyed widget leaves a null entry that is skipped until
 * removeWidget() clears it out.
 */
#include "widgets/c4sanchorlayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
int position(const C4SAnchorLayout::Edge &edge, int extent)
{
    // The offset is added after rounding, so it shifts the side by exact pixels: 0.5 of 101 is
    // 50.5, which rounds to 51, and an offset of -3 gives 48.
    return static_cast<int>(std::lround(edge.fraction * extent)) + edge.offset;
}
} // namespace

C4SAnchorLayout::Anchors C4SAnchorLayout::anchors(double left, double top, double right, double bottom, int leftOffset,
                                                  int topOffset, int rightOffset, int bottomOffset)
{
    Anchors result;
    result.left = {left, leftOffset};
    result.top = {top, topOffset};
    result.right = {right, rightOffset};
    result.bottom = {bottom, bottomOffset};
    return result;
}

QRect C4SAnchorLayout::geometryFor(const Anchors &anchors, int width, int height)
{
    const int x = position(anchors.left, width);
    const int y = position(anchors.top, height);
    // For a width of 200, left {0.5, 10} gives 110 and right {1.0, -10} gives 190, so w is 80.
    const int w = std::max(0, position(anchors.right, width) - x);
    const int h = std::max(0, position(anchors.bottom, height) - y);
    return QRect(x, y, w, h);
}

void C4SAnchorLayout::addWidget(QWidget *widget, const Anchors &anchors)
{
    if (!widget)
        return;
    for (Item &item : m_items) {
        if (item.widget == widget) {
            item.anchors = anchors;
            return;
        }
    }
    m_items.append({widget, anchors});
}

void C4SAnchorLayout::removeWidget(QWidget *widget)
{
    // Walks backwards so that removeAt() does not shift entries still to be visited. Entries of
    // destroyed widgets go in the same pass.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i).widget == widget || !m_items.at(i).widget)
            m_items.removeAt(i);
    }
}

bool C4SAnchorLayout::contains(QWidget *widget) const
{
    return widget &&
           std::any_of(m_items.cbegin(), m_items.cend(), [widget](const Item &item) { return item.widget == widget; });
}

int C4SAnchorLayout::count() const
{
    return static_cast<int>(
        std::count_if(m_items.cbegin(), m_items.cend(), [](const Item &item) { return !item.widget.isNull(); }));
}

void C4SAnchorLayout::apply(int width, int height) const
{
    for (const Item &item : m_items) {
        if (item.widget)
            item.widget->setGeometry(geometryFor(item.anchors, width, height));
    }
}
