/*
 * Turns widget sizes, headings and font metrics into pixel coordinates for a round compass map.
 * mapGeometry comes first: the tick, degree label and fixed label functions take the centre,
 * radius and scale it returns and place their points through pointAt. Two angle systems meet here,
 * compass headings running clockwise from north and mathematical angles running counter-clockwise
 * from the right, with headingToAngle leading from the first to the second. The functions are
 * static and keep nothing between calls, so a resize means computing the geometry again and
 * passing it on.
 */
#include "widgets/cazimuthalgeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const double Pi = 3.14159265359;

// The corner right of the displays and above them is 20 px square; the button keeps 1 px off the
// captions and the edges.
const int CornerRoom = 20;
const int CornerGap = 1;
} // namespace

QSize CAzimuthalGeometry::boundedImageSize(const QSize &imageSize, int longestSide)
{
    // An empty size and a limit of zero or less both mean no scaling; a smaller image is never
    // enlarged.
    if (imageSize.isEmpty() || longestSide <= 0 || std::max(imageSize.width(), imageSize.height()) <= longestSide)
        return imageSize;
    // A very thin image would lose its short side: 4000x10 bounded to 100 scales to 100x0, which
    // expandedTo lifts to 100x1.
    return imageSize.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

double CAzimuthalGeometry::animationStepFor(double from, double to, double ticksPerPoll)
{
    const double e = std::fabs(to - from);
    // Takes the shorter arc: from 350 to 10 the difference is 340, so the arc is 20, or 2 degrees
    // a tick over 10 ticks. ticksPerPoll must not be zero.
    const double f = std::min(e, 360 - e) / ticksPerPoll;
    // Comparing the headings would give the wrong sign across north: 350 to 10 must yield +2
    // although the target is the smaller number, and 10 to 350 must yield -2.
    if (from >= 270 && from <= 360 && to >= 0 && to <= 90)
        return f; // clockwise across north
    if (from >= 0 && from <= 90 && to >= 270)
        return -f; // counter-clockwise across north
    return from > to ? -f : f;
}

QRegion CAzimuthalGeometry::bandsCovering(const QPolygonF &polygon, int bandHeight, int margin)
{
    // Fewer than three points enclose no area, so the grown bounding box stands in for the bands.
    if (polygon.size() < 3)
        return QRegion(polygon.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin));
    const QRectF bounds = polygon.boundingRect();
    const int top = int(std::floor(bounds.top()));
    const int bottom = int(std::ceil(bounds.bottom()));
    // A height of zero or less would keep the loop from advancing.
    const int step = std::max(1, bandHeight);
    QRegion region;
    for (int y0 = top; y0 < bottom; y0 += step) {
        const int y1 = std::min(y0 + step, bottom);
        // Whatever lies inside the polygon within the band lies between the outermost points of
        // its edges within the band.
        double left = std::numeric_limits<double>::infinity();
        // Starting inside out lets the first x found replace both ends, and leaves left > right
        // when no edge reaches the band.
        double right = -left;
        for (int i = 0; i < polygon.size(); ++i) {
            const QPointF p = polygon.at(i);
            // The modulo joins the last point to the first, so the polygon need not be closed.
            const QPointF q = polygon.at((i + 1) % polygon.size());
            const double low = std::max(std::min(p.y(), q.y()), double(y0));
            const double high = std::min(std::max(p.y(), q.y()), double(y1));
            // The edge is clipped to the band's rows; low > high means it misses them, while an
            // edge that only touches the border still counts.
            if (low > high)
                continue;
            for (const double y : {low, high}) {
                // A horizontal edge would divide by zero, so it contributes both its ends instead.
                // Otherwise x is interpolated: the edge (0,0) to (20,10) in the band 4 to 8 gives
                // 8 and 16.
                const double x = p.y() == q.y() ? p.x() : p.x() + (q.x() - p.x()) * (y - p.y()) / (q.y() - p.y());
                const double other = p.y() == q.y() ? q.x() : x;
                left = std::min({left, x, other});
                right = std::max({right, x, other});
            }
        }
        if (left > right)
            continue;
        // A QRect built from two points includes both, hence y1 - 1: the band 4 to 8 with margin 2
        // covers rows 2 to 9.
        region += QRect(QPoint(int(std::floor(left)) - margin, y0 - margin),
                        QPoint(int(std::ceil(right)) + margin, y1 - 1 + margin));
    }
    return region;
}

