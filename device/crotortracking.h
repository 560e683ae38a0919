#pragma once

#include <QtGlobal>

class CDeviceStatus;
class CVorlaneAntenna;
class CVorlaneRemoteControl;

// The antennas on rotors as the controller's passes see them: the initial sweep that reads both
// rotors' headings, a timer pass's following of the selected rotor (the arrow's animation between
// two polls, a jump in the reading, the end of a movement), and the operator's turning of a heading
// display or dial. It asks the box through the controller's virtuals, so a model's own queries and
// commands are the ones used, and shows what it finds through the controller's view.
class CRotorTracking
{
public:
    explicit CRotorTracking(CVorlaneRemoteControl &controller) : m_controller(controller) {}

    // The initial sweep: both rotors' headings read once, the current antenna set.
    void sweep();
    // A timer pass's look at every antenna after a valid status. False when the pass ends here
    // (the reading of a turning rotor jumped).
    bool follow(const CDeviceStatus &status);
    // The panel's rotor button: rotor `index` selected, unless it already is or the box selects
    // none (then the toggle is undone).
    void selectRotor(int index);
    // The operator turning a heading display or the dial to `value`, and letting it go there.
    void targetChanging(int value);
    void targetChanged(int value);

private:
    // Every antenna of `rotor`: its heading read, made ready.
    void sweepRotor(int rotor);
    void sweepAntenna(CVorlaneAntenna *antenna);
    // The sweep after the rotor toggle: the other rotor's antennas, then back to the first.
    void sweepOtherRotor();
    // One antenna whose rotor is selected. False when the pass ends here (the reading jumped).
    bool followRotor(CVorlaneAntenna *antenna, const CDeviceStatus &status);
    // The arrow's animation of a turn to `heading`; false when the reading jumped.
    bool animate(CVorlaneAntenna *antenna, double heading);

    CVorlaneRemoteControl &m_controller;
};
