#pragma once

#include "bandfollow/cbandfollowsettings.h"
#include "bandfollow/cbandfollower.h"
#include "sharing/csharingprotocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLabel;
class CRigctldClient;
class CVorlaneRemoteControl;

// Band following as the window runs it: one rigctld client per radio, the follower fed with the box's
// status and the rigs' states, its switches sent as an operator's antenna press is sent, the transmit
// lock on the operator's presses, and what the window shows of it all: a line under the panel (on or
// off, each rig's band, the antenna a held switch waits for, the operator's choice standing against the
// table, why a press was refused) and each radio button's tool tip.
class CBandFollowing : public QObject
{
    Q_OBJECT

public:
    // How long a refused press's reason stays emphasised in the line, and the SEND LED blinks.
    static constexpr int RefusalShownMs = 2000;
    static constexpr int SendFlashMs = 1000;

    // `line` is the window's label under the panel (hidden while nothing of band following is set).
    CBandFollowing(CVorlaneRemoteControl *device, QLabel *line, QObject *parent = nullptr);
    ~CBandFollowing() override;

    // Takes a (new) [BandFollow] group: the rigs are polled while following or the lock is on.
    void apply(const CBandFollowSettings &settings, const QStringList &antennaNames);

    const CBandFollowSettings &settings() const { return m_follower.settings(); }
    CBandFollower &follower() { return m_follower; }
    CRigctldClient *rig(int radio) const; // 0-based
    // What the line shows (empty while it is hidden), and a radio button's tool tip.
    QString lineText() const;
    QString radioToolTip(int radio) const;
    // The reason a press is refused while transmitting with the lock on.
    static QString lockReason();
    // What the sharing server tells its clients of band following; changed() follows each change.
    CSharingProtocol::SharedBandFollowing sharedState() const;

signals:
    // Something the line, the tool tips or sharedState() show may have changed.
    void changed();

private:
    void rigChanged(int radio);
    void feedRig(int radio);
    // The selected radio's rig is read fast while a switch is held for it.
    void updatePolling();
    void switchNow(int index);
    void refused(const QString &reason);
    void showState();
    void showLine();
    // A rig's part of the line and the tool tips: its band, "no band" or why it is not heard.
    QString rigText(int radio) const;

    QPointer<CVorlaneRemoteControl> m_device;
    QPointer<QLabel> m_line;
    CBandFollower m_follower;
    CRigctldClient *m_rigs[CBandFollowSettings::RadioCount] = {};
    // The tool tips the window gave the radio buttons, before the rig's line is added.
    QStringList m_baseToolTips;
    QString m_refusal;
    QTimer m_refusalTimer;
};
