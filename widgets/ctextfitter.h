#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QFontMetrics;

// Fits a caption into a rectangle: the largest pixel size from the font's own down to a legible
// minimum at which every line fits, and below that the lines elided at the right, so that no
// glyph is ever cut in half by a clip.
class CTextFitter
{
public:
    static const int MinimumPixelSize = 7;

    struct Result
    {
        int pixelSize;
        QString text;
    };

    static Result fit(const QFont &font, const QString &text, const QSize &space,
                      int minimumPixelSize = MinimumPixelSize);
    // The text as it can be shown in the space at this font: unchanged when it fits.
    static QString elide(const QFont &font, const QString &text, const QSize &space);
    static bool fits(const QFontMetrics &metrics, const QString &text, const QSize &space);
    static int pixelSizeOf(const QFont &font);
};