CAzimuthalGeometry::MapGeometry CAzimuthalGeometry::mapGeometry(int width, int height)
{
    MapGeometry g;
    // A 40 px margin around the circle, and on a large map as much as the ticks and labels,
    // which grow with the circle, need to stay inside the widget.
    const int half = std::min(width, height) / 2;
    // The fixed margin decides up to a half of 176, the proportional one from 177 on: 100 gives
    // radius 60, 221 gives 171 and so a scale of 1.
    g.radius = std::min(double(half - 40), half * 171 / (171 + LabelRoom));
    g.centerX = width / 2;
    g.centerY = height / 2;
    g.scale = g.radius / 171;
    return g;
}

QPointF CAzimuthalGeometry::pointAt(double cx, double cy, double a, double d)
{
    const double radians = a * Pi / 180.0;
    // Widget y grows downwards, so the sine is subtracted to put 90 degrees above the centre.
    return QPointF(cx + d * std::cos(radians), cy - d * std::sin(radians));
}

double CAzimuthalGeometry::headingToAngle(double heading)
{
    // The result is not reduced to 0..360: north gives 450, which sine and cosine treat as 90.
    return 360 - heading + 90;
}

QList<QLineF> CAzimuthalGeometry::majorTicks(const MapGeometry &geometry)
{
    const double R = geometry.radius;
    const double s = geometry.scale;
    QList<QLineF> ticks;
    ticks.reserve(36);
    int counter = 0;
    for (int a = 0; a <= 350; a += 10) {
        const QPointF inner = pointAt(geometry.centerX, geometry.centerY, a, R - 12 * s);
        if (counter > 29) {
            ticks.append(QLineF(inner, pointAt(geometry.centerX, geometry.centerY, a, R + 14 * s)));
            // Resetting to 10 rather than 0 counts the step to the next tick, so long ticks come
            // every 30 degrees: 30, 60 and on to 330.
            counter = 10;
        } else {
            ticks.append(QLineF(inner, pointAt(geometry.centerX, geometry.centerY, a, R + 4 * s)));
            counter += 10;
        }
    }
    return ticks;
}

QList<CAzimuthalGeometry::DegreeLabel> CAzimuthalGeometry::degreeLabels(const MapGeometry &geometry)
{
    const double R = geometry.radius;
    const double s = geometry.scale;
    // Walking the outline from its bottom-most point (t = 0.75) puts label k at heading 30k.
    QPainterPath circle;
    circle.addEllipse(QRectF(geometry.centerX - R, geometry.centerY - R, 2 * R, 2 * R));
    QList<DegreeLabel> labels;
    labels.reserve(12);
    for (int k = 0; k < 12; ++k) {
        double t = 0.75 + k / 12.0;
        // angleAtPercent accepts 0 to 1 only. Label 3 reaches 1.0 and wraps to 0, the rightmost
        // point, where 90 belongs.
        if (t >= 1.0 - 1e-9)
            t -= 1.0;
        DegreeLabel label;
        label.value = 30 * k;
        label.tangentAngle = circle.angleAtPercent(t);
        label.leftAligned = label.tangentAngle >= 270;
        // The outline runs clockwise, so the tangent plus 90 points outwards: 270 at the rightmost
        // point becomes 360. Centred text reaches back towards the circle by half its width and
        // therefore sits farther out.
        label.anchor = pointAt(geometry.centerX, geometry.centerY, label.tangentAngle + 90,
                               label.leftAligned ? R + 20 * s : R + 35 * s);
        labels.append(label);
    }
    return labels;
}

QRect CAzimuthalGeometry::degreeLabelRect(const DegreeLabel &label, const QFontMetrics &metrics,
                                          const QSize &widgetSize)
{
    const int advance = metrics.horizontalAdvance(QString::number(label.value, 'g', 6));
    int x = int(label.anchor.x());
    if (!label.leftAligned)
        x -= advance / 2;
    int baseline = int(label.anchor.y()) + metrics.height() / 2;
    // Whatever the font, the text stays within the widget.
    x = std::max(0, std::min(x, widgetSize.width() - advance));
    // The lower limit is applied last, so text too large for the widget keeps its left and top
    // edges visible.
    baseline = std::max(metrics.ascent(), std::min(baseline, widgetSize.height() - metrics.descent()));
    return QRect(x, baseline - metrics.ascent(), advance, metrics.height());
}

