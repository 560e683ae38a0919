#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QFontMetrics;
class QPainter;
class QSvgRenderer;
class CRotationDigitalDisplayWidget;
class CVorlaneAntenna;
class CVorlaneRemoteControl;

// Compass rose over the station's azimuthal map image: one arrow per antenna, dashed target
// lines, degree labels, and one digital heading display per antenna placed over the picture.
// All interaction arrives through the child displays; the widget has no input handling itself.
class CVorlaneAzimuthalWidget : public QWidget
{
    Q_OBJECT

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

    static constexpr int AnimationInterval = 88;
    static constexpr double IdleAnimationStep = 0.5;
    // Zooming out stops here: a scale of zero or below would turn the picture inside out.
    static constexpr double MinimumImageScale = 0.1;
    // Room outside the compass circle, in units of the scale s, that the ticks and degree labels need.
    static constexpr double LabelRoom = 50;

    explicit CVorlaneAzimuthalWidget(QWidget *parent = nullptr);

    void setController(CVorlaneRemoteControl *controller);
    CVorlaneRemoteControl *controller() const { return m_controller; }

    void addAntenna(CVorlaneAntenna *antenna);
    int antennaCount() const { return m_antennas.size(); }
    CVorlaneAntenna *antennaAt(int i) const { return m_antennas.at(i); }

    QList<CRotationDigitalDisplayWidget *> displays() const { return m_displays; }
    CRotationDigitalDisplayWidget *displayForAntenna(CVorlaneAntenna *antenna) const;

    // 1 = map mode, anything else = strip mode.
    void setDisplayMode(const int &mode);
    int displayMode() const { return m_displayMode; }

    double imageScale() const { return m_imageScale; }
    void setImageScale(double scale);
    // The image is read on the first map-mode paint, so a map that is never shown costs nothing.
    void reloadMapImage();
    bool isMapImageLoaded() const { return m_mapImageLoaded; }
    const QImage &mapImage() const { return m_mapImage; }
    void hideDisplays();

    // A small button kept in the top right corner, clear of the displays and their captions.
    void setCornerWidget(QWidget *widget);
    static QRect cornerWidgetRect(int width);

    // The background (gradient, scaled map image and scale) is drawn once per size and zoom, and
    // what lies under the current arrow (target lines, the other arrows) is kept over it in a
    // second layer, drawn again only when one of those changes; switching it off draws it all on
    // every paint, which gives the same pixels.
    void setBackgroundCacheEnabled(bool enabled);
    bool isBackgroundCacheEnabled() const { return m_backgroundCacheEnabled; }

    // An animation tick repaints only bands along the arrow at its old and new place, and a change found
    // by refresh() or updateDisplayStates() only what the changed items covered and cover;
    // switching it off repaints the whole map instead, which gives the same pixels.
    void setPartialRepaintsEnabled(bool enabled);
    bool isPartialRepaintsEnabled() const { return m_partialRepaints; }

    CVorlaneAntenna *currentAntenna() const { return m_currentAntenna; }
    void setCurrentAntenna(CVorlaneAntenna *antenna);
    CVorlaneAntenna *setCurrentAntennaByRotor(int rotorIndex);
    void setCurrentRotorByAntenna(CVorlaneAntenna *antenna);

    // Called by the antenna properties panel.
    void doChangeTargetAngleValue(int value);
    void setCurrentTarget(int value);

    void updateDisplayStates(bool updateFixed, bool updateEnabled);
    // Repaints at once if anything the map draws of its antennas changed since its last paint;
    // a monitoring pass that found the box as it was repaints nothing.
    void refresh();
    void syncDisplays();

    void startAnimation(CVorlaneAntenna *antenna, double from, double to);
    void startAnimationTimer(double ticksPerPoll);
    void stopAnimation();
    double animationStep() const { return m_animationStep; }
    void setAnimationStep(double step) { m_animationStep = step; }
    double ticksPerPoll() const { return m_ticksPerPoll; }
    bool isAnimating() const { return m_animationTimer.isActive(); }
    CVorlaneAntenna *animatedAntenna() const { return m_animatedAntenna; }

    // Compass geometry of the last map-mode paint.
    double centerX() const { return m_centerX; }
    double centerY() const { return m_centerY; }
    double radius() const { return m_radius; }

