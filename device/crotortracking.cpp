/*
 * Carries rotor headings from the box to the antennas and the view. The sweep visits both rotors
 * by toggling between them and ends back on the first, while the timer pass follows the antennas
 * of the selected rotor and animates the map's arrow. The operator's calls select a rotor or give
 * the current antenna a new target to turn to. Nothing is stored here but the controller
 * reference: angles, targets and the rotating flag live in the antennas, the animation step in the
 * view.
 */
#include "device/crotortracking.h"

#include <QList>

#include <cmath>

#include "antenna/cvorlaneantenna.h"
#include "device/ccontrollerview.h"
#include "device/protocol/cdevicestatus.h"
#include "device/cvorlaneremotecontrol.h"

namespace {
const char *const Hyphens = "---------------------------------------------------------------------------------";
const char *const Dots = "..................................";

// The map's arrow is animated in ticks of this length between two polls.
constexpr double AnimationTickMs = 88.0;
// Degrees per tick above which a turning rotor's reading counts as a jump.
constexpr double JumpStep = 2.0;

// Cuts toward zero instead of rounding, so 359.9 shows as 359.
int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

void CRotorTracking::sweep()
{
    CVorlaneRemoteControl &controller = m_controller;
    // Taken before the first wait, because serving events can close the port and closedUnder()
    // compares against this value.
    const quint64 generation = controller.linkGeneration();
    controller.getStatus();
    controller.serveEvents(100);
    // Closed meanwhile (the program ends): the rest would only log the closed port.
    if (controller.closedUnder(generation))
        return;
    const int rotor = controller.currentRotorFromStatus(nullptr);
    if (rotor >= 0)
        sweepRotor(rotor);
    qDebug("%s", Hyphens);
    if (controller.closedUnder(generation))
        return;

    // The base toggleRotor() returns true once the command is sent or deferred, not when the box
    // has switched, so sweepOtherRotor() asks for the rotor again.
    if (!controller.toggleRotor()) {
        qDebug("erro ao tentar trocar de rotor");
    } else {
        sweepOtherRotor();
        controller.view().syncHeadings();
    }

    // The rotor from before the toggles, so the view ends on the antenna that was selected at the
    // start.
    if (rotor >= 0) {
        if (CVorlaneAntenna *antenna = controller.antennaByRotor(rotor))
            controller.view().setCurrentAntenna(antenna);
    }
    controller.afterInitialSweep();
    qDebug("%s", Hyphens);
}

void CRotorTracking::sweepRotor(int rotor)
{
    for (CVorlaneAntenna *antenna : m_controller.antennasOfRotor(rotor))
        sweepAntenna(antenna);
}

void CRotorTracking::sweepAntenna(CVorlaneAntenna *antenna)
{
    const double heading = m_controller.readAngle();
    antenna->setAngle(heading);
    antenna->clearTarget();
    antenna->setEnabled(true);
    m_controller.serveEvents(500);
}

void CRotorTracking::sweepOtherRotor()
{
    const int other = m_controller.currentRotorFromStatus(nullptr);
    if (other < 0) {
        qDebug("CVorlaneRemoteControl::monitore() - Nao deu certo a troca de rotor");
        return;
    }
    sweepRotor(other);
    m_controller.toggleRotor();
    const int back = m_controller.currentRotorFromStatus(nullptr);
    if (back < 0)
        return;
    // Only the first antenna with this rotor index is read again; sweepRotor() has covered the
    // others.
    if (CVorlaneAntenna *antenna = m_controller.antennaByRotor(back)) {
        const double heading = m_controller.readAngle();
        antenna->setAngle(heading);
        qDebug("x3");
        antenna->clearTarget();
        antenna->setEnabled(true);
    }
}

bool CRotorTracking::follow(const CDeviceStatus &status)
{
    // Each antenna gets the status before one is followed, as a jump ends the loop below early and
    // would leave later antennas with the old status.
    const QList<CVorlaneAntenna *> antennaList = m_controller.antennas();
    for (CVorlaneAntenna *antenna : antennaList)
        antenna->setStatus(status);

    for (CVorlaneAntenna *antenna : antennaList) {
        if (antenna->isRotorSelected()) {
            if (!followRotor(antenna, status))
                return false;
        } else if (antenna->hasRotor()) {
            m_controller.view().showAntennaHeading(antenna, truncated(antenna->angle()));
        }
    }
    return true;
}

bool CRotorTracking::followRotor(CVorlaneAntenna *antenna, const CDeviceStatus &status)
{
    antenna->setEnabled(true);
    const double heading = m_controller.readAngle();
    // A failed read gives -1; the antenna is skipped, but true lets the pass go on to the others.
    // The negated test also catches NaN.
    if (!(heading > -1))
        return true;
    if (!status.rotating) {
        if (!(heading == antenna->angle()))
            m_controller.finishRotation(antenna, heading);
    } else {
        // Must come before setAngle(), since the animation starts from the angle of the previous
        // pass. After a jump that angle is already extrapolated and the reading must not overwrite
        // it.
        if (!animate(antenna, heading))
            return false;
        antenna->setAngle(heading);
        antenna->setRotating(true);
    }
    // The flag is left from an earlier pass, so the signal comes once per movement: for rotating,
    // rotating, stopped, stopped it is emitted in the third pass only.
    if (!status.rotating && antenna->isRotating()) {
        antenna->setRotating(false);
        antenna->clearTarget();
        antenna->setAngle(heading);
        emit antenna->onRotationDone();
    }
    return true;
}

bool CRotorTracking::animate(CVorlaneAntenna *antenna, double heading)
{
    CControllerView &view = m_controller.view();
    if (!view.hasMap())
        return true;
    // The poll interval in ticks: 880 ms gives 10.
    view.startAnimationTimer(m_controller.monitoringInterval() / AnimationTickMs);
    // First pass of a movement: there is no earlier step to compare with, so the arrow is just
    // placed at the heading.
    if (!antenna->isRotating()) {
        view.startAnimation(antenna, heading, heading);
        return true;
    }
    // The step of the previous pass, read before the new animation replaces it.
    const double previousStep = view.animationStep();
    view.startAnimation(antenna, antenna->angle(), heading);
    const double step = view.animationStep();
    if (std::fabs(step) <= JumpStep)
        return true;
    // The reading jumped: carry on at the previous speed instead.
    m_controller.setUseCachedAngle(false);
    qDebug("%s", Dots);
    qDebug("................. Jump %3.2f interval %3.2f", step, view.ticksPerPoll());
    qDebug("%s", Dots);
    // From angle 100 with 10 ticks per poll and a previous step of 0.5, the arrow heads for 105.
    // Stored as the angle, this is also where the next pass starts from.
    const double extrapolated = antenna->angle() + view.ticksPerPoll() * previousStep;
    view.startAnimation(antenna, antenna->angle(), extrapolated);
    antenna->setAngle(extrapolated);
    antenna->setRotating(true);
    // False makes the timer pass return before it turns the cached angle off, which is why that is
    // done above.
    return false;
}

void CRotorTracking::selectRotor(int index)
{
    CVorlaneRemoteControl &controller = m_controller;
    const CDeviceStatus status = controller.getStatus();
    qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - 1");
    if (status.valid) {
        // The range check guards the array; an index other than 0 or 1 counts as not active and
        // goes on to the toggle.
        if (index >= 0 && index < 2 && status.rotorSelected[index]) {
            qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - Este rotor [%d] ja esta ativo", index);
        } else {
            controller.toggleRotor();
            const int rotor = controller.currentRotorFromStatus(nullptr);
            const QList<CVorlaneAntenna *> antennas = controller.antennas();
            if (rotor < 0) {
                controller.toggleRotor();
                qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - Nao foi possivel selecionar rotor");
            } else if (rotor < antennas.size()) {
                // Deliberately the antenna at list position r, not the one looked up by rotor.
                controller.view().setCurrentAntenna(antennas.at(rotor));
            }
        }
    }
    qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - FIM");
}

// Only a preview: the target and the display change, but no command goes to the box.
void CRotorTracking::targetChanging(int value)
{
    CControllerView &view = m_controller.view();
    if (CVorlaneAntenna *antenna = view.currentAntenna()) {
        antenna->setTarget(value);
        view.repaintAntenna(antenna);
    }
    view.showRotation(value, true);
}

void CRotorTracking::targetChanged(int value)
{
    CVorlaneRemoteControl &controller = m_controller;
    CControllerView &view = controller.view();
    if (!view.hasMap())
        return;
    view.setRotationBusy(false);
    view.showRotation(value, true);
    if (CVorlaneAntenna *antenna = view.currentAntenna()) {
        antenna->setTarget(value);
        // Selecting the rotor reads the status: never inside the wait of a running query.
        controller.whenIdle([&controller, antenna]() {
            // The target is read when this runs, so if 90 and then 120 are set while a query is
            // running, both calls turn to 120.
            controller.turnAntennaFromCurrentToTarget(antenna);
            controller.view().repaintMap();
        });
    }
}
