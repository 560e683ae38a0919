/*
 * Compares two scenes position by position and unites the old and new boxes of the items whose
 * keys differ, so that a repaint both clears what was there and draws what is there now.
 */
#include "widgets/cmapscene.h"

QRegion CMapScene::changedRegion(const CMapScene &before, const CMapScene &now, const QRect &whole, bool layeredOnly,
                                 bool partialRepaints)
{
    if (before.global != now.global || before.items.size() != now.items.size())
        return QRegion(whole);
    if (!partialRepaints && !layeredOnly) {
        for (int i = 0; i < now.items.size(); ++i) {
            if (before.items.at(i).key != now.items.at(i).key)
                return QRegion(whole);
        }
        return QRegion();
    }
    QRegion changed;
    for (int i = 0; i < now.items.size(); ++i) {
        const Item &was = before.items.at(i);
        const Item &is = now.items.at(i);
        if (was.key == is.key || (layeredOnly && !was.layered && !is.layered))
            continue;
        changed += was.rect;
        changed += is.rect;
    }
    // An item's box may reach past the widget's edge, so the sum is clipped.
    return changed & whole;
}
