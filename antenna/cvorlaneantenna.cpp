/*
 * Holds the state of one antenna and builds the SVG renderers for its arrows. The arrow texts are
 * loaded by the constructor and setFixedArrows; setColor derives coloured copies and drops the old
 * renderers, which the getters rebuild on demand. A new heading passes from setAngle through
 * refreshPanel into the attached form, whereas the other simple setters just store. Controller,
 * map widget and panel are attached later and are not owned.
 */
#include "antenna/cvorlaneantenna.h"

#include <QResource>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSvgRenderer>

#include <cmath>

#include "antenna/ccolorwidget.h"
#include "antenna/crotorselectorwidget.h"
#include "antenna/cspinbox.h"
#include "antenna/cvorlaneantennaui.h"
#include "device/cvorlaneremotecontrol.h"
#include "ui_cvorlaneantennaui.h"

namespace {
// Latin-1 mirrors the decoding in loadArrowText, so the resource's bytes come back unchanged. The
// renderer has no parent, so whoever stores it must delete it.
QSvgRenderer *buildRenderer(const QString &svgText)
{
    return new QSvgRenderer(svgText.toLatin1());
}

// Cuts toward zero: 359.9 becomes 359 and still fits the spin box's 0 to 359 range, where rounding
// would give 360.
int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

CVorlaneAntenna::CVorlaneAntenna(const QString &arrowResource, int index)
    : QObject(nullptr), m_index(index), m_arrowResource(arrowResource)
{
    m_arrowText = loadArrowText(arrowResource);
    m_rotorArrowSvg = m_arrowText;
    // setColor leaves this text and its renderer alone, so the idle arrow keeps the colours of its
    // resource.
    m_idleArrowSvg = loadArrowText(QStringLiteral(":images/arrow4.svg"));
}

CVorlaneAntenna::~CVorlaneAntenna()
{
    delete m_rotorArrow;
    delete m_idleArrow;
    delete m_currentFixedArrow;
    delete m_fixedArrow;
}

QString CVorlaneAntenna::loadArrowText(const QString &resourcePath)
{
    const QResource resource(resourcePath);
    if (!resource.isValid() || !resource.data())
        return QString();
    // Wraps the resource's bytes without copying them; the uncompressed branch below then makes a
    // real copy.
    const QByteArray raw =
        QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), static_cast<int>(resource.size()));
    QByteArray data;
    // qUncompress expects a four-byte length ahead of the zlib stream, which is how Qt's resource
    // compiler stores such data.
    if (resource.compressionAlgorithm() == QResource::ZlibCompression)
        data = qUncompress(raw);
    else if (resource.compressionAlgorithm() == QResource::NoCompression)
        data = QByteArray(raw.constData(), raw.size());
    else
        data = resource.uncompressedData(); // other algorithms (zstd) only Qt itself can undo
    return QString::fromLatin1(data);
}

QString CVorlaneAntenna::recolored(const QString &svgText, const QColor &color)
{
    QString text = svgText;
    // color.name() has the form #rrggbb, without alpha: pure red turns the match into
    // fill:#ff0000. Other spellings of white, such as #FFFFFF or a space after the colon, stay as
    // they are.
    text.replace(QLatin1String("fill:#ffffff"), QLatin1String("fill:") + color.name(), Qt::CaseSensitive);
    return text;
}

void CVorlaneAntenna::setFixedArrows(const QString &first, const QString &second)
{
    m_firstFixedArrowText = loadArrowText(first);
    m_secondFixedArrowText = loadArrowText(second);
    m_hasFixedArrows = true;
    // The texts just loaded are still white; applying the current colour again fills the coloured
    // copies and discards renderers built from earlier texts.
    setColor(m_color);
}

void CVorlaneAntenna::setColor(const QColor &color)
{
    m_color = color;
    // Every recolouring starts from the white text, so colours never pile up.
    m_rotorArrowSvg = recolored(m_arrowText, color);
    // A renderer that stayed would go on drawing the old colour. Deleting it also invalidates
    // pointers handed out by rotorArrow(), so callers must fetch the arrow again after a colour
    // change.
    delete m_rotorArrow;
    m_rotorArrow = nullptr;
    if (m_hasFixedArrows) {
        m_fixedArrowSvg = recolored(m_firstFixedArrowText, color);
        m_currentFixedArrowSvg = recolored(m_secondFixedArrowText, color);
        delete m_fixedArrow;
        m_fixedArrow = nullptr;
        delete m_currentFixedArrow;
        m_currentFixedArrow = nullptr;
    }
}

// The slot is a reference to the member pointer, so the renderer built here is kept for later
// calls. The members are mutable, which lets the const getters pass them in.
QSvgRenderer *CVorlaneAntenna::renderer(QSvgRenderer *&slot, const QString &svg)
{
    if (!slot)
        slot = buildRenderer(svg);
    return slot;
}

QColor CVorlaneAntenna::color() const
{
    return m_color;
}
QSvgRenderer *CVorlaneAntenna::rotorArrow() const
{
    return renderer(m_rotorArrow, m_rotorArrowSvg);
}
QSvgRenderer *CVorlaneAntenna::idleArrow() const
{
    return renderer(m_idleArrow, m_idleArrowSvg);
}
QSvgRenderer *CVorlaneAntenna::fixedArrow() const
{
    // Null until setFixedArrows has run, so callers have to test the result.
    return m_hasFixedArrows ? renderer(m_fixedArrow, m_fixedArrowSvg) : nullptr;
}
QSvgRenderer *CVorlaneAntenna::currentFixedArrow() const
{
    return m_hasFixedArrows ? renderer(m_currentFixedArrow, m_currentFixedArrowSvg) : nullptr;
}

