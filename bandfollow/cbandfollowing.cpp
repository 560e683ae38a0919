/*
 * Ties the rig clients, the box and the window to the follower that decides on antenna switches.
 * Readings go in through feedRig() and statusDecoded; a decision comes back as switchAntenna,
 * waits in switchNow() until the device is idle, and is put to mayWrite() once more before it is
 * written. The transmit lock runs the other way: a gate on the device answers an operator's press
 * with a reason or an empty string, and refused() puts that reason in the line. The line, the tool
 * tips and sharedState() are built afresh from the follower and the clients on each call.
 */
#include "bandfollow/cbandfollowing.h"

#include "bandfollow/cbandplan.h"
#include "bandfollow/crigctldclient.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cantennabutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QLabel>

namespace {
const char *const LineStyle = "color: #d8d8d8; background-color: transparent; font-size: 11px; padding: 1px 4px;";
const char *const EmphasisedStyle =
    "color: black; background-color: #f0a000; font-size: 11px; font-weight: bold; padding: 1px 4px;";
const QString Separator = QStringLiteral("  \u00b7  ");
} // namespace

CBandFollowing::CBandFollowing(CVorlaneRemoteControl *device, QLabel *line, QObject *parent)
    : QObject(parent), m_device(device), m_line(line)
{
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        m_rigs[r] = new CRigctldClient(this);
        // r is captured by value, so each slot keeps its own rig's index after the loop has ended.
        connect(m_rigs[r], &CRigctldClient::stateChanged, this, [this, r]() { rigChanged(r); });
        // Every reading, changed or not: a held switch waits for one taken after transmit ended.
        connect(m_rigs[r], &CRigctldClient::readingTaken, this, [this, r]() { feedRig(r); });
    }
    // Copied before the showState() at the end first writes to the buttons. Taken later, the tool
    // tips would already hold a rig's text, and radioToolTip() would add it a second time.
    if (CVorlaneRemoteControlWidget *panel = device ? device->remoteControlWidget() : nullptr) {
        for (CAntennaButton *radio : panel->radioButtons())
            m_baseToolTips << radio->toolTip();
    }
    m_refusalTimer.setSingleShot(true);
    m_refusalTimer.setInterval(RefusalShownMs);
    connect(&m_refusalTimer, &QTimer::timeout, this, [this]() {
        m_refusal.clear();
        showState();
    });

    connect(&m_follower, &CBandFollower::switchAntenna, this, &CBandFollowing::switchNow);
    connect(&m_follower, &CBandFollower::holdChanged, this, [this]() {
        updatePolling();
        showState();
    });
    connect(&m_follower, &CBandFollower::overrideChanged, this, [this]() { showState(); });
    if (device) {
        connect(device, &CVorlaneRemoteControl::statusDecoded, this, [this](const CDeviceStatus &status) {
            // The first status counts as a change too, since the selected radio goes from -1 to a
            // real index. Polling depends on which radio is selected, so it is set again only
            // then.
            const int radioBefore = m_follower.selectedRadio();
            m_follower.setBoxStatus(status);
            if (m_follower.selectedRadio() != radioBefore) {
                updatePolling();
                showState();
            }
        });
        connect(device, &CVorlaneRemoteControl::antennaPressSent, this,
                [this](int index) { m_follower.antennaPressed(index); });
        connect(device, &CVorlaneRemoteControl::radioPressSent, this,
                [this](int index) { m_follower.radioPressed(index); });
        connect(device, &CVorlaneRemoteControl::pressRefused, this, &CBandFollowing::refused);
        // The gate reads the settings and the transmit state at the moment of the press, so
        // apply() need not install it again. An empty string raises no objection.
        device->setPressGate([this]() {
            return settings().lockWhileTransmitting && m_follower.isTransmitting() ? lockReason() : QString();
        });
    }
    if (m_line)
        m_line->setStyleSheet(QLatin1String(LineStyle));
    showState();
}

CBandFollowing::~CBandFollowing()
{
    // The gate's lambda holds a bare this, so it must not stay on a device that outlives this
    // object. The QPointer is null when the device went first.
    if (m_device)
        m_device->setPressGate(nullptr);
}

QString CBandFollowing::lockReason()
{
    // The text also serves as an identifier: refused() compares against it to tell a refusal by
    // the lock from others.
    return QStringLiteral("Transmitting: antenna, radio and split are locked");
}

