#pragma once

#include "device/cvorlaneremotecontrol.h"
#include "widgets/c4sanchorlayout.h"

class CAntennaButton;
class CRotationDialWidget;
class CRotationDigitalDisplayWidget;

// A single-rotor controller with its own control panel: heading display, dial, CCW, STOP and
// CW. Its one antenna always sits on rotor 0.
//
// The direction buttons turn the rotor while held. An arrow key acts like a press of one of
// them: it starts the turn, repeats keep it going, and the other arrow (or STOP) ends it.
class CDeviceKT200X : public CVorlaneRemoteControl
{
    Q_OBJECT

public:
    explicit CDeviceKT200X(const CSettingsRecord &config,
                           const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CDeviceKT200X() override;

    bool close() override;

    bool setCurrentRotor(int rotor) override;
    bool turnTo(double heading) override;
    bool stopRotation() override;
    void createAntennas(const CSettingsRecord &config) override;
    void applyRotorIds(const CSettingsRecord &config) override;
    void monitore() override;
    void updateFromStatus(CDeviceStatus status) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;
    void layoutPanel(int width, int height) override;
    bool handleArrowKey(int direction) override;
    void attachAntennaPanel(CVorlaneAntennaUI *panel) override;
    void afterInterfaceMode(int mode) override;

    // -1 counter-clockwise, 0 none, +1 clockwise.
    int manualDirection() const { return m_manualDirection; }
    // The heading of the last turnTo; -1 before the first.
    double requestedHeading() const { return m_requestedHeading; }
    // A heading asked for while a manual turn ran; sent once the rotor has stopped. -1 for none.
    double pendingHeading() const { return m_pendingHeading; }
    double previousHeading() const { return m_previousHeading; }
    double currentHeading() const { return m_currentHeading; }

    CRotationDigitalDisplayWidget *headingDisplay() const { return m_display; }
    CRotationDialWidget *headingDial() const { return m_dial; }
    CAntennaButton *ccwButton() const { return m_ccwButton; }
    CAntennaButton *cwButton() const { return m_cwButton; }
    CAntennaButton *stopButton() const { return m_stopButton; }
    const C4SAnchorLayout &panelLayout() const { return m_layout; }

private slots:
    void onRotationStarted();
    void onRotationChanging(int rotation);
    void onRotationChanged(int rotation);
    void applyCCWandCW(CAntennaButton *button);
    void onCCWAndCWButtonsDown();
    void onCCWAndCWButtonsUp();
    void onDialRotationStarted();
    void onDialRotationChanging(int rotation);
    void onDialRotationChanged(int rotation);
    void onStopButtonPressed();
    void onStopButtonUp();

private:
    CVorlaneAntenna *rotorAntenna() const;
    void initialSweep();
    void timerPass();
    void startManualMovement(int direction);
    // Lights the direction buttons after the movement state, without echoing clicks.
    void showManualDirection();
    void showHeading(int heading, bool force);
    void setInputBusy(bool busy);

    bool m_swept = false;
    int m_manualDirection = 0;
    double m_requestedHeading = -1.0;
    double m_pendingHeading = -1.0;
    double m_previousHeading = -1.0;
    double m_currentHeading = -1.0;
    CRotationDigitalDisplayWidget *m_display = nullptr;
    CRotationDialWidget *m_dial = nullptr;
    CAntennaButton *m_ccwButton = nullptr;
    CAntennaButton *m_cwButton = nullptr;
    CAntennaButton *m_stopButton = nullptr;
    C4SAnchorLayout m_layout;
};
