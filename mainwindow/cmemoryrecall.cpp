/*
 * Turns a press on a preset or "+180" into a rotor turn and remembers which button it belongs to.
 * A press runs through apply, which notes the button as running, or as queued when one is running
 * already, and hands the turn to the device's whenIdle. handOver later closes the running recall
 * and promotes the queued one. The highlight is kept apart from that bookkeeping: it sits on the
 * newest press, even while an older turn is still running.
 */
#include "mainwindow/cmemoryrecall.h"

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "widgets/cmemorybutton.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QPointer>

#include <functional>

// The order of the list matters: storeValue uses a button's index as its preset number, and
// plus180Now takes the last entry as its own button.
CMemoryRecall::CMemoryRecall(const QVector<CMemoryButton *> &buttons, CVorlaneAzimuthalWidget *map, QObject *parent)
    : QObject(parent), m_buttons(buttons), m_map(map)
{}

void CMemoryRecall::releaseOtherHighlights(CMemoryButton *keep)
{
    for (CMemoryButton *button : qAsConst(m_buttons)) {
        if (button != keep && button->isPending())
            button->setPending(false);
    }
}

void CMemoryRecall::apply(CMemoryButton *button, bool useValue, double value)
{
    qDebug("Appl1");
    if (!button)
        return;
    bool ok = false;
    // With rotors but no antennas there is no target to set, so the device is told to turn
    // directly, without queue or highlight.
    if (g_device->antennaCount() == 0 && g_device->rotorCount() > 0) {
        qDebug("Appl2");
        const int n = button->text().toInt(&ok, 10);
        if (ok) {
            qDebug("Appl3");
            m_recallButton = button;
            g_device->turnTo(n);
        }
        qDebug("Appl4");
        return;
    }

    qDebug("Appl5");
    int n = button->text().toInt(&ok, 10);
    if (useValue) {
        // The cast drops the fraction: a computed heading of 20.7 becomes 20.
        n = int(value);
        qDebug("Appl6");
    } else {
        qDebug("Appl6");
        if (!ok)
            return;
    }

    // There is one waiting place, so a third press replaces the queued button.
    if (!m_recallButton)
        m_recallButton = button;
    else
        m_queuedRecallButton = button;

    qDebug("Appl7");
    CVorlaneAntenna *antenna = m_map->currentAntenna();
    qDebug("Appl7.1 [%p]", static_cast<void *>(antenna));
    if (!antenna)
        return;
    qDebug("Apl7.2 ====> %3.2f %d contain %d", antenna->angle(), n, antenna->hasRotor() ? 1 : 0);
    if (antenna->angle() == n || !antenna->hasRotor())
        return;

    qDebug("Appl8");
    antenna->setTarget(n);
    // The antenna is captured now, so changing the tab before the device is idle does not send the
    // turn to another antenna.
    g_device->whenIdle(this, [this, antenna]() {
        g_device->turnAntennaFromCurrentToTarget(antenna);
        m_map->update();
    });

    qDebug("Appl9");
    button->setPending(true);

    qDebug("App10");
    releaseOtherHighlights(button);

    qDebug("Appl11");
}

void CMemoryRecall::plus180()
{
    // Only a model without antennas reads the heading from the box here; the split of the switch
    // model is armed at once.
    if (g_device->antennaCount() == 0 && g_device->rotorCount() > 0)
        g_device->whenIdle(this, [this]() { plus180Now(); });
    else
        plus180Now();
}

void CMemoryRecall::plus180Now()
{
    double x = 0.0;
    if (g_device->antennaCount() == 0 && g_device->rotorCount() > 0) {
        x = g_device->readAngle() + 180;
    } else {
        if (g_device->rotorCount() == 0 && g_device->hasSplitLed()) {
            g_device->activateSplit();
            return;
        }
        CVorlaneAntenna *antenna = m_map->currentAntenna();
        if (!antenna)
            return;
        x = antenna->angle() + 180;
    }
    // One step back into 0 to 359 is enough for a heading within the circle: 270 + 180 = 450
    // becomes 90.
    if (x >= 360)
        x -= 360;
    else if (x < 0)
        x += 360;
    apply(m_buttons.last(), true, x);
}

void CMemoryRecall::storeValue(CMemoryButton *button, int value)
{
    const int k = button ? m_buttons.indexOf(button) : -1;
    // Indexes 0 to 9 are the stored presets; an unknown button gives -1 and "+180" has index 10,
    // so neither is written.
    if (k < 0 || k >= 10)
        return;
    CSettingsRecord record;
    record.memories[k] = QString::number(value);
    record.save();
}

// Sends no turn itself, as apply has already passed the queued one to whenIdle. With button 1
// running and button 3 queued, 3 becomes the running one and the queue is empty.
void CMemoryRecall::handOver()
{
    if (!m_recallButton)
        return;
    m_recallButton->setPending(false);
    if (m_queuedRecallButton) {
        m_recallButton = m_queuedRecallButton;
        m_queuedRecallButton = nullptr;
        releaseOtherHighlights(m_recallButton);
        m_recallButton->setPending(true);
    } else {
        m_recallButton = nullptr;
    }
}