CRigctldClient *CBandFollowing::rig(int radio) const
{
    return radio >= 0 && radio < CBandFollowSettings::RadioCount ? m_rigs[radio] : nullptr;
}

void CBandFollowing::apply(const CBandFollowSettings &settings, const QStringList &antennaNames)
{
    m_follower.setAntennaNames(antennaNames);
    // The rigs are read for the lock too: it needs their PTT.
    const bool poll = settings.enabled || settings.lockWhileTransmitting;
    // The address is set first because the decision to start reads it back from the client. A rig
    // without an address stays stopped even while following is on.
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        CRigctldClient *client = m_rigs[r];
        client->setAddress(settings.rigs[r]);
        if (poll && !client->address().isEmpty())
            client->start();
        else
            client->stop();
    }
    m_follower.setSettings(settings);
    updatePolling();
    showState();
}

void CBandFollowing::rigChanged(int radio)
{
    // The follower is fed first, so the line already shows what it decided on this reading. A
    // reading that changes nothing goes to feedRig() alone and redraws only if the follower
    // signals a change.
    feedRig(radio);
    showState();
}

void CBandFollowing::feedRig(int radio)
{
    // Hands over a full snapshot each time, so the follower never combines a new frequency with an
    // older PTT state.
    const CRigctldClient *client = m_rigs[radio];
    CBandFollower::RigState state;
    state.answering = client->isAnswering();
    state.frequencyHz = client->frequencyHz();
    state.ptt = client->ptt();
    state.pttAvailable = client->pttAvailable();
    m_follower.setRigState(radio, state);
}

void CBandFollowing::updatePolling()
{
    // Every rig is set, not just the selected one, so a rig that was read fast falls back when the
    // hold ends or another radio is selected. While no radio is selected the index is -1 and
    // matches none.
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
        m_rigs[r]->setFastPolling(m_follower.isHeld() && r == m_follower.selectedRadio());
}

void CBandFollowing::switchNow(int index)
{
    if (!m_device)
        return;
    // As an operator's press would go out, but never a split: the box is asked once the running pass
    // or query has returned.
    const QPointer<CVorlaneRemoteControl> device = m_device;
    // The callback may run after this function has returned, when either object could be gone, so
    // it holds guarded pointers and tests both.
    const QPointer<CBandFollowing> self = this;
    m_device->whenIdle([device, self, index]() {
        if (!device || !self)
            return;
        // A switch written to a link that is down is lost; it is decided again once the box answers.
        if (!device->isLinkOk()) {
            self->m_follower.switchNotSent();
            return;
        }
        // Decided again right before its bytes: a status with SEND or a PTT reading may have come
        // in while it waited for the link, or the operator may have pressed meanwhile.
        device->toggleAntennaIf(index, [self, index]() { return self && self->m_follower.mayWrite(index); });
    });
}

void CBandFollowing::refused(const QString &reason)
{
    if (reason != lockReason())
        return;
    if (CVorlaneRemoteControlWidget *panel = m_device ? m_device->remoteControlWidget() : nullptr)
        panel->flashSendLed(SendFlashMs);
    m_refusal = reason;
    // Starting a running timer begins it anew, so with repeated presses the reason stays for the
    // full 2000 ms after the last one.
    m_refusalTimer.start();
    showState();
}

QString CBandFollowing::rigText(int radio) const
{
    // The index is not checked here, unlike in rig(): callers must pass 0 to 2. The band is looked
    // up only while the rig answers, so an old frequency is never shown as the current band.
    const CRigctldClient *client = m_rigs[radio];
    if (!client->isRunning())
        return QStringLiteral("not read");
    if (!client->isAnswering())
        return QStringLiteral("no answer");
    const QString band = CBandPlan::bandOf(client->frequencyHz());
    return band.isEmpty() ? QStringLiteral("no band") : band;
}

QString CBandFollowing::radioToolTip(int radio) const
{
    // value() gives an empty string where no tool tip was stored, and the rig's text then stands
    // alone. A rig answering at 14074000 Hz reads "14.074000 MHz, 20m", followed by ",
    // transmitting" while its PTT is on.
    const QString base = m_baseToolTips.value(radio);
    const CRigctldClient *client = rig(radio);
    if (!client || client->address().isEmpty())
        return base;
    QString text = QStringLiteral("Rig %1: ").arg(client->address());
    if (client->isAnswering())
        text += QStringLiteral("%1 MHz, %2").arg(client->frequencyHz() / 1e6, 0, 'f', 6).arg(rigText(radio)) +
                (client->ptt() ? QStringLiteral(", transmitting") : QString());
    else
        text += rigText(radio) +
                (client->lastError().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(client->lastError()));
    return base.isEmpty() ? text : base + QLatin1Char('\n') + text;
}

