#pragma once

// The order Tab takes through a window's widgets, held against the order they are read in.

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

namespace readingorder {

// The widgets Tab stops at, in the focus chain's order from the window.
inline QList<QWidget *> tabCycle(QWidget *window)
{
    QList<QWidget *> cycle;
    QWidget *w = window->nextInFocusChain();
    while (w && w != window && cycle.size() < 1000) {
        if (w->window() == window && w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            cycle << w;
        w = w->nextInFocusChain();
    }
    return cycle;
}

inline QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// b is read after a: in a's row (one's middle lies within the other's height) and right of it,
// or in a row further down.
inline bool readAfter(const QWidget *a, const QWidget *b)
{
    const QRect ra = inWindow(a);
    const QRect rb = inWindow(b);
    const bool sameRow = (rb.center().y() >= ra.top() && rb.center().y() <= ra.bottom()) ||
                         (ra.center().y() >= rb.top() && ra.center().y() <= rb.bottom());
    return sameRow ? rb.left() > ra.left() : rb.top() > ra.top();
}

inline QString describe(const QWidget *w)
{
    return QStringLiteral("%1 %2 at %3,%4")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName())
        .arg(inWindow(w).x())
        .arg(inWindow(w).y());
}

// Empty when Tab, from the widget read first, goes to each widget after the one read before it;
// otherwise the first step that does not.
inline QString firstStepAgainstReading(QWidget *window)
{
    QList<QWidget *> cycle = tabCycle(window);
    if (cycle.size() < 2)
        return QString();
    int first = 0;
    for (int i = 1; i < cycle.size(); ++i) {
        if (readAfter(cycle.at(i), cycle.at(first)))
            first = i;
    }
    cycle = cycle.mid(first) + cycle.mid(0, first);
    for (int i = 0; i + 1 < cycle.size(); ++i) {
        if (!readAfter(cycle.at(i), cycle.at(i + 1)))
            return describe(cycle.at(i)) + QStringLiteral(" -> ") + describe(cycle.at(i + 1));
    }
    return QString();
}

} // namespace readingorder
