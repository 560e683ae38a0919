#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QFontMetrics;

// Fits a caption into a rectangle: the largest pixel size from the font's own down to a legible
// minimum at which every line fits, and below that the lines elided at the right, so that no
// glyph is ever cut in half by a clip. With wrapping, a line too wide is first broken at its
// spaces, up to MaximumWrappedLines lines in all, at each size before a smaller one is tried.
class CTextFitter
{
public:
    static const int MinimumPixelSize = 9;
    static const int MaximumWrappedLines = 2;

    enum Wrapping { KeepLines, WrapWords };

    struct Result
    {
        int pixelSize;
        QString text;
    };

    static Result fit(const QFont &font, const QString &text, const QSize &space,
                      int minimumPixelSize = MinimumPixelSize, Wrapping wrapping = KeepLines);
    // The text with its too wide lines broken at spaces where a space is left to break at,
    // greedily, into at most maxLines lines (the last one takes the rest).
    static QString wrapped(const QFontMetrics &metrics, const QString &text, int width, int maxLines);
    // True when shown is text with nothing left out: only line breaks may stand for its spaces.
    static bool readsWhole(const QString &shown, const QString &text);
    // The text as it can be shown in the space at this font: unchanged when it fits.
    static QString elide(const QFont &font, const QString &text, const QSize &space);
    static bool fits(const QFontMetrics &metrics, const QString &text, const QSize &space);
    static int pixelSizeOf(const QFont &font);
};
