#pragma once

#include "bandfollow/cbandfollowsettings.h"
#include "device/protocol/cdevicestatus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Decides when the antenna follows the band of the selected radio's rig. It only decides: the window
// feeds it the box status, the rigs' readings and the operator's presses, sends what switchAntenna()
// asks for as an operator's press of that antenna would be sent, and asks mayWrite() just before the
// switch's bytes go out.
//
// A switch falls due when the selected radio's rig moves into another band, when another radio becomes
// the selected one, when following is switched on, or when that rig is first heard. It goes out once per
// band: a press by the operator afterwards stands until the next band change, and a stay outside every
// band ("no band") that ends in the same band is no band change. Nothing goes out while a radio
// transmits (the selected radio's rig reports PTT, or the box reports SEND), nor on a PTT reading older
// than QuietMs: the switch is held, and sent for the band as it is then once transmitting has been off for
// QuietMs and the box and the selected rig have both reported since it ended (a rig that cannot tell
// its PTT is not waited for). The operator's antenna press, or a radio press that changes the selected
// radio, cancels a held switch. A switch the box could not take is decided again when the box answers.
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
        bool pttAvailable = true; // false: the rig cannot tell its PTT, only the box's SEND counts
    };

    explicit CBandFollower(QObject *parent = nullptr);

    // The monotonic clock the readings are stamped with, in ms.
    static qint64 clockMs();

    void setSettings(const CBandFollowSettings &settings);
    // A status the box reported now.
    void setBoxStatus(const CDeviceStatus &status);
    // What rig `radio` (0-based) reported now.
    void setRigState(int radio, const RigState &state);
    // Names used in the log line of a switch (the six antennas' labels); optional.
    void setAntennaNames(const QStringList &names);
    // The operator's press went out: an antenna (0-based), or a radio (0-based).
    void antennaPressed(int index);
    void radioPressed(int index);
    // Asked just before the bytes of a switch that switchAntenna() asked for go out: true when it is
    // still due and nothing transmits. False: it is not sent; held when transmitting (or the PTT
    // reading is old), dropped when no longer due.
    bool mayWrite(int index);
    // The box could not take the last switch (its link was down): nothing is decided until it
    // answers again, and then the band as it is then decides anew.
    void switchNotSent();

    const CBandFollowSettings &settings() const { return m_settings; }
    int selectedRadio() const { return m_radio; } // 0-based, -1 while the box reports none
    // The band of a radio's rig while it answers ("" for no band), else a null string.
    QString bandOf(int radio) const;
    bool isTransmitting() const;
    bool isHeld() const { return m_held; }
    // The antenna (1-based) a held switch waits for; 0 while none is held.
    int heldAntenna() const { return m_held ? m_heldAntenna : 0; }
    // The band in which the operator's antenna stands against the table ("" while none does).
    QString overriddenBand() const { return m_overridden ? m_decidedBand : QString(); }

signals:
    void switchAntenna(int index); // 0-based antenna index
    void holdChanged(bool held);
    void overrideChanged();

private:
    void evaluate();
    void transmitMayHaveChanged();
    void tryRelease();
    void sendOrHold();
    void hold(int antenna);
    void emitSwitch(int antenna);
    void setHeld(bool held);
    void setOverridden(bool overridden);
    void cancelForOperator(const char *what);
    // The selected rig's PTT reading is too old to tell that it does not transmit.
    bool pttReadingStale() const;
    bool rigPttCounts() const;
    bool selectedAntenna(int antenna) const; // 1-based

    CBandFollowSettings m_settings;
    CDeviceStatus m_status;
    qint64 m_statusAtMs = -1;
    RigState m_rigs[CBandFollowSettings::RadioCount];
    qint64 m_rigReadAtMs[CBandFollowSettings::RadioCount] = {-1, -1, -1};
    QStringList m_antennaNames;
    int m_radio = -1;
    // The radio and band the last decision was taken for; no second decision in the same band.
    bool m_decided = false;
    int m_decidedRadio = -1;
    QString m_decidedBand;
    bool m_held = false;
    int m_heldAntenna = 0;
    // The antenna (1-based) of the switch asked for and not written yet; 0: none.
    int m_pending = 0;
    bool m_overridden = false;
    bool m_awaitingBox = false;
    bool m_wasTransmitting = false;
    // When transmitting was last seen to end (or a hold on old readings began); -1 while transmitting.
    qint64 m_quietSinceMs = -1;
    QTimer m_quietTimer;
};
