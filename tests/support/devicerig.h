#pragma once

#include "antenna/cvorlaneantenna.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QList>
#include <QtGlobal>

// Deletes what a device test built around a simulated box: the controller, the antennas it made
// (a controller never deletes them: in the program they live for the whole run), the switch panel
// and the simulator. Every pointer is cleared; null ones are skipped.
template <typename Controller>
void destroyDeviceRig(Controller *&controller, CVorlaneRemoteControlWidget *&panel, BoxSimProcess *&sim)
{
    if (controller) {
        const QList<CVorlaneAntenna *> antennas = controller->antennas();
        delete controller;
        qDeleteAll(antennas);
    }
    delete panel;
    delete sim;
    controller = nullptr;
    panel = nullptr;
    sim = nullptr;
}