CSharingProtocol::SharedBandFollowing CBandFollowing::sharedState() const
{
    CSharingProtocol::SharedBandFollowing shared;
    const CBandFollowSettings &s = settings();
    // The smaller count wins: a box with two radios shares two rigs, and one with more is cut to
    // the three that have clients. Without a device the list stays empty.
    const int radios = m_device ? qMin(m_device->radioCount(), int(CBandFollowSettings::RadioCount)) : 0;
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
        shared.setUp = shared.setUp || !s.rigs[r].trimmed().isEmpty();
    shared.setUp = shared.setUp || s.enabled || s.lockWhileTransmitting;
    if (!shared.setUp)
        return shared;
    shared.following = s.enabled;
    shared.heldAntenna = m_follower.heldAntenna();
    for (int r = 0; r < radios; ++r) {
        const CRigctldClient *client = m_rigs[r];
        CSharingProtocol::SharedRig rig;
        // Frequency and band are filled in only for a rig heard now, so clients are not given the
        // last values of one that went silent.
        rig.known = client->isRunning() && client->isAnswering();
        if (rig.known) {
            rig.frequencyHz = client->frequencyHz();
            rig.band = CBandPlan::bandOf(rig.frequencyHz);
        }
        shared.rigs << rig;
    }
    return shared;
}

QString CBandFollowing::lineText() const
{
    const CBandFollowSettings &s = settings();
    QStringList parts;
    // Collected before the heading because the test below needs to know whether any rig is set;
    // the heading is then prepended. With following and the lock on and rig 1 on 14200000 Hz, the
    // parts are "Band following on", "Radio 1: 20m" and "TX lock".
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        if (!s.rigs[r].trimmed().isEmpty())
            parts << QStringLiteral("Radio %1: %2").arg(r + 1).arg(rigText(r));
    }
    if (!s.enabled && !s.lockWhileTransmitting && parts.isEmpty())
        return QString();
    // A refusal replaces the whole line until its timer clears it.
    if (!m_refusal.isEmpty())
        return m_refusal;
    parts.prepend(s.enabled ? QStringLiteral("Band following on") : QStringLiteral("Band following off"));
    if (s.lockWhileTransmitting)
        parts << QStringLiteral("TX lock");
    // A held switch takes precedence over the operator's override, so the line shows at most one
    // of the two.
    if (m_follower.isHeld())
        parts << QStringLiteral("Antenna %1 waits: transmitting").arg(m_follower.heldAntenna());
    else if (!m_follower.overriddenBand().isEmpty())
        parts << QStringLiteral("Operator's choice overrides following on %1").arg(m_follower.overriddenBand());
    return parts.join(Separator);
}

void CBandFollowing::showState()
{
    // The widgets are brought up to date before changed() goes out. The signal is sent on every
    // call, even when the shown text stays the same.
    showLine();
    emit changed();
}

void CBandFollowing::showLine()
{
    CVorlaneRemoteControlWidget *panel = m_device ? m_device->remoteControlWidget() : nullptr;
    if (panel) {
        const QList<CAntennaButton *> radios = panel->radioButtons();
        for (int r = 0; r < radios.size() && r < CBandFollowSettings::RadioCount; ++r) {
            const QString tip = radioToolTip(r);
            if (radios.at(r)->toolTip() != tip)
                radios.at(r)->setToolTip(tip);
        }
    }
    if (!m_line)
        return;
    const QString text = lineText();
    if (m_line->text() != text) {
        m_line->setText(text);
        m_line->setToolTip(text); // whole, where the line is too narrow for it
    }
    const bool emphasised = !m_refusal.isEmpty() || m_follower.isHeld();
    const QLatin1String style(emphasised ? EmphasisedStyle : LineStyle);
    // Qt restyles a widget whenever a style sheet is set, even an identical one, and this runs on
    // every rig change, so the current sheet is compared first.
    if (m_line->styleSheet() != style)
        m_line->setStyleSheet(style);
    m_line->setVisible(!text.isEmpty());
}
