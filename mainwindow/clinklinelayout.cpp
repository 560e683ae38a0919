#include "mainwindow/clinklinelayout.h"

#include <QFontMetrics>
#include <QWidget>

namespace {
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    const QFontMetrics metrics(font);
    return metrics.boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text).height();
}
} // namespace

int CLinkLineLayout::roomAtTop(const QWidget *panel, const QList<const QWidget *> &over)
{
    int top = -1;
    for (const QWidget *child : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A widget at the very top is in the title row (or not laid out yet).
        if (child->isHidden() || over.contains(child) || child->isWindow() || child->geometry().top() <= 0)
            continue;
        if (top < 0 || child->geometry().top() < top)
            top = child->geometry().top();
    }
    return top > 0 ? top : panel->height() / 2;
}

CLinkLineLayout::Result CLinkLineLayout::fit(const QFont &font, const QString &text, int width, int height,
                                             int minimumPixelSize)
{
    QFont sized = font;
    int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height() * 3 / 4;
    pixelSize = qMax(pixelSize, minimumPixelSize);
    for (; pixelSize >= minimumPixelSize; --pixelSize) {
        sized.setPixelSize(pixelSize);
        const int needed = wrappedHeight(sized, text, width);
        if (needed <= height)
            return {pixelSize, text, needed};
    }
    // Cut at the end, a word at a time, until the rest fits at the smallest size.
    pixelSize = minimumPixelSize;
    sized.setPixelSize(pixelSize);
    QString shown = text;
    while (!shown.isEmpty()) {
        const int cut = shown.lastIndexOf(QLatin1Char(' '));
        shown = cut > 0 ? shown.left(cut) : shown.left(shown.size() - 1);
        const QString candidate = shown + QChar(0x2026);
        if (wrappedHeight(sized, candidate, width) <= height)
            return {pixelSize, candidate, wrappedHeight(sized, candidate, width)};
    }
    return {pixelSize, QString(), 0};
}
