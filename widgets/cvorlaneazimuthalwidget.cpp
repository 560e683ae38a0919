/*
 * Draws the azimuthal map, or a plain strip in other modes, and moves the current antenna's arrow
 * while its rotor turns. Operator input comes from child heading displays, whose signals lead
 * through the antenna stored in their property to its controller. A paint first records a scene of
 * keyed items with boxes; comparing a fresh scene with it later gives the region to repaint. On
 * the map, the background and the still arrows come from cached images where the target allows,
 * and the current arrow, labels and captions go over them. Scene boxes must match what the paint
 * methods draw, or partial repaints leave remains.
 */
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

#include "antenna/cvorlaneantenna.h"
#include "app/cfilelocations.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
const char *const AntennaProperty = "antenna";

// Until the controller starts the timer, assume the generic model's poll of 1500 ms, so
// a step computed early is always finite.
const double DefaultTicksPerPoll = 1500 / 88.0;

// The property holds a plain void pointer, so the cast back is right because addAntenna() stores a
// CVorlaneAntenna pointer there. A null display, or one without the property, gives null.
CVorlaneAntenna *antennaOfDisplay(const QWidget *display)
{
    if (!display)
        return nullptr;
    QVariant value = display->property(AntennaProperty);
    if (!value.isValid())
        return nullptr;
    if (value.userType() != QMetaType::VoidStar && !value.canConvert<void *>())
        return nullptr;
    return static_cast<CVorlaneAntenna *>(value.value<void *>());
}

void fillDisc(QPainter &painter, const QPointF &centre, double radius, const QColor &color)
{
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    painter.fillPath(disc, color);
}

// The controller whose slots an antenna's displays drive: its own, else the map's.
CVorlaneRemoteControl *controllerOf(CVorlaneAntenna *antenna, CVorlaneRemoteControl *fallback)
{
    return antenna->controller() ? antenna->controller() : fallback;
}
} // namespace

CVorlaneAzimuthalWidget::CVorlaneAzimuthalWidget(QWidget *parent)
    : QWidget(parent), m_controller(nullptr), m_displayMode(1), m_ticksPerPoll(DefaultTicksPerPoll),
      m_animationStep(IdleAnimationStep), m_animatedAntenna(nullptr), m_imageScale(1.7), m_labelColor(Qt::black),
      m_boldLabels(true), m_labelDiscColor(Qt::white), m_labelTextColor(Qt::black), m_centerX(0.0), m_centerY(0.0),
      m_radius(0.0), m_currentAntenna(nullptr)
{
    // The signals carry antennas; registering lets queued connections and spies carry them too.
    qRegisterMetaType<CVorlaneAntenna *>();
    setFocusPolicy(Qt::StrongFocus);
    // Every paint covers the whole region (the map's layer or background, or the strip's fill):
    // filling it with the palette first would only cost a tick another pass over its pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_animationTimer, &QTimer::timeout, this, &CVorlaneAzimuthalWidget::animate);
}

void CVorlaneAzimuthalWidget::setController(CVorlaneRemoteControl *controller)
{
    m_controller = controller;
    // This hides and does not show: a later controller that allows the modes leaves the visibility
    // as it is.
    if (m_controller && !m_controller->allowsInterfaceModes())
        hide();
}

// Both lists grow by one per call, so entry i of one belongs to entry i of the other.
// applyCurrentAntenna() looks up m_displays by antenna->index(), which therefore has to equal the
// order of adding.
void CVorlaneAzimuthalWidget::addAntenna(CVorlaneAntenna *antenna)
{
    m_antennas.append(antenna);

    CRotationDigitalDisplayWidget *display = new CRotationDigitalDisplayWidget(this);
    // The slots are shared by the displays; this property is how they find the antenna behind the
    // sender.
    display->setProperty(AntennaProperty, QVariant::fromValue(static_cast<void *>(antenna)));
    if (antenna && !antenna->hasRotor())
        display->setLocked(true);
    m_displays.append(display);

    connect(display, &CRotationDigitalDisplayWidget::onRotationStarted, this,
            &CVorlaneAzimuthalWidget::onRotationStarted);
    connect(display, &CRotationDigitalDisplayWidget::onRotationChanging, this,
            &CVorlaneAzimuthalWidget::onRotationChanging);
    connect(display, &CRotationDigitalDisplayWidget::onRotationChanged, this,
            &CVorlaneAzimuthalWidget::onRotationChanged);

    // The first antenna that is not null becomes the current one; later ones leave the choice
    // alone.
    if (m_currentAntenna) {
        update();
    } else if (antenna) {
        m_currentAntenna = antenna;
        applyCurrentAntenna();
    }

    if (antenna)
        antenna->setMapWidget(this);
}

CRotationDigitalDisplayWidget *CVorlaneAzimuthalWidget::displayForAntenna(CVorlaneAntenna *antenna) const
{
    if (!antenna)
        return nullptr;
    for (CRotationDigitalDisplayWidget *display : m_displays) {
        if (antennaOfDisplay(display) == antenna)
            return display;
    }
    return nullptr;
}

void CVorlaneAzimuthalWidget::setDisplayMode(const int &mode)
{
    // Mode 1 is the map and any other value the strip. The displays move to the new mode's places
    // when layoutDisplays() next runs.
    m_displayMode = mode;
    update();
}

void CVorlaneAzimuthalWidget::setImageScale(double scale)
{
    // A comparison with NaN is false, so testing for "large enough" sends NaN to the minimum;
    // testing for "too small" would let it through.
    m_imageScale = scale >= MinimumImageScale ? scale : MinimumImageScale; // NaN too
}

void CVorlaneAzimuthalWidget::reloadMapImage()
{
    m_mapImage = QImage();
    // A null image alone cannot tell "not read yet" from "nothing readable", hence the flag. The
    // next map paint reads the file again.
    m_mapImageLoaded = false;
    update();
}