QString CAzimuthalGeometry::captionText(int displayIndex)
{
    return QStringLiteral("Antenna ") + QString::number(displayIndex + 1);
}

QRect CAzimuthalGeometry::captionRect(const QRect &display, int displayIndex, const QFontMetrics &metrics)
{
    return captionRect(display, displayIndex, metrics.horizontalAdvance(captionText(displayIndex)), metrics);
}

QRect CAzimuthalGeometry::captionRect(const QRect &display, int displayIndex, int advance, const QFontMetrics &metrics)
{
    const int x = displayIndex < 2 ? display.x() + display.width() - advance : display.x();
    // The baseline sits 4 px above the display, leaving descenders that gap.
    const int baseline = display.y() - 4;
    return QRect(x, baseline - metrics.ascent(), advance, metrics.height());
}

QPointF CAzimuthalGeometry::fixedLabelPosition(const MapGeometry &geometry, int antennaIndex, double heading)
{
    // At radius 171 and scale 1 the first antenna's label is 33.5 px from the centre and the
    // second's 62.
    return pointAt(geometry.centerX, geometry.centerY, headingToAngle(heading),
                   (antennaIndex + 1) * geometry.radius / 6 + 5 * geometry.scale);
}

int CAzimuthalGeometry::degreeLabelPixelSize(double radius)
{
    // Radius 171 gives 12 px; anything below 156.75 ends at the minimum of 10.
    const int size = static_cast<int>(radius * 12 / 171);
    return size > 10 ? size : 10;
}

int CAzimuthalGeometry::captionPixelSize(double radius)
{
    const int size = static_cast<int>(radius * 12 / 221);
    return size > 10 ? size : 10;
}

QRect CAzimuthalGeometry::cornerWidgetRect(int width)
{
    return QRect(width - CornerRoom + CornerGap, CornerGap, CornerRoom - 2 * CornerGap, CornerRoom - 2 * CornerGap);
}

QList<QRect> CAzimuthalGeometry::displayLayout(bool mapMode, int displayCount, int antennaCount, int width, int height)
{
    QList<QRect> rects;
    if (displayCount <= 0)
        return rects;

    if (!mapMode) {
        if (antennaCount <= 0)
            return rects;
        // The cell stays fractional so that truncation does not add up: 100 px for three antennas
        // start at 0, 33 and 66.
        const float cell = float(width) / antennaCount;
        for (int i = 0; i < displayCount; ++i)
            rects.append(QRect(int(i * cell), 20, int(cell), height - 20));
        return rects;
    }

    // Only four and six displays have places around the map.
    if (displayCount != 4 && displayCount != 6)
        return rects;
    // Displays grow with the width alone and are half as high as wide: 672 px gives 90x45.
    const float f = float(width) * 90 / 672;
    const float g = f / 60 * 30;
    const QSize size{int(f), int(g)};
    const int right = int(width - 20 - f);
    const int bottom = int(height - 20 - g);
    // The order is clockwise from the top right, and a rectangle's index is its display's index.
    if (displayCount == 4) {
        rects << QRect(QPoint(right, 20), size) << QRect(QPoint(right, bottom), size) << QRect(QPoint(20, bottom), size)
              << QRect(QPoint(20, 20), size);
    } else {
        const int middle = int((height - 20 - g) * 0.5f);
        rects << QRect(QPoint(right, 20), size) << QRect(QPoint(right, middle), size)
              << QRect(QPoint(right, bottom), size) << QRect(QPoint(20, bottom), size)
              << QRect(QPoint(20, middle), size) << QRect(QPoint(20, 20), size);
    }
    return rects;
}

QRect CAzimuthalGeometry::discRect(const QPointF &centre, double radius)
{
    // toAlignedRect rounds outwards, so a fractional centre or radius loses no pixel before the
    // margin is added.
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

QRect CAzimuthalGeometry::textRect(const QFontMetrics &metrics, int advance, const QRect &bounds,
                                   const QPoint &baseline)
{
    const QRect line(baseline.x(), baseline.y() - metrics.ascent(), advance, metrics.height());
    // Glyphs can overhang their advance, so the line box is joined with the ink bounds, which must
    // be relative to the baseline's start.
    return (line | bounds.translated(baseline)).adjusted(-2, -2, 2, 2);
}

QFont CAzimuthalGeometry::sizedFont(QFont font, int pixelSize, bool bold)
{
    // The font is a copy, so the caller's stays unchanged; the pixel size must be above zero and
    // replaces any point size.
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}
