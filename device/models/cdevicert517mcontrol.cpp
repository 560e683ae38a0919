/*
 * Carries out rotor changes as antenna switches, because the rotor in use depends on the selected
 * antenna. Status updates and the end of the initial sweep write headings into one display per
 * rotor, kept in a list indexed by rotor. In the other direction, turning a display moves the
 * target of that rotor's antenna, and the final signal starts the turn. Until buildPanel() has run
 * the list is empty, and the loops and range checks pass over it.
 */
#include "device/models/cdevicert517mcontrol.h"

#include <QLabel>

#include <cmath>

#include "antenna/cvorlaneantenna.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
constexpr int DisplayWidth = 54;
constexpr int DisplayHeight = 30;

// Cuts toward zero, so 359.7 shows as 359, where rounding would give 360.
int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

CDeviceRT517MControl::CDeviceRT517MControl(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : CDeviceSW408KControl(config, answers)
{}

CDeviceRT517MControl::~CDeviceRT517MControl() = default;

bool CDeviceRT517MControl::toggleRotor()
{
    const CommandTurn turn(this, [this]() { toggleRotor(); });
    // A deferred turn counts as accepted: true here says the toggle is waiting, not that the rotor
    // has changed.
    if (turn.deferred())
        return true;
    // Read only once the turn is held, so the choice rests on the status at that time. Anything
    // but rotor 0 leads to rotor 0, an unknown rotor of -1 included.
    const int rotor = currentRotorFromStatus(nullptr);
    const int other = rotor == 0 ? 1 : 0;
    CVorlaneAntenna *antenna = antennaByRotor(other);
    if (!antenna)
        return turn.end(false);
    return turn.end(toggleAntenna(antennas().indexOf(antenna)));
}

int CDeviceRT517MControl::selectedAntenna(const CDeviceStatus &status) const
{
    if (!status.valid)
        return -1;
    // At most eight flags are read, whatever the model's antenna count; the lowest lit index wins
    // when several are lit.
    for (int i = 0; i < antennaCount() && i < 8; ++i) {
        if (status.antennaSelected[i])
            return i;
    }
    return -1;
}

// The initial sweep reads both rotors, and on this box reaching the other rotor means switching
// antennas. Starting the program must not change the operator's antenna: it is put back after.
void CDeviceRT517MControl::monitore()
{
    if (isMonitoringTimerActive()) {
        CDeviceSW408KControl::monitore();
        return;
    }
    const int operatorAntenna = selectedAntenna(getStatus());
    CDeviceSW408KControl::monitore();
    if (operatorAntenna < 0)
        return;
    // Asked afresh, since the sweep may have left another antenna on. A failed reading gives -1,
    // which also differs, so the operator's antenna is then selected again.
    if (selectedAntenna(getStatus()) != operatorAntenna) {
        qDebug("CDeviceRT517MControl::monitore() - antena %d de volta", operatorAntenna + 1);
        toggleAntenna(operatorAntenna);
    }
}

// The box has no rotor key: the rotor is reached by switching to its first antenna.
bool CDeviceRT517MControl::setCurrentRotor(int rotor)
{
    if (rotor < 0 || rotor >= rotorCount())
        return false;
    CVorlaneAntenna *antenna = antennaByRotor(rotor);
    if (!antenna)
        return false;
    const CommandTurn turn(this, [this, rotor]() { setCurrentRotor(rotor); });
    if (turn.deferred())
        return true;
    return turn.end(selectRotorWith(turn, rotor, antennaKey(antennas().indexOf(antenna))));
}

void CDeviceRT517MControl::finishRotation(CVorlaneAntenna *antenna, double heading)
{
    antenna->setTarget(heading);
}

void CDeviceRT517MControl::updateFromStatus(CDeviceStatus status)
{
    CVorlaneRemoteControl::updateFromStatus(status);
    // The negated comparison also turns away a NaN angle, which would slip past a plain test for
    // -1 or less.
    if (!status.valid || !(lastAngle() > -1))
        return;
    const int rotor = currentRotorFromStatus(&status);
    if (rotor < 0 || rotor >= m_rotorDisplays.size())
        return;
    CRotationDigitalDisplayWidget *display = m_rotorDisplays.at(rotor);
    if (display->setRotation(truncated(lastAngle()), false))
        display->repaint();
}

void CDeviceRT517MControl::afterInitialSweep()
{
    for (int rotor = 0; rotor < m_rotorDisplays.size(); ++rotor) {
        CRotationDigitalDisplayWidget *display = m_rotorDisplays.at(rotor);
        CVorlaneAntenna *antenna = antennaByRotor(rotor);
        // A rotor without an antenna has nothing to turn, so its display is disabled. With an
        // antenna but no angle above -1, the display stays enabled and keeps the value it had.
        display->setEnabled(antenna != nullptr);
        if (antenna && antenna->angle() > -1)
            display->setRotation(truncated(antenna->angle()), true);
        display->repaint();
    }
}

void CDeviceRT517MControl::beforeInterfaceMode(int mode)
{
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    if (!panel)
        return;
    panel->setMinimumSize(647, mode == 1 ? 112 : 100);
    // The frame and the window must leave room for the taller panel.
    if (QWidget *parent = panel->parentWidget())
        parent->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (QWidget *window = panel->window(); window && window != panel)
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void CDeviceRT517MControl::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    CDeviceSW408KControl::buildPanel(panel);
    for (int rotor = 0; rotor < rotorCount(); ++rotor) {
        // The panel is the Qt parent and deletes the displays; the list only borrows them.
        // Appending in rotor order makes the list index the number rotorOfDisplay() returns.
        auto *display = new CRotationDigitalDisplayWidget(panel);
        display->setToolTip(QStringLiteral("Rotor %1").arg(rotor + 1));
        connect(display, &CRotationDigitalDisplayWidget::onRotationStarted, this,
                &CDeviceRT517MControl::onRotationStarted);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanging, this,
                &CDeviceRT517MControl::onRotationChanging);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanged, this,
                &CDeviceRT517MControl::onRotationChanged);
        m_rotorDisplays.append(display);
    }
}

