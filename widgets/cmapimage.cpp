#include "widgets/cmapimage.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

QSize CMapImage::boundedImageSize(const QSize &imageSize, int longestSide)
{
    if (imageSize.isEmpty() || longestSide <= 0 || std::max(imageSize.width(), imageSize.height()) <= longestSide)
        return imageSize;
    return imageSize.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage CMapImage::load(const QString &path, int longestSide)
{
    // Only a regular file: a FIFO or device in its place would block the window on the read.
    if (!QFileInfo(path).isFile())
        return QImage();
    // The format comes from the contents: the file may hold any image type under its PNG name.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    const QSize bounded = boundedImageSize(full, longestSide);
    if (bounded != full)
        reader.setScaledSize(bounded); // formats that can decode smaller do so
    QImage image;
    if (!reader.read(&image))
        return QImage();
    const QSize read = boundedImageSize(image.size(), longestSide);
    if (read != image.size())
        image = image.scaled(read, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
