#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include "device/protocol/cdevicestatus.h"
#include "device/cpressguard.h"

class QAbstractButton;
class QLabel;
class CAntennaButton;
class CLedButton;
class CRotationDialWidget;
class CRotationDigitalDisplayWidget;
class CVorlaneRemoteControl;

// The switch panel: antenna, radio and TX buttons plus the box's indicators. Built in two steps:
// the constructor makes only the heading display and the dial; the buttons come when the
// device controller attaches itself, because their number and kind depend on the model.
// The panel places nothing itself: the controller lays out its children.
class CVorlaneRemoteControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CVorlaneRemoteControlWidget(QWidget *parent = nullptr);

    // Ignored once a device is set.
    void setRemoteControl(CVorlaneRemoteControl *device);
    CVorlaneRemoteControl *remoteControl() const { return m_device; }

    // The antenna press; as a click does, a caller toggles the button first (the keyboard shortcuts
    // do). Only the box lights a button: the toggle is undone (a model that lays out no panel
    // toggles its buttons freely), and the controller marks the button asked.
    void processAntennaButton(QAbstractButton *button);
    void processTxButton(QAbstractButton *button);

    QList<CAntennaButton *> antennaButtons() const { return m_antennaButtons; }
    QList<CLedButton *> txButtons() const { return m_txButtons; }
    QList<CAntennaButton *> radioButtons() const { return m_radioButtons; }

    CLedButton *powerLed() const { return m_powerLed; }
    QLabel *powerLabel() const { return m_powerLabel; }
    CLedButton *sendLed() const { return m_sendLed; }
    QLabel *sendLabel() const { return m_sendLabel; }
    CLedButton *splitLed() const { return m_splitLed; }
    QLabel *splitLabel() const { return m_splitLabel; }
    QLabel *logoLabel() const { return m_logoLabel; }
    QLabel *modelLabel1() const { return m_modelLabel1; }
    QLabel *modelLabel2() const { return m_modelLabel2; }
    QLabel *titleLabel() const { return m_titleLabel; }

    // The map replaces the heading display with its own display of the current antenna.
    CRotationDigitalDisplayWidget *digitalDisplay() const { return m_digitalDisplay; }
    void setDigitalDisplay(CRotationDigitalDisplayWidget *display) { m_digitalDisplay = display; }
    CRotationDialWidget *dial() const { return m_dial; }

    bool isExclusive() const { return m_exclusive; }
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }

    // The antenna, TX, radio and split buttons and SEND as the box reported them (SEND not while
    // it flashes); with log, every antenna's state is logged.
    void showStatus(const CDeviceStatus &status, bool log);
    // The lines showStatus() logs, without drawing anything.
    void logStatus(const CDeviceStatus &status) const;
    // The box's state is not known: every button drawn unknown, every LED dark, nothing asked.
    void showUnknown();
    // The box answers again: the buttons lose the unknown look; the next status shows them.
    void clearUnknown();
    void showPower(bool on);
    // What the box has been asked for and has not shown yet: those antenna and radio buttons, and
    // the SPLIT LED for a split, in the asked look; every other one loses it. The buttons that
    // changed are painted at once, or with `paintNow` false on the next turn of the event loop: a
    // press's command is written first (the paint costs more than the write), and the wait after
    // it, or the loop the press returns to when its command is kept, paints them.
    void showAsked(const QList<CPressGuard::Ask> &asks, bool paintNow = true);
    // Makes the SEND LED blink for about `ms`, whatever the box reports meanwhile; then it shows the
    // SEND of the device's last status again.
    void flashSendLed(int ms);
    bool isSendLedFlashing() const { return m_sendFlashTicks > 0; }
    static constexpr int SendFlashTickMs = 125;
    // The heading display and the dial: busy while the operator turns one, and the heading they show
    // (force: also while busy).
    void setRotationBusy(bool busy);
    void showRotation(int value, bool force);

signals:
    void onAtennaButtonChange(int index, bool state);
    void onAtennaTXButtonChange(int index);
    void onToggleRotorButtonChange(int index);
    void onRadioButtonChange(int index, bool state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onAntennaButtonStatusChange();
    void onRadioButtonStatusChange();
    void onAntennaTXButtonPressed(bool b);

private:
    QLabel *createCaption(const QString &text);
    CLedButton *createIndicator(const QString &text);
    // SEND and POWER, SPLIT: only on a model that has them.
    void createIndicators();
    void sendFlashTick();

    bool m_exclusive;
    CVorlaneRemoteControl *m_device;
    CRotationDigitalDisplayWidget *m_digitalDisplay;
    CRotationDialWidget *m_dial;
    QList<CLedButton *> m_txButtons;
    QList<CAntennaButton *> m_antennaButtons;
    QLabel *m_logoLabel;
    QLabel *m_modelLabel1;
    QLabel *m_modelLabel2;
    QLabel *m_titleLabel;
    CLedButton *m_powerLed;
    QLabel *m_powerLabel;
    CLedButton *m_sendLed;
    QLabel *m_sendLabel;
    CLedButton *m_splitLed;
    QLabel *m_splitLabel;
    QList<CAntennaButton *> m_radioButtons;
    QTimer m_sendFlashTimer;
    int m_sendFlashTicks = 0;
};
