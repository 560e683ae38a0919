#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QWidget;

// Where the window's line over the panel lies and how its text is drawn there: in the panel's title
// row only (never over the captions below it), its words wrapped, the font shrunk to a legible
// minimum and, below that, the text cut at the end (the whole text is the line's tool tip).
class CLinkLineLayout
{
public:
    static const int MinimumPixelSize = 9;

    struct Result
    {
        int pixelSize;
        QString text;
        int height;
    };

    // The room at the top of the panel: down to the highest of its widgets below its top edge that
    // are not in `over` (the line itself and what it hides); half the panel when there is none.
    static int roomAtTop(const QWidget *panel, const QList<const QWidget *> &over);
    // The largest pixel size from the font's own down to the minimum at which the wrapped text fits
    // width x height, and the text as drawn at that size.
    static Result fit(const QFont &font, const QString &text, int width, int height,
                      int minimumPixelSize = MinimumPixelSize);
};