    // Geometry, kept free of painting so it can be checked on its own.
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
    // Display rectangles for a layout; an empty list means the displays stay where they are.
    static QList<QRect> displayLayout(bool mapMode, int displayCount, int antennaCount, int width, int height);
    // Degrees per tick to animate from one heading to another in ticksPerPoll ticks.
    static double animationStepFor(double from, double to, double ticksPerPoll);
    // Covers a polygon with bands of at most bandHeight pixel rows, each only as wide as the polygon
    // is within it, grown by margin on every side: a slanted arrow's region without its box's empty corners.
    static QRegion bandsCovering(const QPolygonF &polygon, int bandHeight, int margin);

signals:
    void onAntennaTargetChanged(CVorlaneAntenna *antenna);
    void onCurrentAntennaChanged(CVorlaneAntenna *antenna);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onRotationStarted();
    void onRotationChanging(int rotation);
    void onRotationChanged(int rotation);
    void animate();

private:
    void applyCurrentAntenna();
    void makeHeadingDisplay(CRotationDigitalDisplayWidget *display);
    void advanceAnimation();
    // What an arrow covers at a heading, from the compass geometry of the last paint: bands along it.
    QRegion arrowRegion(CVorlaneAntenna *antenna, double heading) const;
    // What the map draws, item by item: what an item shows and the box it covers. The items of the
    // last paint against the present ones give the region a change has to repaint. Layered items lie
    // under the current arrow and are kept in the layer over the background.
    struct SceneItem
    {
        QVector<double> key;
        QRect rect;
        bool layered;
    };
    struct Scene
    {
        QVector<double> global;
        QVector<SceneItem> items;
    };
    Scene currentScene() const;
    // The region where two scenes differ; whole when their layout differs. layeredOnly keeps to
    // the layer's items.
    QRegion changedRegion(const Scene &before, const Scene &now, bool layeredOnly) const;
    struct TextExtent
    {
        int advance;
        QRect bounds;
    };
    // A text's advance and box in a font, measured once.
    const TextExtent &textExtent(const QFont &textFont, const QFontMetrics &metrics, const QString &text) const;
    static QRect captionRect(const QRect &display, int displayIndex, int advance, const QFontMetrics &metrics);
    QRect arrowRect(QSvgRenderer *arrow, double heading) const;
    // The arrow's box in its own coordinates, placed as drawArrow places it.
    QPolygonF arrowOutline(QSvgRenderer *arrow, double heading) const;
    QRectF arrowBounds(QSvgRenderer *arrow) const;
    void updateArrow(CVorlaneAntenna *antenna, double from, double to);
    void layoutDisplays();
    void paintStrip(QPainter &painter);
    void paintMap(QPainter &painter, const QRegion &region);
    // The target lines and the arrows of every antenna but the current one.
    void paintUnderlay(QPainter &painter, const MapGeometry &geometry);
    // What lies over the current arrow, skipping the items outside the region.
    void paintOverlay(QPainter &painter, const MapGeometry &geometry, const QRegion &region);
    void drawArrow(QPainter &painter, QSvgRenderer *arrow, double heading);
    void loadMapImage();
    void paintBackground(QPainter &painter, const MapGeometry &geometry) const;
    bool paintCachedLayer(QPainter &painter, const MapGeometry &geometry);
    CVorlaneAntenna *senderAntenna() const;
    bool displaysMatchAntennas() const { return m_displays.size() == m_antennas.size(); }

    CVorlaneRemoteControl *m_controller;
    int m_displayMode;
    double m_ticksPerPoll;
    double m_animationStep;
    QTimer m_animationTimer;
    CVorlaneAntenna *m_animatedAntenna;
    QList<CRotationDigitalDisplayWidget *> m_displays;
    double m_imageScale;
    QColor m_labelColor;
    bool m_boldLabels;
    QColor m_labelDiscColor;
    QColor m_labelTextColor;
    QImage m_mapImage;
    bool m_mapImageLoaded = false;
    bool m_backgroundCacheEnabled = true;
    bool m_partialRepaints = true;
    Scene m_paintedScene;
    Scene m_layerScene;
    QImage m_background;
    QImage m_layer;
    struct ArrowBounds
    {
        QPointer<QSvgRenderer> arrow;
        QRectF bounds;
    };
    mutable QVector<ArrowBounds> m_arrowBounds;
    mutable QHash<QString, TextExtent> m_textExtents;
    double m_backgroundScale = 0;
    qint64 m_backgroundImageKey = 0;
    QPointer<QWidget> m_cornerWidget;
    double m_centerX;
    double m_centerY;
    double m_radius;
    CVorlaneAntenna *m_currentAntenna;
    QList<CVorlaneAntenna *> m_antennas;
};
