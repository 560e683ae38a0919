/*
 * Keeps the box's rotor and the map's antenna in step, in both directions: a chosen tab may switch
 * the box, and a toggle picks an antenna on the other rotor. Both wait for whenIdle before reading
 * the current rotor.
 */
#include "mainwindow/crotorselection.h"

#include "antenna/cvorlaneantenna.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QPointer>

#include <functional>

CRotorSelection::CRotorSelection(CVorlaneAzimuthalWidget *map, QObject *parent) : QObject(parent), m_map(map) {}

void CRotorSelection::selectForTab(int index)
{
    if (index < 0 || index >= g_device->antennaCount())
        return;
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    if (index >= antennas.size())
        return;
    CVorlaneAntenna *antenna = antennas.at(index);
    if (!antenna->hasRotor())
        return;
    g_device->whenIdle(this, [antenna]() {
        const int rotor = g_device->currentRotorFromStatus(nullptr);
        // toggleRotor flips instead of selecting, so it is sent only when a known rotor differs
        // from the tab's.
        if (rotor >= 0 && rotor != antenna->rotorIndex())
            g_device->toggleRotor();
    });
}

void CRotorSelection::toggle()
{
    g_device->whenIdle(this, [this]() { toggleNow(); });
}

void CRotorSelection::toggleNow()
{
    const int rotor = g_device->currentRotorFromStatus(nullptr);
    if (rotor == -1)
        return;
    // With rotor 0 current, the map is given the antennas whose rotorIndex is 1.
    for (CVorlaneAntenna *antenna : g_device->antennas()) {
        if (antenna->hasRotor() && antenna->rotorIndex() != rotor)
            m_map->setCurrentRotorByAntenna(antenna);
    }
}
