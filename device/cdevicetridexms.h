#pragma once

#include "device/cvorlaneremotecontrol.h"

// Four antennas with TX flags on the generic box protocol, no rotors. Several antennas may be
// on at once, so the panel is not exclusive.
class CDeviceTridexMS : public CVorlaneRemoteControl
{
    Q_OBJECT

public:
    explicit CDeviceTridexMS(const CSettingsRecord &config);
    ~CDeviceTridexMS() override;

    QString modelId() const override;
    QString modelTitle() const override;
    QString modelName() const override;
    QString relayBoxModel() const override;
    bool hasRelayBoxId() const override;
    int antennaCount() const override;
    int rotorCount() const override;
    int radioCount() const override;
    int txLedCount() const override;
    bool allowsInterfaceModes() const override;
    bool hasSendLed() const override;
    bool hasSplitLed() const override;
    bool laysOutPanel() const override;
    bool hasLogo() const override;
    bool hasModelLabels() const override;
    bool showsLabelTitle() const override;

    bool toggleAntenna(int index) override;
    bool toggleTxAntenna(int index) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
    void layoutPanel(int width, int height) override;

private:
    // The box settles its relays only after two reads of its status.
    void settle();
};