void CDeviceRT517MControl::layoutPanel(int width, int height)
{
    CDeviceSW408KControl::layoutPanel(width, height);
    // Side by side, left of the model labels.
    for (int rotor = 0; rotor < m_rotorDisplays.size(); ++rotor) {
        // Each display takes 60 pixels, its width and a gap of 6, counted back from the labels. On
        // a panel 647 wide with two rotors, x is 427 and 487; the second ends at 541, 6 short of
        // the labels at 547.
        const int x = width - 100 - (m_rotorDisplays.size() - rotor) * (DisplayWidth + 6);
        m_rotorDisplays.at(rotor)->setGeometry(x, 6, DisplayWidth, DisplayHeight);
    }
}

int CDeviceRT517MControl::rotorOfDisplay(QObject *display) const
{
    for (int rotor = 0; rotor < m_rotorDisplays.size(); ++rotor) {
        if (m_rotorDisplays.at(rotor) == display)
            return rotor;
    }
    return -1;
}

void CDeviceRT517MControl::onRotationStarted()
{
    const int rotor = rotorOfDisplay(sender());
    if (rotor >= 0)
        qDebug("CDeviceRT517MControl::onRotationStarted() - rotor %d", rotor);
}

void CDeviceRT517MControl::onRotationChanging(int rotation)
{
    // Show the choice on the map while the wheel turns.
    const int rotor = rotorOfDisplay(sender());
    CVorlaneAntenna *antenna = rotor >= 0 ? antennaByRotor(rotor) : nullptr;
    if (antenna) {
        // Only the target moves while the wheel turns; the antenna is not turned until
        // onRotationChanged().
        antenna->setTarget(rotation);
        if (antenna->mapWidget())
            antenna->mapWidget()->update();
    }
}

void CDeviceRT517MControl::onRotationChanged(int rotation)
{
    const int rotor = rotorOfDisplay(sender());
    CVorlaneAntenna *antenna = rotor >= 0 ? antennaByRotor(rotor) : nullptr;
    if (!antenna)
        return;
    qDebug("CDeviceRT517MControl::onRotationChanged() - rotor %d para %d", rotor, rotation);
    // The target comes first, since the turn runs to the target the antenna holds.
    antenna->setTarget(rotation);
    turnAntennaFromCurrentToTarget(antenna);
}
