#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

class QFont;
class QFontMetrics;

// The azimuthal map's compass and display geometry, kept free of painting so it can be checked on
// its own: where the circle, ticks, labels, captions and displays go for a widget size, and the
// arrow animation's step.
class CAzimuthalGeometry
{
public:
    // Pixel geometry of the compass for a widget size; s scales every size on the map.
    struct MapGeometry
    {
        double centerX;
        double centerY;
        double radius;
        double scale;
    };

    // One degree label: its value, the tangent angle of the compass outline it hangs on, the
    // text anchor, and whether the text starts at the anchor (else it is centred on it).
    struct DegreeLabel
    {
        int value;
        double tangentAngle;
        QPointF anchor;
        bool leftAligned;
    };

    // Room outside the compass circle, in units of the scale s, that the ticks and degree labels need.
    static constexpr double LabelRoom = 50;

    static MapGeometry mapGeometry(int width, int height);
    // Point at distance d from the centre in the mathematical direction a (degrees, 0 = right, counter-clockwise).
    static QPointF pointAt(double cx, double cy, double a, double d);
    // Mathematical angle at which a compass heading is drawn.
    static double headingToAngle(double heading);
    // The 36 tick marks at 10-degree steps (mathematical angle 0, 10, ..., 350): long or short.
    static QList<QLineF> majorTicks(const MapGeometry &geometry);
    static QList<DegreeLabel> degreeLabels(const MapGeometry &geometry);
    // The box of a degree label's text as drawn in a widget of the given size, kept inside it.
    static QRect degreeLabelRect(const DegreeLabel &label, const QFontMetrics &metrics, const QSize &widgetSize);
    // Longest side an image is kept at when the map can show at most that many pixels across.
    static QSize boundedImageSize(const QSize &imageSize, int longestSide);
    // Where a fixed antenna's label sits: along its arrow, farther out for each further antenna.
    static QPointF fixedLabelPosition(const MapGeometry &geometry, int antennaIndex, double heading);
    // The caption above a display: right-aligned to it for the first two, left-aligned otherwise.
    static QString captionText(int displayIndex);
    static QRect captionRect(const QRect &display, int displayIndex, const QFontMetrics &metrics);
    static int degreeLabelPixelSize(double radius);
    static int captionPixelSize(double radius);
    // The corner widget's box, right of the displays and above them.
    static QRect cornerWidgetRect(int width);
    // Display rectangles for a layout; an empty list means the displays stay where they are.
    static QList<QRect> displayLayout(bool mapMode, int displayCount, int antennaCount, int width, int height);
    // Degrees per tick to animate from one heading to another in ticksPerPoll ticks.
    static double animationStepFor(double from, double to, double ticksPerPoll);
    // Covers a polygon with bands of at most bandHeight pixel rows, each only as wide as the polygon
    // is within it, grown by margin on every side: a slanted arrow's region without its box's empty corners.
    static QRegion bandsCovering(const QPolygonF &polygon, int bandHeight, int margin);

protected:
    CAzimuthalGeometry() = default;
    // The caption's box for a text `advance` pixels wide.
    static QRect captionRect(const QRect &display, int displayIndex, int advance, const QFontMetrics &metrics);
    // What a disc of `radius` around `centre` covers, with a margin for its antialiased edge.
    static QRect discRect(const QPointF &centre, double radius);
    // The box of a text of the given extent drawn with its baseline starting at a point.
    static QRect textRect(const QFontMetrics &metrics, int advance, const QRect &bounds, const QPoint &baseline);
    // `font` at a pixel size, bold or not.
    static QFont sizedFont(QFont font, int pixelSize, bool bold);
};
