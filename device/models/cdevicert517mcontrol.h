#pragma once

#include <QList>

#include "device/models/cdevicesw408kcontrol.h"

class CRotationDigitalDisplayWidget;

// A switch whose antennas hang on two rotors. The box has no rotor toggle of its
// own: switching to an antenna of the other rotor changes the rotor.
class CDeviceRT517MControl : public CDeviceSW408KControl
{
    Q_OBJECT

public:
    explicit CDeviceRT517MControl(
        const CSettingsRecord &config,
        const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CDeviceRT517MControl() override;

    bool setCurrentRotor(int rotor) override;
    bool toggleRotor() override;
    void monitore() override;
    void finishRotation(CVorlaneAntenna *antenna, double heading) override;
    void updateFromStatus(CDeviceStatus status) override;
    void afterInitialSweep() override;
    void beforeInterfaceMode(int mode) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
    void layoutPanel(int width, int height) override;

    // One heading display per rotor, index = rotor.
    QList<CRotationDigitalDisplayWidget *> rotorDisplays() const { return m_rotorDisplays; }

private slots:
    void onRotationStarted();
    void onRotationChanging(int rotation);
    void onRotationChanged(int rotation);

private:
    int rotorOfDisplay(QObject *display) const;
    // Index of the first antenna the status shows switched on; -1 for none or an invalid status.
    int selectedAntenna(const CDeviceStatus &status) const;

    QList<CRotationDigitalDisplayWidget *> m_rotorDisplays;
};
