#pragma once

#include "device/cdevicesw408kcontrol.h"

// The six-antenna switch without radios whose status reply carries a single byte: bits 0-5 the
// antennas (kept in the record's spare flags), bit 6 a spare flag, bit 7 send.
class CDeviceSW405PControl : public CDeviceSW408KControl
{
    Q_OBJECT

public:
    explicit CDeviceSW405PControl(const CSettingsRecord &config);
    ~CDeviceSW405PControl() override;

    QString modelId() const override;
    QString modelTitle() const override;
    QString modelName() const override;
    QString relayBoxModel() const override;
    int antennaCount() const override;
    int rotorCount() const override;
    int radioCount() const override;
    int txLedCount() const override;

    CDeviceStatus getStatus() override;
    void monitore() override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
};
