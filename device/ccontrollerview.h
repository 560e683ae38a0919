#pragma once

#include <QList>
#include <QString>

#include "device/protocol/cdevicestatus.h"
#include "device/cpressguard.h"

class CVorlaneAntenna;

// What the controller tells the window: the switch panel, its heading display and dial, and the
// map with its displays and arrow animation. The controller decides, the view only draws; nothing
// here calls the controller back. This base is the view of a controller without a window: it
// draws nothing and has no panel or map. The window's widgets get theirs through
// setRemoteControlWidget and setAzimuthalWiget.
class CControllerView
{
public:
    CControllerView() = default;
    CControllerView(const CControllerView &) = delete;
    CControllerView &operator=(const CControllerView &) = delete;
    virtual ~CControllerView() = default;

    // The switch panel.
    virtual bool hasPanel() const { return false; }
    // The box's state (with log, every antenna's line too).
    virtual void showStatus(const CDeviceStatus &, bool) {}
    // The lines showStatus logs, without drawing.
    virtual void logStatus(const CDeviceStatus &) {}
    virtual void showUnknown() {}
    virtual void clearUnknown() {}
    virtual void showPower(bool) {}
    // The presses the box has been asked for and has not shown yet.
    // paintNow false: the asked look is painted on the loop's next turn, after the command's bytes.
    virtual void showAsked(const QList<CPressGuard::Ask> &, bool /*paintNow*/ = true) {}
    virtual void showTitle(const QString &) {}
    // The caption of radio `index`, empty when there is none.
    virtual QString radioCaption(int) const { return QString(); }
    // A model disables an antenna's button to have its next press ignored: true for such a
    // button, which is enabled again.
    virtual bool takeDisabledAntenna(int) { return false; }
    // The panel's own press of antenna `index` made again; false without such a button.
    virtual bool pressAntennaAgain(int) { return false; }

    // The panel's heading display and dial: busy while the operator turns one, the heading they
    // show (force: also while busy), and the heading of the current rotor on the display alone.
    virtual void setRotationBusy(bool) {}
    virtual void showRotation(int, bool) {}
    virtual void showCurrentHeading(int) {}

    // The map.
    virtual bool hasMap() const { return false; }
    virtual CVorlaneAntenna *currentAntenna() const { return nullptr; }
    virtual void setCurrentAntenna(CVorlaneAntenna *) {}
    // The map's antenna at `index` made current.
    virtual void setCurrentAntennaAt(int) {}
    // The heading on the map's display of an antenna that is not turning.
    virtual void showAntennaHeading(CVorlaneAntenna *, int) {}
    // The displays take the antennas' headings, after the sweep has read them.
    virtual void syncHeadings() {}
    // Whether each display may be used, after a status.
    virtual void refreshDisplayStates() {}
    // The end of a pass: what changed is painted.
    virtual void refreshMap() {}
    virtual void repaintMap() {}
    // The map that shows `antenna`, painted at once.
    virtual void repaintAntenna(CVorlaneAntenna *) {}

    // The arrow of a turning antenna: animated in ticks between two polls.
    virtual void startAnimationTimer(double) {}
    virtual void startAnimation(CVorlaneAntenna *, double, double) {}
    virtual double animationStep() const { return 0.0; }
    virtual double ticksPerPoll() const { return 0.0; }
};
