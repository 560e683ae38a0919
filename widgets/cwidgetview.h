#pragma once

#include <QPointer>

#include "device/ccontrollerview.h"

class CVorlaneAzimuthalWidget;
class CVorlaneRemoteControlWidget;

// The controller's view over the window's widgets: the switch panel (with its heading display and
// dial) and the azimuthal map. Either may be missing or gone; what it would show is then dropped.
class CWidgetView : public CControllerView
{
public:
    void setPanel(CVorlaneRemoteControlWidget *panel);
    CVorlaneRemoteControlWidget *panel() const { return m_panel; }
    void setMap(CVorlaneAzimuthalWidget *map);
    CVorlaneAzimuthalWidget *map() const { return m_map; }

    bool hasPanel() const override;
    void showStatus(const CDeviceStatus &status, bool log) override;
    void logStatus(const CDeviceStatus &status) override;
    void showUnknown() override;
    void clearUnknown() override;
    void showPower(bool on) override;
    void showAsked(const QList<CPressGuard::Ask> &asks, bool paintNow = true) override;
    void showTitle(const QString &title) override;
    QString radioCaption(int index) const override;
    bool takeDisabledAntenna(int index) override;
    bool pressAntennaAgain(int index) override;

    void setRotationBusy(bool busy) override;
    void showRotation(int value, bool force) override;
    void showCurrentHeading(int heading) override;

    bool hasMap() const override;
    CVorlaneAntenna *currentAntenna() const override;
    void setCurrentAntenna(CVorlaneAntenna *antenna) override;
    void setCurrentAntennaAt(int index) override;
    void showAntennaHeading(CVorlaneAntenna *antenna, int heading) override;
    void syncHeadings() override;
    void refreshDisplayStates() override;
    void refreshMap() override;
    void repaintMap() override;
    void repaintAntenna(CVorlaneAntenna *antenna) override;

    void startAnimationTimer(double ticksPerPoll) override;
    void startAnimation(CVorlaneAntenna *antenna, double from, double to) override;
    double animationStep() const override;
    double ticksPerPoll() const override;

private:
    // Guarded: the window that owns them may go while a wait of a pass serves its events.
    QPointer<CVorlaneRemoteControlWidget> m_panel;
    QPointer<CVorlaneAzimuthalWidget> m_map;
};
