#pragma once

#include "device/cvorlaneremotecontrol.h"

// Antennas with TX flags on the generic box protocol, no rotors. Several antennas may be on at
// once: its entry declares the panel not exclusive, and a switch is settled by two status reads.
class CDeviceTridexMS : public CVorlaneRemoteControl
{
    Q_OBJECT

public:
    explicit CDeviceTridexMS(const CSettingsRecord &config,
                             const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CDeviceTridexMS() override;

    bool toggleAntenna(int index) override;
    bool toggleTxAntenna(int index) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
    void layoutPanel(int width, int height) override;

private:
    // The box settles its relays only after two reads of its status, its row's settle gap apart
    // and the switch's gap after it.
    void settleAfter(const CommandTurn &turn, int gapMs);
    void settle();
};