double CVorlaneAntenna::angle() const
{
    return m_angle;
}

void CVorlaneAntenna::setAngle(double angle)
{
    m_angle = angle;
    refreshPanel();
}

double CVorlaneAntenna::target() const
{
    return m_target;
}

// Keeps both values in step, so that clearTarget can drop the target and still leave the last one
// readable: after 90 and a clear, target is -1 and lastTarget is 90.
void CVorlaneAntenna::setTarget(double target)
{
    m_target = target;
    m_lastTarget = target;
}

void CVorlaneAntenna::clearTarget()
{
    m_lastTarget = m_target;
    m_target = -1.0;
}

double CVorlaneAntenna::lastTarget() const
{
    return m_lastTarget;
}
void CVorlaneAntenna::setLastTarget(double target)
{
    m_lastTarget = target;
}

// An exact comparison without tolerance: a target of 90 is still pending at 89.9.
bool CVorlaneAntenna::hasPendingTarget() const
{
    return !(m_target == m_angle);
}

double CVorlaneAntenna::displayAngle() const
{
    return m_displayAngle;
}

// 360 becomes 0, 365 becomes 5 and -10 becomes 350.
void CVorlaneAntenna::setDisplayAngle(double angle)
{
    // One wrap only: the animation never runs more than a turn outside the range.
    if (angle >= 360.0)
        angle -= 360.0;
    else if (angle < 0.0)
        angle += 360.0;
    m_displayAngle = angle;
}

bool CVorlaneAntenna::isRotating() const
{
    return m_rotating;
}
void CVorlaneAntenna::setRotating(bool rotating)
{
    m_rotating = rotating;
}
int CVorlaneAntenna::index() const
{
    return m_index;
}
void CVorlaneAntenna::setIndex(int index)
{
    m_index = index;
}
int CVorlaneAntenna::rotorIndex() const
{
    return m_rotorIndex;
}
void CVorlaneAntenna::setRotorIndex(int rotorIndex)
{
    m_rotorIndex = rotorIndex;
}
QString CVorlaneAntenna::name() const
{
    return m_name;
}
void CVorlaneAntenna::setName(const QString &name)
{
    m_name = name;
}
bool CVorlaneAntenna::isEnabled() const
{
    return m_enabled;
}
void CVorlaneAntenna::setEnabled(bool enabled)
{
    m_enabled = enabled;
}
CVorlaneRemoteControl *CVorlaneAntenna::controller() const
{
    return m_controller;
}
// A plain pointer, unlike the guarded map widget and panel: the controller must outlive its use
// here or be replaced by null first.
void CVorlaneAntenna::setController(CVorlaneRemoteControl *controller)
{
    m_controller = controller;
}
QWidget *CVorlaneAntenna::mapWidget() const
{
    return m_mapWidget;
}
void CVorlaneAntenna::setMapWidget(QWidget *mapWidget)
{
    m_mapWidget = mapWidget;
}
CDeviceStatus CVorlaneAntenna::status() const
{
    return m_status;
}
void CVorlaneAntenna::setStatus(const CDeviceStatus &status)
{
    m_status = status;
}

// Worked out on each call, so a change in the controller's rotor count takes effect at once. With
// two rotors, indexes 0 and 1 pass; the default -1 means none.
bool CVorlaneAntenna::hasRotor() const
{
    return m_controller && m_rotorIndex >= 0 && m_rotorIndex < m_controller->rotorCount();
}

// hasRotor() comes first because it rules out negative indexes; together with the upper test, the
// array is read at 0 or 1.
bool CVorlaneAntenna::isRotorSelected() const
{
    // The status record knows two rotors.
    return hasRotor() && m_status.valid && m_rotorIndex < 2 && m_status.rotorSelected[m_rotorIndex];
}

CVorlaneAntennaUI *CVorlaneAntenna::panel() const
{
    return m_panel;
}

// Passing null just detaches the panel.
void CVorlaneAntenna::setPanel(CVorlaneAntennaUI *panel)
{
    m_panel = panel;
    if (!panel)
        return;
    Ui::CVorlaneAntennaUI *form = panel->form();
    form->angleSpinBox->setRange(0, 359);
    form->angleSpinBox->setValue(truncated(m_angle));
    form->angleSpinBox->setReadOnly(true);
    {
        // Without the blocker, a changed value could reach the panel's slots and move the map's
        // target, or count as a confirmation in mode 1.
        const QSignalBlocker blocker(form->turnToSpinBox);
        form->turnToSpinBox->setRange(0, 359);
        form->turnToSpinBox->setValue(0);
    }
    {
        const QSignalBlocker blocker(form->colorWidget);
        form->colorWidget->setColor(m_color);
    }
    // Links the panel back to this antenna; until this call its slots act on the antenna it held
    // before, if there was one.
    panel->showAntenna(this);
}

void CVorlaneAntenna::refreshPanel()
{
    // The guarded pointer turns null when the panel is destroyed, so setAngle stays usable after
    // that.
    if (!m_panel)
        return;
    Ui::CVorlaneAntennaUI *form = m_panel->form();
    // setChecked does not emit clicked, so the panel's slot for user clicks does not run and save
    // the flag again.
    if (hasRotor())
        form->enabledCheckBox->setChecked(m_enabled);
    {
        const QSignalBlocker blocker(form->rotorSelector);
        form->rotorSelector->setCurrentIndex(m_rotorIndex);
    }
    // Read-only: setting the value it shows already would only format its text again, every pass.
    if (form->angleSpinBox->value() != truncated(m_angle))
        form->angleSpinBox->setValue(truncated(m_angle));
}
