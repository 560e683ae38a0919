/*
 * Passes the controller's display requests on to the panel and the map, and lets them lapse, or
 * answers with a neutral value, when the widget concerned is not set. The second half holds the
 * controller's own functions for attaching those widgets. The first attachment creates the view;
 * the map then receives the controller's antennas, while the panel gets its device, is built and
 * is connected last. From then on presses travel by signal from panel to controller, and the
 * results come back through the view.
 */
#include "widgets/cwidgetview.h"

#include <QAbstractButton>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cantennabutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

void CWidgetView::setPanel(CVorlaneRemoteControlWidget *panel)
{
    m_panel = panel;
}

void CWidgetView::setMap(CVorlaneAzimuthalWidget *map)
{
    m_map = map;
}

bool CWidgetView::hasPanel() const
{
    return m_panel;
}

void CWidgetView::showStatus(const CDeviceStatus &status, bool log)
{
    if (m_panel)
        m_panel->showStatus(status, log);
}

void CWidgetView::logStatus(const CDeviceStatus &status)
{
    // Without a panel nothing is logged, since the number of lines follows from the panel's
    // antenna buttons.
    if (m_panel)
        m_panel->logStatus(status);
}

void CWidgetView::showUnknown()
{
    if (m_panel)
        m_panel->showUnknown();
}

void CWidgetView::clearUnknown()
{
    if (m_panel)
        m_panel->clearUnknown();
}

void CWidgetView::showPower(bool on)
{
    if (m_panel)
        m_panel->showPower(on);
}

void CWidgetView::showAsked(const QList<CPressGuard::Ask> &asks, bool paintNow)
{
    if (m_panel)
        m_panel->showAsked(asks, paintNow);
}

void CWidgetView::showTitle(const QString &title)
{
    // The label exists only on a model that shows a title; on others the text is dropped.
    if (m_panel && m_panel->titleLabel())
        m_panel->titleLabel()->setText(title);
}

QString CWidgetView::radioCaption(int index) const
{
    // An index outside the radio buttons gives an empty string, so callers need not check the
    // range first.
    if (!m_panel || index < 0 || index >= m_panel->radioButtons().size())
        return QString();
    return m_panel->radioButtons().at(index)->text();
}

// Tests and enables in one step: true means the button was disabled and is now enabled, so a
// second call for the same index returns false.
bool CWidgetView::takeDisabledAntenna(int index)
{
    if (!m_panel || index < 0 || index >= m_panel->antennaButtons().size())
        return false;
    QAbstractButton *button = m_panel->antennaButtons().at(index);
    if (button->isEnabled())
        return false;
    button->setEnabled(true);
    return true;
}

bool CWidgetView::pressAntennaAgain(int index)
{
    if (!m_panel || index < 0 || index >= m_panel->antennaButtons().size())
        return false;
    QAbstractButton *button = m_panel->antennaButtons().at(index);
    // processAntennaButton() expects a button already toggled, as a click leaves it. Where the
    // model lays out the panel it toggles back, so the look stays and (index, true) is sent;
    // elsewhere the button really changes and its new state is sent. setChecked() emits no
    // clicked, so the press is not handled twice.
    button->setChecked(!button->isChecked());
    m_panel->processAntennaButton(button);
    return true;
}

void CWidgetView::setRotationBusy(bool busy)
{
    if (m_panel)
        m_panel->setRotationBusy(busy);
}

void CWidgetView::showRotation(int value, bool force)
{
    if (m_panel)
        m_panel->showRotation(value, force);
}

void CWidgetView::showCurrentHeading(int heading)
{
    // The map may have put the current antenna's display in the panel's place.
    CRotationDigitalDisplayWidget *display = m_panel ? m_panel->digitalDisplay() : nullptr;
    // Not forced, and painted only when setRotation() returns true, whereas showRotation() paints
    // every time. The dial is left alone.
    if (display && display->setRotation(heading, false))
        display->repaint();
}

bool CWidgetView::hasMap() const
{
    return m_map;
}

CVorlaneAntenna *CWidgetView::currentAntenna() const
{
    return m_map ? m_map->currentAntenna() : nullptr;
}

void CWidgetView::setCurrentAntenna(CVorlaneAntenna *antenna)
{
    if (m_map)
        m_map->setCurrentAntenna(antenna);
}

void CWidgetView::setCurrentAntennaAt(int index)
{
    // antennaAt() reads the list with at(), which needs a valid index; one out of range, such as
    // -1, keeps the current selection.
    if (m_map && index >= 0 && index < m_map->antennaCount())
        m_map->setCurrentAntenna(m_map->antennaAt(index));
}

void CWidgetView::showAntennaHeading(CVorlaneAntenna *antenna, int heading)
{
    // An antenna without a display is skipped, and no repaint is asked for here.
    if (CRotationDigitalDisplayWidget *display = m_map ? m_map->displayForAntenna(antenna) : nullptr)
        display->setRotation(heading, false);
}

void CWidgetView::syncHeadings()
{
    if (!m_map)
        return;
    // repaint() paints before it returns, so the displays have to be brought up to date first.
    m_map->syncDisplays();
    m_map->repaint();
}

void CWidgetView::refreshDisplayStates()
{
    if (m_map)
        m_map->updateDisplayStates(false, true);
}

