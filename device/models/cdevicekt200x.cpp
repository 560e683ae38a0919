/*
 * Runs a controller with one rotor and one antenna: it polls status and heading, turns the rotor
 * to a heading or by hand, and keeps the panel's display, dial and buttons in step. Panel and key
 * input ends in turnTo(), stopRotation() or startManualMovement(), which pass commands to the base
 * class, while monitore() makes one full reading of an open link and then regular passes through
 * updateFromStatus(). The manual direction, the held heading and the last two headings are shared
 * by both paths: a stop aims from those readings, and a held heading is sent by a later pass. A
 * heading of -1 means none or unknown.
 */
#include "device/models/cdevicekt200x.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "widgets/cantennabutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
// How far past the current heading a soft stop aims, in the direction of travel.
constexpr double StopOvershoot = 10.0;

// Drops the fraction, so 359.9 is shown as 359; rounding would give 360, beyond the 359 at which
// stopRotation() ends the scale.
int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

CDeviceKT200X::CDeviceKT200X(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : CVorlaneRemoteControl(config, answers)
{
    // While the base constructor runs, the overrides of this class are not in effect yet, so an
    // antenna made there gets its rotor number here.
    if (!antennas().isEmpty())
        antennas().first()->setRotorIndex(0);
    startMonitoring();
}

CDeviceKT200X::~CDeviceKT200X() = default;

// Null while there are no antennas, so callers test the result before using it.
CVorlaneAntenna *CDeviceKT200X::rotorAntenna() const
{
    return antennas().isEmpty() ? nullptr : antennas().first();
}

bool CDeviceKT200X::close()
{
    // The next link gets its own first reading.
    m_swept = false;
    // A direction left over from the old link would make the next turnTo() stop a manual turn that
    // no longer runs.
    m_manualDirection = 0;
    // A heading still held would otherwise be sent on the next link, in the first pass that finds
    // the rotor at rest.
    m_pendingHeading = -1.0;
    return CVorlaneRemoteControl::close();
}

bool CDeviceKT200X::setCurrentRotor(int)
{
    // One rotor only: it is always the selected one, and there is no "K9" to send.
    return true;
}

void CDeviceKT200X::createAntennas(const CSettingsRecord &)
{
    if (CVorlaneAntenna *antenna = rotorAntenna())
        antenna->setRotorIndex(0);
}

void CDeviceKT200X::applyRotorIds(const CSettingsRecord &)
{
    if (CVorlaneAntenna *antenna = rotorAntenna())
        antenna->setRotorIndex(0);
    // Keep the stored rotor numbers in line with the one rotor there is.
    CSettingsRecord record;
    // All four stored numbers become 0, whatever the record passed in holds; that parameter is not
    // used.
    for (int i = 0; i < 4; ++i)
        record.rotorIds[i] = 0;
    record.save();
}

// ---------------------------------------------------------------------------------------------
// Turning

bool CDeviceKT200X::turnTo(double heading)
{
    // The lambda keeps its own copy of the heading for a deferred call. In that case true means
    // accepted, not sent: nothing below has run yet.
    const CommandTurn turn(this, [this, heading]() { turnTo(heading); });
    if (turn.deferred())
        return true;
    // A manual turn is stopped first and the new heading is only held; updateFromStatus() sends it
    // once the status no longer reports rotation.
    if (m_manualDirection != 0) {
        qDebug("......................................>> CDeviceKT200X::turnTo() - movimento manual parado, alvo "
               "[%3.2f] guardado",
               heading);
        stopRotation();
        // Both are set after stopRotation(), because that may call turnTo() itself with the
        // stopping point, which overwrites the requested heading and clears the pending one.
        m_requestedHeading = heading;
        m_pendingHeading = heading;
        return turn.end(true);
    }
    m_requestedHeading = heading;
    // The newest heading wins: one still held from an earlier manual turn must not go out after
    // this command.
    m_pendingHeading = -1.0;
    if (CVorlaneAntenna *antenna = rotorAntenna())
        antenna->setTarget(heading);
    return turn.end(CVorlaneRemoteControl::turnTo(heading));
}

bool CDeviceKT200X::stopRotation()
{
    const CommandTurn turn(this, [this]() { stopRotation(); });
    if (turn.deferred())
        return true;
    // Kept in a local because the member is cleared next, while the stopping point still depends
    // on the direction.
    int direction = m_manualDirection;
    // Must be 0 before the turnTo() below: that would otherwise see a manual turn and call
    // stopRotation() again, without end.
    m_manualDirection = 0;
    showManualDirection();

    // With two known headings the stop is a short turn onwards, for example from 200 clockwise to
    // 210. Near the end stops the aim is cut: 355 clockwise gives 359 instead of 365, and 4
    // counter-clockwise gives 0 instead of -6. Without a manual direction the last two readings
    // decide; if they are equal, the aim is the current heading itself.
    if (m_previousHeading > -1 && m_currentHeading > -1) {
        if (direction == 0)
            direction = m_currentHeading > m_previousHeading ? 1 : (m_currentHeading < m_previousHeading ? -1 : 0);
        // The rotor has end stops at north: never aim across them.
        const double beyond = std::clamp(m_currentHeading + StopOvershoot * direction, 0.0, 359.0);
        qDebug("......................................>> CDeviceKT200X::stopRotation() - parar em [%3.2f] "
               "(anterior [%3.2f] atual [%3.2f])",
               beyond, m_previousHeading, m_currentHeading);
        // The inner turnTo() runs before end() is called, so it takes place inside the turn this
        // stop already holds.
        return turn.end(turnTo(beyond));
    }

    // Reached when either heading is -1, as between the initial sweep, which resets the previous
    // one, and the next pass that reads a heading.
    qDebug("......................................>> CDeviceKT200X::stopRotation() - angulo desconhecido, STOP");
    const bool stopped = CVorlaneRemoteControl::stopRotation();
    // The gap is waited before end(), since a command gap belongs inside its own turn (see
    // CWaitRules).
    waitAfterCommand(turn, protocol().gapMs.stop);
    // The old target is given up by moving it to the angle the antenna last had.
    if (CVorlaneAntenna *antenna = rotorAntenna())
        antenna->setTarget(antenna->angle());
    return turn.end(stopped);
}

void CDeviceKT200X::startManualMovement(int direction)
{
    // A manual turn replaces a held heading; otherwise the rotor would set off for it after the
    // button is released.
    m_manualDirection = direction;
    m_pendingHeading = -1.0;
    qDebug("......................................>> CDeviceKT200X - movimento manual %s",
           direction > 0 ? "CW" : "CCW");
    if (direction > 0)
        turnCW();
    else
        turnCCW();
    showManualDirection();
}

bool CDeviceKT200X::handleArrowKey(int direction)
{
    // Here 0 means counter-clockwise and any other value clockwise, unlike m_manualDirection with
    // its -1 and +1. Before buildPanel() the buttons are null and applyCCWandCW() does nothing.
    applyCCWandCW(direction == 0 ? m_ccwButton : m_cwButton);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Monitoring

void CDeviceKT200X::monitore()
{
    // The constructor starts the timer before any link exists; such passes only mark it down.
    if (!isOpen()) {
        setLinkOk(false);
        return;
    }
    if (!m_swept) {
        // Set before the sweep, so the sweep is not repeated when its reading fails; later passes
        // go to timerPass() until close() resets the flag.
        m_swept = true;
        initialSweep();
        return;
    }
    timerPass();
}

void CDeviceKT200X::initialSweep()
{
    qDebug("......................................>> CDeviceKT200X::monitore() - leitura inicial");
    // The first reading has to come from the box, not from an angle cached earlier.
    setUseCachedAngle(false);
    const CDeviceStatus status = getStatus();
    setLinkOk(status.valid);
    const double heading = readAngle();
    // One reading gives no direction of travel. With the previous heading unknown, stopRotation()
    // uses the plain stop until a later pass has supplied a second reading.
    m_previousHeading = -1.0;
    m_currentHeading = heading;
    CVorlaneAntenna *antenna = rotorAntenna();
    if (antenna) {
        antenna->setStatus(status);
        if (heading > -1)
            antenna->setAngle(heading);
        antenna->clearTarget();
        antenna->setEnabled(true);
    }
    // Forced, so the widgets take the first heading even if they already show that number.
    if (heading > -1)
        showHeading(truncated(heading), true);
    CVorlaneAzimuthalWidget *map = azimuthalWidget();
    if (map && antenna) {
        map->setCurrentAntenna(antenna);
        map->updateDisplayStates(true, true);
        map->syncDisplays();
        map->repaint();
    }
    afterInitialSweep();
    qDebug("......................................>> CDeviceKT200X::monitore() - angulo inicial [%3.2f] link [%d]",
           heading, isLinkOk() ? 1 : 0);
}

void CDeviceKT200X::timerPass()
{
    setUseCachedAngle(false);
    // Taken before the read, so that a link closed while waiting for the answer can be told from a
    // box that did not answer; only the latter counts as a failed pass.
    const quint64 generation = linkGeneration();
    const CDeviceStatus status = getStatus();
    if (!status.valid && closedUnder(generation))
        return;
    if (!status.valid) {
        qDebug("......................................>> CDeviceKT200X::monitore() - monitoring has fail");
        noteFailedPass();
        return;
    }
    noteValidStatus();
    // Sent while relayBoxId() still gives the old number, so receivers get both the old and the
    // new one.
    if (status.relayBoxId != relayBoxId())
        emit onRelayBoxIdChanged(relayBoxId(), status.relayBoxId);
    updateFromStatus(status);
    // updateFromStatus() switched the cache on for the rest of its pass; from here on reads go to
    // the box again.
    setUseCachedAngle(false);
}

void CDeviceKT200X::updateFromStatus(CDeviceStatus status)
{
    if (!status.valid)
        return;
    // The heading is read on every pass; further reads in this pass come from the cache.
    const quint64 generation = linkGeneration();
    const double heading = readAngle();
    // Nothing is stored from a reading during which the link was closed, so the headings and the
    // panel stay as they were.
    if (closedUnder(generation))
        return;
    setUseCachedAngle(true);
    // The pair moves on by one pass, also when the new heading is -1; stopRotation() then falls
    // back to the plain stop.
    m_previousHeading = m_currentHeading;
    m_currentHeading = heading;
    qDebug("......................................>> CDeviceKT200X::updateFromStatus() - angulo [%3.2f] girando [%d] "
           "manual [%d]",
           heading, status.rotating ? 1 : 0, m_manualDirection);

    CVorlaneAntenna *antenna = rotorAntenna();
    if (antenna) {
        antenna->setStatus(status);
        antenna->setEnabled(true);
        if (heading > -1)
            antenna->setAngle(heading);
        // The end of a turn is the step from an antenna marked as rotating to a status that is
        // not. An antenna already at rest is left alone, so onRotationDone() is not repeated on
        // every idle pass.
        if (status.rotating) {
            antenna->setRotating(true);
        } else if (antenna->isRotating()) {
            antenna->setRotating(false);
            antenna->clearTarget();
            qDebug("......................................>> CDeviceKT200X::updateFromStatus() - rotor parou em "
                   "[%3.2f]",
                   heading);
            emit antenna->onRotationDone();
        }
        antenna->refreshPanel();
    }

    CVorlaneAzimuthalWidget *map = azimuthalWidget();
    if (heading > -1) {
        showHeading(truncated(heading), false);
        if (map && antenna) {
            if (CRotationDigitalDisplayWidget *display = map->displayForAntenna(antenna))
                display->setRotation(truncated(heading), false);
        }
    }
    showManualDirection();
    if (map)
        map->updateDisplayStates(false, true);

    // A heading chosen during a manual turn goes out once the rotor has come to rest.
    if (!status.rotating && m_manualDirection == 0 && m_pendingHeading > -1) {
        // Copied and cleared before the call, so the same heading is not sent again by the next
        // pass.
        const double pending = m_pendingHeading;
        m_pendingHeading = -1.0;
        qDebug("......................................>> CDeviceKT200X::updateFromStatus() - alvo guardado [%3.2f]",
               pending);
        turnTo(pending);
    }
}

// ---------------------------------------------------------------------------------------------
// Panel

void CDeviceKT200X::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    // The panel made one antenna button for the one antenna; this box has no antenna switch.
    for (CAntennaButton *button : panel->antennaButtons())
        button->hide();

    m_display = new CRotationDigitalDisplayWidget(panel);
    m_display->setSelected(true);
    m_dial = new CRotationDialWidget(panel);
    m_ccwButton = new CAntennaButton(panel);
    m_ccwButton->setText(QStringLiteral("CCW"));
    m_ccwButton->setColor(Qt::green);
    m_stopButton = new CAntennaButton(panel);
    m_stopButton->setText(QStringLiteral("STOP"));
    m_stopButton->setColor(Qt::red);
    m_cwButton = new CAntennaButton(panel);
    m_cwButton->setText(QStringLiteral("CW"));
    m_cwButton->setColor(Qt::green);
    // Without a focus policy a click does not move the keyboard focus to these buttons.
    for (CAntennaButton *button : {m_ccwButton, m_stopButton, m_cwButton})
        button->setFocusPolicy(Qt::NoFocus);

    connect(m_display, &CRotationDigitalDisplayWidget::onRotationStarted, this, &CDeviceKT200X::onRotationStarted);
    connect(m_display, &CRotationDigitalDisplayWidget::onRotationChanging, this, &CDeviceKT200X::onRotationChanging);
    connect(m_display, &CRotationDigitalDisplayWidget::onRotationChanged, this, &CDeviceKT200X::onRotationChanged);
    connect(m_dial, &CRotationDialWidget::onRotationStarted, this, &CDeviceKT200X::onDialRotationStarted);
    connect(m_dial, &CRotationDialWidget::onRotationChanging, this, &CDeviceKT200X::onDialRotationChanging);
    connect(m_dial, &CRotationDialWidget::onRotationChanged, this, &CDeviceKT200X::onDialRotationChanged);
    // Both directions share their slots; onCCWAndCWButtonsDown() tells them apart by sender().
    for (CAntennaButton *button : {m_ccwButton, m_cwButton}) {
        connect(button, &CAntennaButton::onMouseDown, this, &CDeviceKT200X::onCCWAndCWButtonsDown);
        connect(button, &CAntennaButton::onMouseUp, this, &CDeviceKT200X::onCCWAndCWButtonsUp);
    }
    connect(m_stopButton, &CAntennaButton::onMouseDown, this, &CDeviceKT200X::onStopButtonPressed);
    connect(m_stopButton, &CAntennaButton::onMouseUp, this, &CDeviceKT200X::onStopButtonUp);

    // One row: heading, dial, then the three buttons centred on the middle line.
    using L = C4SAnchorLayout;
    m_layout.addWidget(m_display, L::anchors(0.0, 0.0, 0.30, 1.0, 10, 10, 0, -10));
    m_layout.addWidget(m_dial, L::anchors(0.31, 0.0, 0.46, 1.0, 0, 8, 0, -8));
    m_layout.addWidget(m_ccwButton, L::anchors(0.48, 0.5, 0.64, 0.5, 0, -17, 0, 17));
    m_layout.addWidget(m_stopButton, L::anchors(0.66, 0.5, 0.82, 0.5, 0, -17, 0, 17));
    m_layout.addWidget(m_cwButton, L::anchors(0.84, 0.5, 1.0, 0.5, 0, -17, -10, 17));
    panel->setMinimumSize(420, 70);
    // First placement at the panel's present size; later sizes come through layoutPanel().
    m_layout.apply(panel->width(), panel->height());
}

void CDeviceKT200X::layoutPanel(int width, int height)
{
    m_layout.apply(width, height);
}

void CDeviceKT200X::showManualDirection()
{
    // The buttons are null until buildPanel() has run, and stops and passes can come before that.
    if (m_ccwButton) {
        const QSignalBlocker blocker(m_ccwButton);
        m_ccwButton->setChecked(m_manualDirection < 0);
    }
    if (m_cwButton) {
        const QSignalBlocker blocker(m_cwButton);
        m_cwButton->setChecked(m_manualDirection > 0);
    }
}

void CDeviceKT200X::showHeading(int heading, bool force)
{
    // Without force, the repaint depends on what setRotation() returns, so a pass need not redraw
    // each time.
    if (m_display && m_display->setRotation(heading, force))
        m_display->repaint();
    if (m_dial && m_dial->setRotation(heading, force))
        m_dial->repaint();
}

void CDeviceKT200X::setInputBusy(bool busy)
{
    // Display and dial get the same flag, whichever of the two the user is turning.
    if (m_display)
        m_display->setBusy(busy);
    if (m_dial)
        m_dial->setBusy(busy);
}

void CDeviceKT200X::applyCCWandCW(CAntennaButton *button)
{
    // Yields 0 for null and for a foreign button, as when the cast of sender() fails; the null
    // tests also keep a null button from matching a member not built yet.
    const int direction = button && button == m_cwButton ? 1 : (button && button == m_ccwButton ? -1 : 0);
    if (direction == 0)
        return;
    if (m_manualDirection == direction) {
        // Key repeat or a second press: the turn simply goes on.
        showManualDirection();
        return;
    }
    if (m_manualDirection != 0) {
        // The other direction while turning: that press is the stop.
        stopRotation();
        return;
    }
    startManualMovement(direction);
}

void CDeviceKT200X::onCCWAndCWButtonsDown()
{
    applyCCWandCW(qobject_cast<CAntennaButton *>(sender()));
}

void CDeviceKT200X::onCCWAndCWButtonsUp()
{
    // If the press itself was the stop, as with CCW during a clockwise turn, the direction is
    // already 0 and only the lights are set again.
    if (m_manualDirection != 0)
        stopRotation();
    showManualDirection();
}

void CDeviceKT200X::onStopButtonPressed()
{
    qDebug("......................................>> CDeviceKT200X::onStopButtonPressed()");
    // STOP also drops a held heading. The plain stop in stopRotation() does not clear it, and the
    // next pass at rest would then set the rotor turning again.
    m_pendingHeading = -1.0;
    stopRotation();
}

void CDeviceKT200X::onStopButtonUp()
{
    if (m_stopButton) {
        // Blocked so that releasing the check mark by code does not emit the button's signals.
        const QSignalBlocker blocker(m_stopButton);
        m_stopButton->setChecked(false);
    }
}

void CDeviceKT200X::onRotationStarted()
{
    setInputBusy(true);
}

void CDeviceKT200X::onRotationChanging(int rotation)
{
    // While the display is being turned the dial just follows; no command is sent until
    // onRotationChanged().
    if (m_dial) {
        m_dial->setRotation(rotation, true);
        m_dial->repaint();
    }
}

void CDeviceKT200X::onRotationChanged(int rotation)
{
    setInputBusy(false);
    if (m_dial) {
        m_dial->setRotation(rotation, true);
        m_dial->repaint();
    }
    // During a manual turn this stops the rotor and holds the heading instead of sending it at
    // once.
    turnTo(rotation);
}

void CDeviceKT200X::onDialRotationStarted()
{
    setInputBusy(true);
}

void CDeviceKT200X::onDialRotationChanging(int rotation)
{
    // The mirror case of onRotationChanging(): here the dial leads and the display follows, again
    // without a command.
    if (m_display) {
        m_display->setRotation(rotation, true);
        m_display->repaint();
    }
}

void CDeviceKT200X::onDialRotationChanged(int rotation)
{
    setInputBusy(false);
    if (m_display) {
        m_display->setRotation(rotation, true);
        m_display->repaint();
    }
    turnTo(rotation);
}

// ---------------------------------------------------------------------------------------------
// Main window

void CDeviceKT200X::attachAntennaPanel(CVorlaneAntennaUI *panel)
{
    // The one antenna is fixed to the one rotor: nothing to edit there.
    if (panel)
        panel->setEnabled(false);
}

void CDeviceKT200X::afterInterfaceMode(int)
{
    // Places the controls again for the size the panel has after the mode change.
    if (CVorlaneRemoteControlWidget *panel = remoteControlWidget())
        layoutPanel(panel->width(), panel->height());
}
