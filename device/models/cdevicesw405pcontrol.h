#pragma once

#include "device/models/cdevicesw408kcontrol.h"

// The switch without radios whose status reply carries a single byte: bits 0-5 the antennas
// (kept in the record's spare flags), bit 6 a spare flag, bit 7 send.
class CDeviceSW405PControl : public CDeviceSW408KControl
{
    Q_OBJECT

public:
    explicit CDeviceSW405PControl(
        const CSettingsRecord &config,
        const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CDeviceSW405PControl() override;

    CDeviceStatus getStatus() override;
    void monitore() override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
};
