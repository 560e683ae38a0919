#pragma once

#include <QtGlobal>

// The box status as decoded from one status reply: a plain value, copied freely
// (also into every antenna).
struct CDeviceStatus
{
    bool valid = false;
    bool antennaSelected[8] = {};
    bool txAntenna[8] = {};
    bool radioSelected[8] = {};
    bool transmitting = false;
    bool rotorSelected[2] = {};
    bool rotating = false;
    bool send = false;
    bool split = false;
    qint32 relayBoxId = -1;
    bool spare[8] = {};
    bool spareFlag = false;
    double angle = 0.0;
    // The two status bytes as the box sent them, so that others can be answered in its own words.
    quint8 statusBytes[2] = {};
};