void CVorlaneAzimuthalWidget::loadMapImage()
{
    // Set before the early returns, so a missing file is tried once and not at each paint, until
    // reloadMapImage() clears the flag.
    m_mapImageLoaded = true;
    m_mapImage = QImage();
    // The picture never needs more pixels across than the screen (or this widget, if larger)
    // can show; a huge image would otherwise cost its full size in memory for the whole run.
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    // Sizes are in logical pixels, the picture in device pixels: a screen 1920 across at a ratio
    // of 2 shows 3840.
    const QSize screenPixels = where ? where->size() * where->devicePixelRatio() : QSize();
    const QSize ownPixels = size() * devicePixelRatioF();
    const int longest = std::max({screenPixels.width(), screenPixels.height(), ownPixels.width(), ownPixels.height()});

    // Only a regular file: a FIFO or device in its place would block the window on the read.
    const QString path = CFileLocations::instance().mapImagePath();
    if (!QFileInfo(path).isFile())
        return;
    // The format comes from the contents: the file may hold any image type under its PNG name.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    const QSize bounded = boundedImageSize(full, longest);
    if (bounded != full)
        reader.setScaledSize(bounded); // formats that can decode smaller do so
    // A missing or unreadable file leaves the image null; the map is then drawn without it.
    if (!reader.read(&m_mapImage))
        return;
    // Some formats cannot tell their size before they are decoded, and reader.size() is then
    // invalid, so the bound is applied again to the picture as read.
    const QSize read = boundedImageSize(m_mapImage.size(), longest);
    if (read != m_mapImage.size())
        m_mapImage = m_mapImage.scaled(read, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void CVorlaneAzimuthalWidget::setCornerWidget(QWidget *widget)
{
    // Placed at once, because resizeEvent() moves it only when the map's size next changes.
    m_cornerWidget = widget;
    if (m_cornerWidget)
        m_cornerWidget->setGeometry(cornerWidgetRect(width()));
}

void CVorlaneAzimuthalWidget::setPartialRepaintsEnabled(bool enabled)
{
    m_partialRepaints = enabled;
}

void CVorlaneAzimuthalWidget::setBackgroundCacheEnabled(bool enabled)
{
    m_backgroundCacheEnabled = enabled;
    // A null image fails the size comparison in paintCachedLayer(), so the background and the
    // layer over it are built anew when the cache is next used.
    m_background = QImage();
    update();
}

void CVorlaneAzimuthalWidget::hideDisplays()
{
    for (CRotationDigitalDisplayWidget *display : qAsConst(m_displays))
        display->hide();
}

// The controller is found through m_currentAntenna, so the antenna has to be made current before
// its display is handed over.
void CVorlaneAzimuthalWidget::makeHeadingDisplay(CRotationDigitalDisplayWidget *display)
{
    if (!m_currentAntenna)
        return;
    CVorlaneRemoteControl *controller = controllerOf(m_currentAntenna, m_controller);
    if (controller && controller->remoteControlWidget())
        controller->remoteControlWidget()->setDigitalDisplay(display);
}

// Needs a current antenna. If its index has no display, all displays are deselected and the
// controller keeps the heading display it had.
void CVorlaneAzimuthalWidget::applyCurrentAntenna()
{
    const int index = m_currentAntenna->index();
    CRotationDigitalDisplayWidget *selected =
        (index >= 0 && index < m_displays.size()) ? m_displays.at(index) : nullptr;
    if (selected)
        makeHeadingDisplay(selected);
    for (CRotationDigitalDisplayWidget *display : qAsConst(m_displays))
        display->setSelected(display == selected);
    update();
    emit onCurrentAntennaChanged(m_currentAntenna);
}

// Null just clears the pointer: the displays keep their selection, nothing is repainted and no
// signal goes out.
void CVorlaneAzimuthalWidget::setCurrentAntenna(CVorlaneAntenna *antenna)
{
    m_currentAntenna = antenna;
    if (m_currentAntenna)
        applyCurrentAntenna();
}

// The first antenna with this rotor becomes current; without a match the current one stays and
// null is returned.
CVorlaneAntenna *CVorlaneAzimuthalWidget::setCurrentAntennaByRotor(int rotorIndex)
{
    for (CVorlaneAntenna *antenna : qAsConst(m_antennas)) {
        if (antenna && antenna->rotorIndex() == rotorIndex) {
            setCurrentAntenna(antenna);
            return antenna;
        }
    }
    return nullptr;
}

// Makes the antenna current, has its controller switch rotors, then takes over the heading read
// from there. If the switch is refused, the antenna stays current but its heading is not read and
// the controller is not told of a rotation.
void CVorlaneAzimuthalWidget::setCurrentRotorByAntenna(CVorlaneAntenna *antenna)
{
    if (!antenna || !antenna->hasRotor())
        return;
    setCurrentAntenna(antenna);
    // Replaces an older target by the last known heading, which stands if the switch below is
    // refused.
    antenna->setTarget(antenna->angle());
    CVorlaneRemoteControl *controller = antenna->controller();
    if (!controller->setCurrentRotor(antenna->rotorIndex())) {
        setCurrentAntenna(antenna);
        qDebug("CVorlaneAzimuthalWidget::setCurrentRotorByAntenna() - Nao foi possivel trocar de rotor. Mas antena e "
               "[%d]",
               antenna->index());
        return;
    }
    const int index = antenna->index();
    if (index >= 0 && index < m_displays.size())
        makeHeadingDisplay(m_displays.at(index));
    // Read after the switch has succeeded. Heading and target then start out equal.
    const double heading = controller->readAngle();
    antenna->setAngle(heading);
    antenna->setTarget(heading);
    controller->onRotationStarted();
}

void CVorlaneAzimuthalWidget::doChangeTargetAngleValue(int value)
{
    // A new target is ignored while the antenna is still rotating.
    if (!m_currentAntenna || m_currentAntenna->isRotating())
        return;
    qDebug("CVorlaneAzimuthalWidget::doChangeTargetAngleValue() : %d", value);
    m_currentAntenna->setTarget(value);
    if (m_currentAntenna->hasRotor()) {
        qDebug("CVorlaneAzimuthalWidget::doChangeTargetAngleValue() rotor: yes");
    } else {
        qDebug("CVorlaneAzimuthalWidget::doChangeTargetAngleValue() rotor: no");
        // Without a rotor nothing will turn towards the target, so the heading takes the value at
        // once; with one, just the target changes here.
        m_currentAntenna->setAngle(value);
        if (CRotationDigitalDisplayWidget *display = displayForAntenna(m_currentAntenna)) {
            // Pushed from code: must not come back as operator input.
            const QSignalBlocker blocker(display);
            // Unforced, so a display the operator is turning at this moment keeps the operator's
            // value.
            display->setRotation(value, false);
            display->update();
        }
    }
    update();
}

void CVorlaneAzimuthalWidget::setCurrentTarget(int value)
{
    if (!m_currentAntenna)
        return;
    // The value is stored only over a target that is already pending; the signal goes out either
    // way.
    if (m_currentAntenna->hasPendingTarget())
        m_currentAntenna->setTarget(value);
    emit onAntennaTargetChanged(m_currentAntenna);
}

void CVorlaneAzimuthalWidget::updateDisplayStates(bool updateFixed, bool updateEnabled)
{
    const int count = std::min(m_antennas.size(), m_displays.size());
    for (int i = 0; i < count; ++i) {
        CVorlaneAntenna *antenna = m_antennas.at(i);
        CRotationDigitalDisplayWidget *display = m_displays.at(i);
        // Setting the lock does not repaint a display, so the old flags are kept to tell whether
        // one needs it.
        const bool locked = display->isLocked();
        const bool enabled = display->isEnabled();
        if (updateFixed)
            display->setLocked(!antenna->hasRotor());
        if (updateEnabled)
            display->setEnabled(antenna->isEnabled());
        if (display->isLocked() != locked || display->isEnabled() != enabled)
            display->update();
    }
    // Compared with the last painted scene, so this also catches changes made since then by other
    // calls.
    const QRegion changed = changedRegion(m_paintedScene, currentScene(), false);
    if (!changed.isEmpty())
        update(changed);
}

CVorlaneAzimuthalWidget::Scene CVorlaneAzimuthalWidget::currentScene() const
{
    Scene scene;
    // A change in any of these repaints the whole widget. The current antenna is among them,
    // because choosing another one moves arrows between the cached layer and the overlay.
    scene.global = {double(m_displayMode),
                    double(width()),
                    double(height()),
                    m_imageScale,
                    double(m_antennas.size()),
                    double(m_displays.size()),
                    double(m_antennas.indexOf(m_currentAntenna)),
                    double(m_boldLabels)};
    if (m_displayMode != 1) {
        addStripItems(scene);
        return scene;
    }

    const MapGeometry geometry = mapGeometry(width(), height());
    // Must be the font paintCaptions() ends up with, or the caption boxes measured from it are
    // wrong.
    const QFont captionFont = sizedFont(font(), captionPixelSize(geometry.radius), m_boldLabels);
    // isShownIn() is given positions worked out from this order: three items per antenna, then one
    // per display. With 2 antennas, items 0 to 5 are theirs and display 1 is item 3 * 2 + 1 = 7.
    addAntennaItems(scene, geometry);
    addDisplayItems(scene, captionFont, QFontMetrics(captionFont));
    return scene;
}

QRect CVorlaneAzimuthalWidget::textBox(const QFont &textFont, const QFontMetrics &metrics, const QString &text, int x,
                                       int y, bool centred) const
{
    // Centring moves the start left by half the advance, as paintLabels() does: a text 14 wide
    // centred at x = 100 starts at 93.
    const TextExtent &extent = textExtent(textFont, metrics, text);
    return textRect(metrics, extent.advance, extent.bounds, QPoint(centred ? x - extent.advance / 2 : x, y));
}

void CVorlaneAzimuthalWidget::addStripItems(Scene &scene) const
{
    // The strip draws a word over each display.
    const QRect whole = rect();
    for (int i = 0; i < m_antennas.size(); ++i) {
        const CVorlaneAntenna *antenna = m_antennas.at(i);
        const CRotationDigitalDisplayWidget *display = i < m_displays.size() ? m_displays.at(i) : nullptr;
        // The item starts with the whole widget as its box and keeps it when the antenna has no
        // display to narrow it.
        SceneItem item{
            {double(antenna->isEnabled()), double(antenna->hasRotor()), double(antenna->rotorIndex())}, whole, false};
        if (display) {
            const QRect box = display->geometry();
            item.key << double(display->isVisible()) << double(box.x()) << double(box.y()) << double(box.width())
                     << double(box.height()) << double(display->rotation()) << double(display->isEnabled());
            // Moving the top edge up by box.top() puts it at y = 0: a box from y = 40 to 69
            // becomes 0 to 69 and takes in the word that paintStrip() writes 5 pixels above the
            // display.
            item.rect = box.adjusted(0, -box.top(), 0, 0);
        }
        scene.items.append(item);
    }
}

// Each antenna adds three items, target, arrow and label, even when it shows none of them: a key
// of 0 with an empty box holds the place. Positions thus stay fixed, and something appearing or
// vanishing counts as a changed key.
void CVorlaneAzimuthalWidget::addAntennaItems(Scene &scene, const MapGeometry &geometry) const
{
    const double cx = geometry.centerX;
    const double cy = geometry.centerY;
    const double R = geometry.radius;
    const double s = geometry.scale;
    // The same size as in paintLabels(), at least 10 pixels: a scale of 0.5 gives 6 and so 10, a
    // scale of 2 gives 24.
    const QFont antennaFont = sizedFont(font(), int(std::max(10.0, 12 * s)), m_boldLabels);
    const QFontMetrics antennaMetrics(antennaFont);
    const int discRadius = int(12 * s);
    const bool animating = m_animationTimer.isActive();
    for (CVorlaneAntenna *antenna : m_antennas) {
        const bool current = antenna == m_currentAntenna;
        const bool enabled = antenna->isEnabled();

        SceneItem target{{0}, QRect(), true};
        // The same conditions and end point as the dashed line in paintUnderlay().
        if (enabled && antenna->hasPendingTarget() && antenna->target() > -1) {
            const QPointF end = pointAt(cx, cy, headingToAngle(antenna->target()), R - 32);
            target.key = {1, antenna->target(), double(antenna->color().rgba())};
            // The end may lie left of or above the centre, which makes a rectangle with negative
            // sides; normalized() swaps its edges, and the 3 pixels take in the pen's width.
            target.rect =
                QRect(QPoint(int(cx), int(cy)), QPoint(int(end.x()), int(end.y()))).normalized().adjusted(-3, -3, 3, 3);
        }
        scene.items.append(target);

        // The current arrow lies over the rest; a turning rotor's belongs to the animation, whose
        // ticks repaint it band by band.
        scene.items.append(arrowItem(antenna, current, animating));

        SceneItem label{{0}, QRect(), false};
        if (enabled && !antenna->hasRotor()) {
            const QPointF q = fixedLabelPosition(geometry, antenna->index(), antenna->angle());
            const QString text = QStringLiteral("A") + QString::number(antenna->index() + 1);
            // The leading 1 or 2 keeps the two kinds of label apart, so a change from one to the
            // other always differs. The rotor label stands at the centre and needs no heading in
            // its key.
            label.key = {1, antenna->angle(), double(antenna->index())};
            label.rect =
                discRect(q, discRadius) | textBox(antennaFont, antennaMetrics, text, int(q.x()), int(q.y()) + 4, true);
        } else if (enabled && antenna->isRotorSelected()) {
            const QString text = QStringLiteral("R") + QString::number(antenna->rotorIndex() + 1);
            label.key = {2, double(antenna->rotorIndex())};
            label.rect = discRect(QPointF(cx, cy), discRadius) |
                         textBox(antennaFont, antennaMetrics, text, int(cx), int(cy) + 4, true);
        }
        scene.items.append(label);
    }
}

CVorlaneAzimuthalWidget::SceneItem CVorlaneAzimuthalWidget::arrowItem(CVorlaneAntenna *antenna, bool current,
                                                                      bool animating) const
{
    // The current antenna's arrow is kept out of the cached layer, since it is the one that moves.
    SceneItem arrow{{0}, QRect(), !current};
    if (!antenna->isEnabled())
        return arrow;
    QSvgRenderer *svg;
    double heading = antenna->angle();
    bool animated = false;
    if (!current) {
        svg = !antenna->hasRotor()         ? antenna->fixedArrow()
              : antenna->isRotorSelected() ? antenna->rotorArrow()
                                           : antenna->idleArrow();
    } else {
        // The choice of arrow and heading has to agree with paintUnderlay() and paintOverlay(), or
        // the box lies beside the arrow that is drawn.
        svg = antenna->hasRotor() ? antenna->rotorArrow() : antenna->currentFixedArrow();
        if (antenna->isRotating() || animating)
            heading = antenna->displayAngle();
        animated = animating && antenna->hasRotor();
    }
    // The renderer's address makes a change of arrow picture count. An animated arrow has -1 in
    // place of its heading, so its movement alone is no change here; updateArrow() repaints that.
    arrow.key = {1, double(quintptr(svg)), animated ? -1.0 : heading};
    arrow.rect = arrowRect(svg, heading);
    return arrow;
}

void CVorlaneAzimuthalWidget::addDisplayItems(Scene &scene, const QFont &captionFont,
                                              const QFontMetrics &captionMetrics) const
{
    // A display is a child over the map: repainting its box repaints it, with its captions.
    for (int i = 0; i < m_displays.size(); ++i) {
        const CRotationDigitalDisplayWidget *display = m_displays.at(i);
        const QRect box = display->geometry();
        SceneItem item{{double(display->isVisible()), double(box.x()), double(box.y()), double(box.width()),
                        double(box.height()), double(display->rotation()), double(display->isEnabled()),
                        double(display->isSelected()), double(display->isBusy())},
                       box,
                       false};
        // The same test paintMap() makes before it draws captions; without a match the box is the
        // display's alone.
        if (displaysMatchAntennas()) {
            const CVorlaneAntenna *antenna = m_antennas.at(i);
            item.key << double(antenna->hasRotor()) << double(antenna->rotorIndex());
            const QString text = captionText(i);
            const QRect caption =
                captionRect(box, i, textExtent(captionFont, captionMetrics, text).advance, captionMetrics);
            // Text is placed by its baseline, which lies one ascent below the caption's top edge.
            item.rect |=
                textBox(captionFont, captionMetrics, text, caption.x(), caption.y() + captionMetrics.ascent(), false);
            if (antenna->hasRotor()) {
                const QString rotor = QStringLiteral("R") + QString::number(antenna->rotorIndex() + 1);
                const int advance = textExtent(captionFont, captionMetrics, rotor).advance;
                // Right-aligned under the display, at the same place as in paintCaptions(): for a
                // box at x = 50, 90 wide, and a name 14 wide, it starts at 126.
                item.rect |= textBox(captionFont, captionMetrics, rotor, box.x() + box.width() - advance,
                                     box.y() + box.height() + captionMetrics.height() - 4, false);
            }
        }
        scene.items.append(item);
    }
}

// The reference points into the table, which a later call may empty or rearrange, so take what you
// need from it before asking for another text.
const CVorlaneAzimuthalWidget::TextExtent &
CVorlaneAzimuthalWidget::textExtent(const QFont &textFont, const QFontMetrics &metrics, const QString &text) const
{
    // Shaping the same few texts again on every paint cost an animation tick more than drawing them.
    const QString key = textFont.key() + QLatin1Char('\n') + text;
    auto known = m_textExtents.constFind(key);
    if (known != m_textExtents.constEnd())
        return *known;
    if (m_textExtents.size() > 256) // sizes come and go with the window's
        m_textExtents.clear();
    // The key joins font and text with a newline, so the same text in two sizes has two entries.
    return *m_textExtents.insert(key, {metrics.horizontalAdvance(text), metrics.boundingRect(text)});
}

QRegion CVorlaneAzimuthalWidget::changedRegion(const Scene &before, const Scene &now, bool layeredOnly) const
{
    // Items are compared by position, which makes sense only between lists of equal length.
    if (before.global != now.global || before.items.size() != now.items.size())
        return QRegion(rect());
    if (!m_partialRepaints && !layeredOnly) {
        for (int i = 0; i < now.items.size(); ++i) {
            if (before.items.at(i).key != now.items.at(i).key)
                return QRegion(rect());
        }
        return QRegion();
    }
    QRegion changed;
    for (int i = 0; i < now.items.size(); ++i) {
        const SceneItem &was = before.items.at(i);
        const SceneItem &is = now.items.at(i);
        // With layeredOnly, a changed item counts if it was in the layer before or is in it now.
        if (was.key == is.key || (layeredOnly && !was.layered && !is.layered))
            continue;
        // The old box has to be cleared and the new one drawn; an empty box adds nothing.
        changed += was.rect;
        changed += is.rect;
    }
    return changed & rect();
}

// repaint() paints before it returns, while the update() calls elsewhere wait for the event loop.
void CVorlaneAzimuthalWidget::refresh()
{
    const QRegion changed = changedRegion(m_paintedScene, currentScene(), false);
    if (!changed.isEmpty())
        repaint(changed);
}

// Unforced, so a display in the operator's hands is left alone, and the cast cuts 123.9 to 123.
// setRotation() does not repaint, but the value is part of the display's scene key, so the next
// refresh() picks the change up.
void CVorlaneAzimuthalWidget::syncDisplays()
{
    if (!displaysMatchAntennas())
        return;
    for (int i = 0; i < m_displays.size(); ++i)
        m_displays.at(i)->setRotation(static_cast<int>(m_antennas.at(i)->angle()), false);
}

CVorlaneAntenna *CVorlaneAzimuthalWidget::senderAntenna() const
{
    // sender() is set only while a slot runs for a signal; in a direct call it is null, and so is
    // the antenna.
    return antennaOfDisplay(qobject_cast<CRotationDigitalDisplayWidget *>(sender()));
}

// Runs when the operator first touches a display: its antenna becomes current, and one with a
// rotor must get that rotor from the controller before its heading is read and the rotation
// announced.
void CVorlaneAzimuthalWidget::onRotationStarted()
{
    CRotationDigitalDisplayWidget *display = qobject_cast<CRotationDigitalDisplayWidget *>(sender());
    CVorlaneAntenna *antenna = antennaOfDisplay(display);
    if (!antenna)
        return;

    setCurrentAntenna(antenna);
    antenna->setTarget(antenna->angle());

    CVorlaneRemoteControl *controller = controllerOf(antenna, m_controller);
    if (antenna->hasRotor()) {
        // When the switch is refused, the method returns before the controller hears of a
        // rotation.
        if (!controller->setCurrentRotor(antenna->rotorIndex())) {
            setCurrentAntenna(antenna);
            qDebug("CVorlaneAzimuthalWidget::onRotationStarted() - Nao foi possivel trocar de rotor. Mas antena e [%d]",
                   antenna->index());
            return;
        }
        makeHeadingDisplay(display);
        const double heading = controller->readAngle();
        antenna->setAngle(heading);
        antenna->setTarget(heading);
    }
    // An antenna without a rotor comes straight here and may have no controller at all.
    if (controller)
        controller->onRotationStarted();
}

void CVorlaneAzimuthalWidget::onRotationChanging(int rotation)
{
    CVorlaneAntenna *antenna = senderAntenna();
    if (!antenna)
        return;
    // The value is passed on as it is; neither target nor heading of the antenna is set here.
    if (CVorlaneRemoteControl *controller = controllerOf(antenna, m_controller))
        controller->onRotationTargetChanging(rotation);
}

void CVorlaneAzimuthalWidget::onRotationChanged(int rotation)
{
    CVorlaneAntenna *antenna = senderAntenna();
    if (!antenna)
        return;
    if (CVorlaneRemoteControl *controller = controllerOf(antenna, m_controller))
        controller->onRotationTargetChanged(rotation);
    if (!antenna->hasRotor()) {
        // A fixed antenna's hand-set heading has to survive a restart.
        const int index = antenna->index();
        // The index is the antenna's slot in the record, so one outside 0 to SlotCount - 1 is not
        // saved.
        if (index < 0 || index >= CSettingsRecord::SlotCount)
            return;
        CSettingsRecord record;
        record.angles[index] = rotation;
        record.save();
    }
}

// Sets the arrow's start and its step per tick; the timer is started separately by
// startAnimationTimer(). The step uses the m_ticksPerPoll in force now, so a later change of it
// does not alter a step already worked out.
void CVorlaneAzimuthalWidget::startAnimation(CVorlaneAntenna *antenna, double from, double to)
{
    m_animatedAntenna = antenna;
    // Null takes the arrow out of the animation but leaves the timer running; animate() then
    // returns without moving anything.
    if (!antenna) {
        m_animationStep = IdleAnimationStep;
        return;
    }
    // The arrow was drawn at its heading or where the last animation left it.
    const double shown =
        m_animationTimer.isActive() || antenna->isRotating() ? antenna->displayAngle() : antenna->angle();
    antenna->setDisplayAngle(from);
    m_animationStep = animationStepFor(from, to, m_ticksPerPoll);
    // The arrow may stand on the screen at either of two places, so both are repainted with the
    // new one. With 40 shown, a heading of 42 and a start of 45, the regions are 40 with 45 and 42
    // with 45.
    updateArrow(antenna, shown, from);
    updateArrow(antenna, antenna->angle(), from);
}

void CVorlaneAzimuthalWidget::startAnimationTimer(double ticksPerPoll)
{
    m_ticksPerPoll = ticksPerPoll;
    m_animationTimer.start(AnimationInterval);
}

void CVorlaneAzimuthalWidget::stopAnimation()
{
    // Without a running timer nothing is cleared, so an antenna given to startAnimation()
    // beforehand is kept for the first tick.
    if (!m_animationTimer.isActive())
        return;
    m_animationTimer.stop();
    // A still arrow is drawn at the antenna's heading, not at where the animation left it.
    if (m_animatedAntenna)
        updateArrow(m_animatedAntenna, m_animatedAntenna->displayAngle(), m_animatedAntenna->angle());
    // Cleared after the repaint above, which still needs the antenna.
    m_animatedAntenna = nullptr;
    m_animationStep = IdleAnimationStep;
}

// Covers the arrow that paintOverlay() draws for the current antenna; the others use different
// pictures and are repainted through the scene.
QRegion CVorlaneAzimuthalWidget::arrowRegion(CVorlaneAntenna *antenna, double heading) const
{
    // Bands as tall as a slanted arrow is wide keep the region close to its shape with few
    // rectangles: every rectangle is one more copy to the screen.
    const int band = 16;
    const QPolygonF outline =
        arrowOutline(antenna->hasRotor() ? antenna->rotorArrow() : antenna->currentFixedArrow(), heading);
    return bandsCovering(outline, band, 3);
}

QRectF CVorlaneAzimuthalWidget::arrowBounds(QSvgRenderer *arrow) const
{
    // The arrows draw far outside their view box (the pivot sits at the top): what they cover is
    // taken from a recording of the drawing, once per arrow.
    for (const ArrowBounds &known : qAsConst(m_arrowBounds)) {
        // An entry whose renderer is gone is null and matches no arrow, so a new renderer at the
        // same address is recorded afresh. Such entries are removed before the next one is added.
        if (known.arrow == arrow)
            return known.bounds;
    }
    m_arrowBounds.erase(std::remove_if(m_arrowBounds.begin(), m_arrowBounds.end(),
                                       [](const ArrowBounds &known) { return known.arrow.isNull(); }),
                        m_arrowBounds.end());
    QPicture picture;
    {
        // The inner block ends the recorder before the bounds are read; a picture is complete only
        // when its painter has finished.
        QPainter recorder(&picture);
        // The same target rectangle as in drawArrow(), so the recorded bounds hold for the real
        // drawing.
        arrow->render(&recorder, QRectF(0, 0, 25, 200));
    }
    m_arrowBounds.append({arrow, QRectF(picture.boundingRect())});
    return m_arrowBounds.last().bounds;
}

QPolygonF CVorlaneAzimuthalWidget::arrowOutline(QSvgRenderer *arrow, double heading) const
{
    if (!arrow)
        return QPolygonF();
    // Worked out from the present size, because m_radius and the centre are set by the last map
    // paint and lag behind a resize.
    const MapGeometry geometry = mapGeometry(width(), height());
    // A radius of 171 draws the arrow at its own size; 342 doubles it, so the box 200 high becomes
    // 400.
    const double scale = geometry.radius / 171;
    QTransform transform;
    // The order has to be that of drawArrow(): the arrow is scaled first, then turned about its
    // pivot, then moved to the map's centre.
    transform.translate(geometry.centerX, geometry.centerY);
    transform.rotate(heading - 360);
    transform.scale(scale, scale);
    return transform.map(QPolygonF(arrowBounds(arrow)));
}

QRect CVorlaneAzimuthalWidget::arrowRect(QSvgRenderer *arrow, double heading) const
{
    // Placed as drawArrow places it, plus a margin for the antialiased edges.
    return arrowOutline(arrow, heading).boundingRect().toAlignedRect().adjusted(-3, -3, 3, 3);
}

void CVorlaneAzimuthalWidget::updateArrow(CVorlaneAntenna *antenna, double from, double to)
{
    // Only the map draws arrows, and only the current antenna's follows the animation. The rest
    // of the scene is drawn again inside the region, over the cached background: the pixels are
    // a full repaint's, but only the bands along the arrow go to the screen.
    if (m_displayMode != 1 || antenna != m_currentAntenna)
        return;
    // Before the first map paint there is no radius, and after reloadMapImage() the picture is
    // still to be read; bands alone would then leave the rest of the map outdated.
    if (!m_partialRepaints || m_radius <= 0 || !m_mapImageLoaded) {
        update();
        return;
    }
    // The old place is cleared and the new one drawn in the same paint.
    update(arrowRegion(antenna, from) + arrowRegion(antenna, to));
}

// Needs m_animatedAntenna, which animate() has tested. The angle is read back after it is set, so
// the region follows the value the antenna holds, whatever the sum was.
void CVorlaneAzimuthalWidget::advanceAnimation()
{
    const double from = m_animatedAntenna->displayAngle();
    m_animatedAntenna->setDisplayAngle(from + m_animationStep);
    updateArrow(m_animatedAntenna, from, m_animatedAntenna->displayAngle());
}

// One tick of the arrow: it decides from the angle before the step whether the way is free, takes
// the step, then decides from the new angle whether to stop.
void CVorlaneAzimuthalWidget::animate()
{
    // While the link is down the arrow stands still, but the timer runs on and the movement
    // resumes by itself.
    if (m_controller && !m_controller->isLinkOk())
        return;
    CVorlaneAntenna *antenna = m_animatedAntenna;
    if (!antenna)
        return;

    // Whole degrees are compared, since fractional steps would seldom hit the target exactly: 89.7
    // counts as 89.
    const int d = static_cast<int>(antenna->displayAngle());
    const int t = static_cast<int>(antenna->lastTarget());
    auto reachedTarget = [antenna, t]() { return static_cast<int>(antenna->displayAngle()) == t; };

    // A step of 0 moves nothing, so the animation just waits until the rotor stops or the whole
    // degrees agree.
    if (m_animationStep == 0) {
        if (!antenna->isRotating() || d == t)
            stopAnimation();
        return;
    }

    const bool bounded = m_controller ? m_controller->boundedAnimation() : true;
    // With a positive step the way is free while d is below t: from 80 to 100 it is, from 350 to
    // 10 it is not, and that case is settled below. Without bounds the way counts as free
    // throughout.
    const bool moveFreely = !bounded || (m_animationStep > 0 ? d < t : d > t);
    advanceAnimation();
    if (moveFreely) {
        // A step can jump over the target: with t = 100, going from 99 to 102 does not stop here,
        // but in a bounded animation the next tick finds d beyond t and ends it.
        if (reachedTarget())
            stopAnimation();
        return;
    }

    // Past the target numerically: keep going only while crossing north towards it.
    const bool crossingNorth = m_animationStep > 0 ? (d > 180 && t <= 179) : (d <= 179 && t > 179);
    if (reachedTarget() || !crossingNorth)
        stopAnimation();
}

void CVorlaneAzimuthalWidget::layoutDisplays()
{
    // The controller's count goes into the layout when there is one; without it, the displays
    // stand in for the antennas.
    const int antennaCount = m_controller ? m_controller->antennaCount() : m_displays.size();
    const QList<QRect> rects = displayLayout(m_displayMode == 1, m_displays.size(), antennaCount, width(), height());
    // Both lengths bound the loop, so a layout shorter than the list leaves the remaining displays
    // where they are.
    for (int i = 0; i < rects.size() && i < m_displays.size(); ++i)
        m_displays.at(i)->setGeometry(rects.at(i));
}

void CVorlaneAzimuthalWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutDisplays();
    if (m_cornerWidget)
        m_cornerWidget->setGeometry(cornerWidgetRect(width()));
}

void CVorlaneAzimuthalWidget::paintEvent(QPaintEvent *event)
{
    // Recorded before anything is drawn: paintCachedLayer() and isShownIn() read this scene during
    // the paint, and later comparisons start from it.
    m_paintedScene = currentScene();
    QPainter painter(this);
    if (m_displayMode == 1)
        paintMap(painter, event->region());
    else
        paintStrip(painter);
}

void CVorlaneAzimuthalWidget::paintStrip(QPainter &painter)
{
    m_labelColor = Qt::white;
    // Comes before the test below, because an opaque widget has to cover its area even when there
    // are no words to draw.
    painter.fillRect(rect(), Qt::darkCyan);
    if (!displaysMatchAntennas())
        return;
    painter.setPen(m_labelColor);
    for (int i = 0; i < m_antennas.size(); ++i) {
        const CVorlaneAntenna *antenna = m_antennas.at(i);
        const QRect box = m_displays.at(i)->geometry();
        QString text;
        if (!antenna->isEnabled())
            text = QStringLiteral("Off");
        else if (antenna->hasRotor())
            text = QStringLiteral("R") + QString::number(antenna->rotorIndex() + 1);
        else
            text = QStringLiteral("Fixed");
        // The point is the text's baseline, so the word stands just above the display.
        painter.drawText(QPoint(box.left(), box.top() - 5), text);
    }
}

// Uses the centre and radius that paintMap() stores, so it may be called only after that.
void CVorlaneAzimuthalWidget::drawArrow(QPainter &painter, QSvgRenderer *arrow, double heading)
{
    if (!arrow)
        return;
    const double scale = m_radius / 171;
    painter.translate(m_centerX, m_centerY);
    // Taking off a full turn changes nothing in the result: 90 - 360 = -270 points the same way as
    // 90.
    painter.rotate(heading - 360);
    painter.scale(scale, scale);
    arrow->render(&painter, QRectF(0, 0, 25, 200));
    // This drops any transform the caller had set, not just the three above.
    painter.resetTransform();
}

void CVorlaneAzimuthalWidget::paintBackground(QPainter &painter, const MapGeometry &geometry) const
{
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(230, 230, 236));
    background.setColorAt(1, QColor(140, 140, 140));
    painter.fillRect(rect(), background);

    if (!m_mapImage.isNull() && m_mapImage.width() > 0) {
        // The picture keeps its proportions around the map's centre: with radius 100, scale 1.7
        // and 1000 by 500 pixels, r is 170 and k is 0.5, which gives 340 by 170.
        const double r = geometry.radius * m_imageScale;
        const double k = double(m_mapImage.height()) / m_mapImage.width();
        painter.drawImage(QRectF(geometry.centerX - r, geometry.centerY - k * r, 2 * r, 2 * k * r), m_mapImage);
    }

    // The scale never moves and nothing is drawn over it: it belongs to the cached layer, so a
    // partial repaint never cuts its thin lines (a clipped thin line is not drawn pixel for pixel
    // as the whole one).
    const double R = geometry.radius;
    const double s = geometry.scale;
    const double cx = geometry.centerX;
    const double cy = geometry.centerY;
    auto P = [cx, cy](double a, double d) { return pointAt(cx, cy, a, d); };
    const QPen tickPen(QBrush(Qt::darkBlue), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QPen minorTickPen(Qt::darkBlue);
    minorTickPen.setWidth(1);
    const QList<QLineF> ticks = majorTicks(geometry);
    for (int i = 0; i < ticks.size(); ++i) {
        // Tick i stands for the angle 10 * i, with a thin one halfway to the next: i = 3 gives 30
        // and 35.
        const int a = 10 * i;
        painter.setPen(tickPen);
        painter.drawLine(ticks.at(i));
        painter.setPen(minorTickPen);
        painter.drawLine(P(a + 5, R - 12 * s), P(a + 5, R));
    }

    // Degree labels follow the compass circle's outline: label k sits at heading 30k.
    painter.setPen(QPen(m_labelColor, 2));
    QFont labelFont = painter.font();
    labelFont.setPixelSize(degreeLabelPixelSize(R));
    labelFont.setWeight(m_boldLabels ? QFont::Bold : QFont::Normal);
    painter.setFont(labelFont);
    const QFontMetrics labelMetrics(labelFont);
    for (const DegreeLabel &label : degreeLabels(geometry)) {
        const QRect box = degreeLabelRect(label, labelMetrics, size());
        painter.drawText(QPoint(box.x(), box.y() + labelMetrics.ascent()), QString::number(label.value, 'g', 6));
    }
}

// Returns false without drawing when the target is not an image of a suitable format; paintMap()
// then draws both layers directly.
bool CVorlaneAzimuthalWidget::paintCachedLayer(QPainter &painter, const MapGeometry &geometry)
{
    // Smooth scaling of a large image is the dearest part of a paint, and rasterising the arrows
    // the next; the animation repaints every tick. The background is drawn once per size and zoom
    // into an image of the target's own pixel format, and the layer over it (target lines, the
    // arrows but the current one) is copied from it and drawn again only when one of them changed;
    // the layer then goes on the target unscaled, pixel for pixel.
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *target = engine ? engine->paintDevice() : nullptr;
    // The cast to QImage below is valid only after this check of the device type.
    if (!target || target->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<const QImage *>(target)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const qreal ratio = target->devicePixelRatioF();
    // The caches are held in device pixels: a widget 400 wide at a ratio of 1.5 needs 600. With
    // the ratio set on the image, painting in it still uses the widget's coordinates.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    bool stale = false;
    // cacheKey() changes with the picture's contents, so a reloaded map of the same size is
    // noticed too.
    if (m_background.size() != pixels || m_background.format() != format || m_background.devicePixelRatioF() != ratio ||
        m_backgroundScale != m_imageScale || m_backgroundImageKey != m_mapImage.cacheKey()) {
        m_background = QImage(pixels, format);
        m_background.setDevicePixelRatio(ratio);
        QPainter cache(&m_background);
        // Hints and font are copied from the target's painter, so the cached pixels equal those of
        // direct drawing.
        cache.setRenderHints(painter.renderHints());
        cache.setFont(painter.font());
        paintBackground(cache, geometry);
        m_backgroundScale = m_imageScale;
        m_backgroundImageKey = m_mapImage.cacheKey();
        // A fresh image has undefined contents; `stale` makes sure that it is filled below before
        // it is used.
        m_layer = QImage(pixels, format);
        m_layer.setDevicePixelRatio(ratio);
        stale = true;
    } else {
        // Asks about the layer's own items alone, so a moving current arrow does not cause a
        // redraw here.
        stale = !changedRegion(m_layerScene, m_paintedScene, true).isEmpty();
    }
    m_layerScene = m_paintedScene;
    if (stale) {
        // Drawn whole: a dashed target line cut by a clip is not drawn pixel for pixel as the
        // whole one. Its items change seldom (another antenna, a target), unlike the current arrow.
        QPainter layer(&m_layer);
        layer.setRenderHints(painter.renderHints());
        layer.setFont(painter.font());
        // The background covers the old layer completely, which removes former arrows and target
        // lines.
        layer.drawImage(QPointF(0, 0), m_background);
        paintUnderlay(layer, geometry);
    }
    painter.drawImage(QPointF(0, 0), m_layer);
    return true;
}

void CVorlaneAzimuthalWidget::paintMap(QPainter &painter, const QRegion &region)
{
    const int w = width();
    const int h = height();

    m_labelColor = Qt::black;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const MapGeometry geometry = mapGeometry(w, h);
    // Stored for drawArrow(), which the layers below call, and for updateArrow(), which takes a
    // radius of 0 as "not painted yet".
    m_radius = geometry.radius;
    m_centerX = geometry.centerX;
    m_centerY = geometry.centerY;

    // The picture is read at the first map paint, before the cache is checked, because its key
    // decides whether the background is still good.
    if (!m_mapImageLoaded)
        loadMapImage();
    if (!m_backgroundCacheEnabled || !paintCachedLayer(painter, geometry)) {
        paintBackground(painter, geometry);
        paintUnderlay(painter, geometry);
    }
    paintOverlay(painter, geometry, region);
}

void CVorlaneAzimuthalWidget::paintUnderlay(QPainter &painter, const MapGeometry &geometry)
{
    const double R = geometry.radius;
    const double cx = geometry.centerX;
    const double cy = geometry.centerY;
    // What follows is drawn in the degree labels' font, as when they were drawn last.
    painter.setFont(sizedFont(painter.font(), degreeLabelPixelSize(R), m_boldLabels));

    for (CVorlaneAntenna *antenna : qAsConst(m_antennas)) {
        // A target of -1 or less is not drawn; the negated test also skips NaN, which is not
        // greater than -1.
        if (!antenna->isEnabled() || !antenna->hasPendingTarget() || !(antenna->target() > -1))
            continue;
        // The line ends 32 pixels short of the circle.
        const QPointF end = pointAt(cx, cy, headingToAngle(antenna->target()), R - 32);
        QPen pen(antenna->color().darker(200));
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QLine(int(cx), int(cy), int(end.x()), int(end.y())));
    }

    // Antennas without a rotor come in a first pass, so the rotors' arrows lie over theirs. The
    // current antenna is left out of both passes: paintOverlay() draws it, and a copy in the
    // cached layer would stay behind when it moves.
    for (CVorlaneAntenna *antenna : qAsConst(m_antennas)) {
        if (antenna->isEnabled() && !antenna->hasRotor() && antenna != m_currentAntenna)
            drawArrow(painter, antenna->fixedArrow(), antenna->angle());
    }
    for (CVorlaneAntenna *antenna : qAsConst(m_antennas)) {
        if (antenna->isEnabled() && antenna->hasRotor() && antenna != m_currentAntenna)
            drawArrow(painter, antenna->isRotorSelected() ? antenna->rotorArrow() : antenna->idleArrow(),
                      antenna->angle());
    }
}

void CVorlaneAzimuthalWidget::paintOverlay(QPainter &painter, const MapGeometry &geometry, const QRegion &region)
{
    const double R = geometry.radius;
    const double cx = geometry.centerX;
    const double cy = geometry.centerY;
    painter.setFont(sizedFont(painter.font(), degreeLabelPixelSize(R), m_boldLabels));

    const int current = m_antennas.indexOf(m_currentAntenna);
    // The arrow is the second of an antenna's three items: for antenna 2 that is item 3 * 2 + 1 =
    // 7. Outside the region it is not rasterised.
    if (m_currentAntenna && m_currentAntenna->isEnabled() && isShownIn(region, 3 * current + 1)) {
        // The same rule as in arrowItem(): the display angle while moving, the antenna's heading
        // at rest.
        const bool moving = m_currentAntenna->isRotating() || m_animationTimer.isActive();
        drawArrow(painter,
                  m_currentAntenna->hasRotor() ? m_currentAntenna->rotorArrow() : m_currentAntenna->currentFixedArrow(),
                  moving ? m_currentAntenna->displayAngle() : m_currentAntenna->angle());
    }

    // Covers the arrow's pivot, so it follows the arrow; a selected rotor's label may then go on
    // top of it.
    if (region.intersects(discRect(QPointF(cx, cy), 10)))
        fillDisc(painter, QPointF(cx, cy), 10, Qt::white);

    paintLabels(painter, geometry, region);
    if (!displaysMatchAntennas())
        return;
    paintCaptions(painter, R, region);
}

bool CVorlaneAzimuthalWidget::isShownIn(const QRegion &region, int item) const
{
    // The items of this paint's scene, in the order the antennas draw them: target, arrow, label.
    const QVector<SceneItem> &items = m_paintedScene.items;
    // If the counts disagree, the positions mean nothing and the item counts as shown: drawing too
    // much costs time, leaving something out leaves a hole. With 2 antennas and 2 displays, 8
    // items are expected.
    const bool itemsKnown = items.size() == 3 * m_antennas.size() + m_displays.size();
    return !itemsKnown || region.intersects(items.at(item).rect);
}

void CVorlaneAzimuthalWidget::paintLabels(QPainter &painter, const MapGeometry &geometry, const QRegion &region)
{
    const double cx = geometry.centerX;
    const double cy = geometry.centerY;
    QFont antennaFont = painter.font();
    antennaFont.setPixelSize(int(std::max(10.0, 12 * geometry.scale)));
    const int discRadius = int(12 * geometry.scale);
    const QFontMetrics antennaMetrics(antennaFont);
    painter.setFont(antennaFont);
    for (int i = 0; i < m_antennas.size(); ++i) {
        const CVorlaneAntenna *antenna = m_antennas.at(i);
        // Label i is the third of its antenna's items, hence the + 2.
        if (!antenna->isEnabled() || !isShownIn(region, 3 * i + 2))
            continue;
        if (!antenna->hasRotor()) {
            const QPointF q = fixedLabelPosition(geometry, antenna->index(), antenna->angle());
            fillDisc(painter, q, discRadius, m_labelDiscColor);
            painter.setPen(QPen(m_labelTextColor, 1));
            const QString text = QStringLiteral("A") + QString::number(antenna->index() + 1);
            // The baseline lies 4 pixels below the disc's middle, which brings the letters roughly
            // to its centre. The casts cut fractions off just as addAntennaItems() does, so text
            // and box agree.
            painter.drawText(QPoint(int(q.x()) - antennaMetrics.horizontalAdvance(text) / 2, int(q.y()) + 4), text);
        } else if (antenna->isRotorSelected()) {
            painter.setPen(QPen(Qt::white, 10));
            fillDisc(painter, QPointF(cx, cy), discRadius, Qt::black);
            const QString text = QStringLiteral("R") + QString::number(antenna->rotorIndex() + 1);
            painter.drawText(QPoint(int(cx) - antennaMetrics.horizontalAdvance(text) / 2, int(cy) + 4), text);
        }
    }
}

void CVorlaneAzimuthalWidget::paintCaptions(QPainter &painter, double radius, const QRegion &region)
{
    painter.resetTransform();
    painter.setPen(m_labelColor);
    QFont captionFont = painter.font();
    captionFont.setPixelSize(captionPixelSize(radius));
    painter.setFont(captionFont);
    const QFontMetrics captionMetrics(captionFont);
    for (int i = 0; i < m_displays.size(); ++i) {
        const CRotationDigitalDisplayWidget *display = m_displays.at(i);
        // A hidden display gets no caption. Display items follow the antennas' items, so display 1
        // of 2 antennas is item 7.
        if (!display->isVisible() || !isShownIn(region, 3 * m_antennas.size() + i))
            continue;
        const QRect box = display->geometry();
        const int right = box.x() + box.width();
        const QRect caption = captionRect(box, i, captionMetrics);
        painter.drawText(QPoint(caption.x(), caption.y() + captionMetrics.ascent()), captionText(i));
        const CVorlaneAntenna *antenna = m_antennas.at(i);
        if (antenna->hasRotor()) {
            const QString rotor = QStringLiteral("R") + QString::number(antenna->rotorIndex() + 1);
            // The name ends at the display's right edge, on a baseline below it; the caption from
            // captionRect() is placed by its top edge instead.
            painter.drawText(QPoint(right - captionMetrics.horizontalAdvance(rotor),
                                    box.y() + box.height() + captionMetrics.height() - 4),
                             rotor);
        }
    }
}
