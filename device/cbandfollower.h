#pragma once

#include "config/cbandfollowsettings.h"
#include "device/cdevicestatus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Decides when the antenna follows the band of the selected radio's rig. It only decides: the window
// feeds it the box status and the rigs' states, and sends what switchAntenna() asks for as an
// operator's press of that antenna would be sent.
//
// A switch falls due when the selected radio's rig moves into another band, when another radio becomes
// the selected one, when following is switched on, or when that rig is first heard. It goes out once per
// band: a press by the operator afterwards stands until the next band change. Nothing goes out while a
// radio transmits (the selected radio's rig reports PTT, or the box reports SEND): the switch is held
// and sent, for the band as it is then, once transmitting has been off for QuietMs. A switch the box
// could not take is decided again when the box answers.
class CBandFollower : public QObject
{
    Q_OBJECT

public:
    static constexpr int QuietMs = 200;

    struct RigState
    {
        bool answering = false;
        qint64 frequencyHz = 0;
        bool ptt = false;
    };

    explicit CBandFollower(QObject *parent = nullptr);

    void setSettings(const CBandFollowSettings &settings);
    void setBoxStatus(const CDeviceStatus &status);
    void setRigState(int radio, const RigState &state); // radio 0-based
    // Names used in the log line of a switch (the six antennas' labels); optional.
    void setAntennaNames(const QStringList &names);
    // The box could not take the last switch (its link was down): nothing is decided until it
    // answers again, and then the band as it is then decides anew.
    void switchNotSent();

    const CBandFollowSettings &settings() const { return m_settings; }
    int selectedRadio() const { return m_radio; } // 0-based, -1 while the box reports none
    // The band of a radio's rig while it answers ("" for no band), else a null string.
    QString bandOf(int radio) const;
    bool isTransmitting() const;
    bool isHeld() const { return m_held; }

signals:
    void switchAntenna(int index); // 0-based antenna index
    void holdChanged(bool held);

private:
    void evaluate();
    void transmitMayHaveChanged();
    void release();
    void sendOrHold();
    bool sendIfDue(); // true when a switch went out
    void setHeld(bool held);

    CBandFollowSettings m_settings;
    CDeviceStatus m_status;
    RigState m_rigs[CBandFollowSettings::RadioCount];
    QStringList m_antennaNames;
    int m_radio = -1;
    // The radio and band the last decision was taken for; no second decision in the same band.
    bool m_decided = false;
    int m_decidedRadio = -1;
    QString m_decidedBand;
    bool m_held = false;
    bool m_awaitingBox = false;
    bool m_wasTransmitting = false;
    QTimer m_quietTimer;
};
