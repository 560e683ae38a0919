#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The station's map picture as the azimuthal map draws it: read once, never larger than the map
// can show.
class CMapImage
{
public:
    // Longest side an image is kept at when the map can show at most that many pixels across.
    static QSize boundedImageSize(const QSize &imageSize, int longestSide);
    // The picture at `path`, its longest side at most `longestSide` pixels; null when the path is
    // not a regular file or holds no readable image.
    static QImage load(const QString &path, int longestSide);
};