void CWidgetView::refreshMap()
{
    if (m_map)
        m_map->refresh();
}

void CWidgetView::repaintMap()
{
    // Paints the whole map even if nothing changed, where refreshMap() paints only on a change.
    if (m_map)
        m_map->repaint();
}

void CWidgetView::repaintAntenna(CVorlaneAntenna *antenna)
{
    // Uses the antenna's own map widget, not m_map, so it also works when no map was given to this
    // view.
    if (antenna && antenna->mapWidget())
        antenna->mapWidget()->repaint();
}

void CWidgetView::startAnimationTimer(double ticksPerPoll)
{
    if (m_map)
        m_map->startAnimationTimer(ticksPerPoll);
}

void CWidgetView::startAnimation(CVorlaneAntenna *antenna, double from, double to)
{
    if (m_map)
        m_map->startAnimation(antenna, from, to);
}

double CWidgetView::animationStep() const
{
    return m_map ? m_map->animationStep() : 0.0;
}

double CWidgetView::ticksPerPoll() const
{
    // 0.0 stands for no map, so a caller that divides by this has to check it first.
    return m_map ? m_map->ticksPerPoll() : 0.0;
}

// ---------------------------------------------------------------------------------------------
// The controller's setters for the window's widgets install this view; they live beside it so that
// the controller's own code knows no widget.

CWidgetView &CVorlaneRemoteControl::widgetView()
{
    // m_view owns the view and m_widgetView points to the same object under its concrete type. The
    // pointer is taken before the move, which leaves the local one empty. Anything that replaces
    // m_view must reset m_widgetView as well, or it dangles.
    if (!m_widgetView) {
        auto view = std::make_unique<CWidgetView>();
        m_widgetView = view.get();
        m_view = std::move(view);
    }
    return *m_widgetView;
}

void CVorlaneRemoteControl::setAzimuthalWiget(CVorlaneAzimuthalWidget *map)
{
    // Also runs for a null map, which detaches the current one.
    widgetView().setMap(map);
    if (!map)
        return;
    // The device may count more antennas than there are objects for; each one missing gives a
    // debug line and the loop goes on.
    for (int i = 0; i < antennaCount(); ++i) {
        if (i < m_antennas.size())
            map->addAntenna(m_antennas.at(i));
        else
            qDebug(
                "CVorlaneRemoteControl::setAzimuthalWiget() - Warning: antenna de indice [%d] nao aparece no azimutal",
                i);
    }
}

CVorlaneAzimuthalWidget *CVorlaneRemoteControl::azimuthalWidget() const
{
    // Asking does not create the view; before the first attachment the answer is null.
    return m_widgetView ? m_widgetView->map() : nullptr;
}

void CVorlaneRemoteControl::setRemoteControlWidget(CVorlaneRemoteControlWidget *panel)
{
    // The first panel stays: a second one, or null, is ignored.
    if (remoteControlWidget() || !panel)
        return;
    widgetView().setPanel(panel);
    // Creates the buttons, so whatever needs them, such as buildPanel() or showUnknown(), has to
    // come later.
    panel->setRemoteControl(this);
    panel->setExclusive(m_answers.exclusivePanel);
    buildPanel(panel);
    // Until the box has answered, its state is not known.
    if (!m_pressGuard.boxAnswers())
        panel->showUnknown();
    // Connected last, so signals the panel emits while it is being set up do not reach the
    // controller as presses.
    connectPanel(panel);
}

// Must run once per panel: connecting again would deliver each press twice.
void CVorlaneRemoteControl::connectPanel(CVorlaneRemoteControlWidget *panel)
{
    connect(panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange, this,
            &CVorlaneRemoteControl::onAtennaButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onAtennaTXButtonChange, this,
            &CVorlaneRemoteControl::onAtennaTXButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onToggleRotorButtonChange, this,
            &CVorlaneRemoteControl::onToggleRotorButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onRadioButtonChange, this,
            &CVorlaneRemoteControl::onRadioButtonChange);
    // The connections belong to the display the panel holds at this moment; they do not move to
    // one that setDigitalDisplay() puts in later.
    if (CRotationDigitalDisplayWidget *display = panel->digitalDisplay()) {
        connect(display, &CRotationDigitalDisplayWidget::onRotationStarted, this,
                &CVorlaneRemoteControl::onRotationStarted);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanging, this,
                &CVorlaneRemoteControl::onRotationTargetChanging);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanged, this,
                &CVorlaneRemoteControl::onRotationTargetChanged);
    }
    // The dial feeds the same three slots as the display, so the controller treats turning either
    // one alike.
    if (CRotationDialWidget *dial = panel->dial()) {
        connect(dial, &CRotationDialWidget::onRotationStarted, this, &CVorlaneRemoteControl::onRotationStarted);
        connect(dial, &CRotationDialWidget::onRotationChanging, this, &CVorlaneRemoteControl::onRotationTargetChanging);
        connect(dial, &CRotationDialWidget::onRotationChanged, this, &CVorlaneRemoteControl::onRotationTargetChanged);
    }
}

CVorlaneRemoteControlWidget *CVorlaneRemoteControl::remoteControlWidget() const
{
    // Null also when only a map is attached; setRemoteControlWidget() relies on this to tell
    // whether a panel is already in place.
    return m_widgetView ? m_widgetView->panel() : nullptr;
}
