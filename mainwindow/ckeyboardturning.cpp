/*
 * Turns key presses and releases into a start and a stop of the current antenna's rotation.
 * keyPress() starts a turn and keyRelease() only starts a timer, whose timeout asks for the stop.
 * Both requests pass through changeDirection(), which waits until the device is idle before
 * changeDirectionNow() talks to it. m_keyHeld follows the keys at once, while m_rotationRunning
 * changes only when the waiting request is carried out.
 */
#include "mainwindow/ckeyboardturning.h"

#include "antenna/cvorlaneantenna.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QPointer>

#include <functional>

namespace {
bool isTurningKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_F10 || key == Qt::Key_F11;
}

bool isCounterClockwiseKey(int key)
{
    // Only meaningful for a key that passed isTurningKey(): any other would count as clockwise.
    return key == Qt::Key_Left || key == Qt::Key_F10;
}

} // namespace

CKeyboardTurning::CKeyboardTurning(CVorlaneAzimuthalWidget *map, QObject *parent) : QObject(parent), m_map(map)
{
    connect(&m_timer, &QTimer::timeout, this, &CKeyboardTurning::stopAfterRelease);
}

void CKeyboardTurning::keyPress(int key)
{
    // The model is told 0 for counter-clockwise and 1 for clockwise; if it declines the key, the
    // ordinary turning below takes over.
    if (g_device->handlesArrowKeys()) {
        bool handled = false;
        if (key == Qt::Key_Left || key == Qt::Key_F10)
            handled = g_device->handleArrowKey(0);
        else if (key == Qt::Key_Right || key == Qt::Key_F11)
            handled = g_device->handleArrowKey(1);
        if (handled) {
            m_timer.stop();
            return;
        }
    }
    if (!isTurningKey(key))
        return;

    // Auto-repeated presses only keep the stop from coming.
    m_timer.stop();
    // One flag serves all four keys, so pressing Right while Left is held does not reverse the
    // turn.
    if (m_keyHeld)
        return;
    m_keyHeld = true;
    changeDirection(isCounterClockwiseKey(key) ? 1 : 2);
}

void CKeyboardTurning::keyRelease(int key)
{
    if (g_device->handlesArrowKeys())
        return;
    if (isTurningKey(key)) {
        // Some systems send a release before each auto-repeated press; a press within these 233 ms
        // cancels the stop, so the turn runs on without a break.
        m_timer.setInterval(233);
        m_timer.start();
    }
}

void CKeyboardTurning::stopAfterRelease()
{
    // The timer repeats by default and would otherwise ask for a stop every 233 ms.
    m_timer.stop();
    m_keyHeld = false;
    changeDirection(0);
}

void CKeyboardTurning::changeDirection(int direction)
{
    g_device->whenIdle(this, [this, direction]() { changeDirectionNow(direction); });
}

void CKeyboardTurning::changeDirectionNow(int direction)
{
    CVorlaneAzimuthalWidget *map = m_map;
    if (m_rotationRunning) {
        // A turn under way accepts only a stop, not a new direction.
        if (direction != 0)
            return;
        qDebug("................. changeCurrentAntennaDirection() Stop1");
        m_rotationRunning = false;
        if (map->currentAntenna()) {
            const int rotor = g_device->currentRotorFromStatus(nullptr);
            if (rotor >= 0) {
                CVorlaneAntenna *antenna = map->setCurrentAntennaByRotor(rotor);
                if (!antenna)
                    return;
                double h = g_device->readAngle();
                // A value of -1 or below is no heading; the reading is tried once more before
                // giving up on it.
                if (h <= -1)
                    h = g_device->readAngle();
                if (h > -1) {
                    // The target becomes the heading just read, say 123.4, in place of the far one
                    // the turn was started with.
                    antenna->setTarget(h);
                    qDebug("................. target passou a ser [%d]", int(h));
                    g_device->stopRotation();
                } else {
                    qDebug("................. Impossivel parar interpolacao(parada bruta)");
                    antenna->setTarget(h);
                    g_device->stopRotation();
                    // Without a heading there is no place to bring the map's movement to, so it is
                    // halted outright.
                    map->stopAnimation();
                }
            }
        }
        qDebug("................. changeCurrentAntennaDirection() Stop2");
        return;
    }

    if (direction != 1 && direction != 2)
        return;
    m_rotationRunning = true;
    if (!map->currentAntenna())
        return;
    const int rotor = g_device->currentRotorFromStatus(nullptr);
    if (rotor < 0)
        return;
    CVorlaneAntenna *antenna = map->setCurrentAntennaByRotor(rotor);
    if (!antenna)
        return;
    // A held key gives a direction but no heading, so a fixed one stands in, 180 or 179; letting
    // go ends the turn before that.
    int target = 0;
    if (direction == 1) {
        qDebug("................. changeCurrentAntennaDirection() CCW");
        target = 180;
    } else {
        qDebug("................. changeCurrentAntennaDirection() CW");
        target = 179;
    }
    antenna->setTarget(target);
    antenna->clearTarget();
    // The map moves from the antenna's present angle to the same target the device is sent next.
    map->startAnimation(antenna, antenna->angle(), target);
    g_device->turnTo(target);
}
