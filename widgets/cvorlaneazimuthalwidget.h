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

#include "widgets/cazimuthalgeometry.h"

class QFontMetrics;
class QPainter;
class QSvgRenderer;
class CRotationDigitalDisplayWidget;
class CVorlaneAntenna;
class CVorlaneRemoteControl;

// Compass rose over the station's azimuthal map image: one arrow per antenna, dashed target
// lines, degree labels, and one digital heading display per antenna placed over the picture.
// All interaction arrives through the child displays; the widget has no input handling itself.
class CVorlaneAzimuthalWidget : public QWidget, public CAzimuthalGeometry
{
    Q_OBJECT

public:
    static constexpr int AnimationInterval = 88;
    static constexpr double IdleAnimationStep = 0.5;
    // Zooming out stops here: a scale of zero or below would turn the picture inside out.
    static constexpr double MinimumImageScale = 0.1;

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
    // The steps of currentScene: the strip's items, or the map's antennas (each one's target line,
    // arrow and label) and its displays with their captions.
    void addStripItems(Scene &scene) const;
    void addAntennaItems(Scene &scene, const MapGeometry &geometry) const;
    SceneItem arrowItem(CVorlaneAntenna *antenna, bool current, bool animating) const;
    void addDisplayItems(Scene &scene, const QFont &captionFont, const QFontMetrics &captionMetrics) const;
    // The box of a text whose baseline starts at a point, or is centred on x.
    QRect textBox(const QFont &textFont, const QFontMetrics &metrics, const QString &text, int x, int y,
                  bool centred) const;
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
    // The overlay's antenna labels, then the captions over the displays.
    void paintLabels(QPainter &painter, const MapGeometry &geometry, const QRegion &region);
    void paintCaptions(QPainter &painter, double radius, const QRegion &region);
    // Whether item `item` of the painted scene lies in `region` (or the scene is not known).
    bool isShownIn(const QRegion &region, int item) const;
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
