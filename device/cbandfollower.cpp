/*
 * Turns settings, box statuses and rig states into antenna switches. Each of these inputs is
 * stored and then leads to evaluate(), which takes one decision per radio and band and passes it
 * to sendOrHold(). That either emits switchAntenna() through sendIfDue() or marks the switch as
 * held. The end of transmitting starts the quiet timer, whose timeout calls release() to send what
 * is held; the timer needs a running event loop in the object's thread. After switchNotSent() both
 * paths stand still until a valid box status arrives or following is switched off.
 */
#include "device/cbandfollower.h"

#include "app/logtext.h"
#include "device/cbandplan.h"

CBandFollower::CBandFollower(QObject *parent) : QObject(parent)
{
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(QuietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &CBandFollower::release);
}

void CBandFollower::setSettings(const CBandFollowSettings &settings)
{
    const bool switchedOn = settings.enabled && !m_settings.enabled;
    m_settings = settings;
    if (!m_settings.enabled) {
        m_decided = false;
        m_awaitingBox = false;
        setHeld(false);
        return;
    }
    // Only switching on forces a new decision here. An antenna table changed while following stays
    // on counts from the next decision, or from the release of a held switch, because the antenna
    // is looked up at that moment.
    if (switchedOn)
        m_decided = false;
    evaluate();
}

void CBandFollower::setBoxStatus(const CDeviceStatus &status)
{
    // A box that does not answer tells nothing about its radio, antennas or SEND.
    if (!status.valid)
        return;
    m_status = status;
    if (m_awaitingBox) {
        m_awaitingBox = false;
        m_decided = false;
    }
    int radio = -1;
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        if (status.radioSelected[r]) {
            radio = r;
            break;
        }
    }
    if (radio != m_radio) {
        m_radio = radio;
        m_decided = false;
    }
    // Has to run before evaluate(): when one status both ends transmitting and brings another
    // radio, the quiet timer is then already running and sendOrHold() holds the switch. The other
    // way round it would go out at once.
    transmitMayHaveChanged();
    evaluate();
    // The antenna a held switch waits for is there already (the operator chose it): nothing waits.
    if (m_held && m_radio == m_decidedRadio) {
        const int antenna = m_settings.antennaFor(m_radio, m_decidedBand);
        if (antenna > 0 && m_status.antennaSelected[antenna - 1])
            setHeld(false);
    }
}

void CBandFollower::setRigState(int radio, const RigState &state)
{
    if (radio < 0 || radio >= CBandFollowSettings::RadioCount)
        return;
    // The last decision is left alone, so a rig that falls silent and comes back in the same band
    // causes no second switch.
    m_rigs[radio] = state;
    if (!state.answering)
        m_rigs[radio].ptt = false;
    transmitMayHaveChanged();
    evaluate();
}

void CBandFollower::setAntennaNames(const QStringList &names)
{
    m_antennaNames = names;
}

QString CBandFollower::bandOf(int radio) const
{
    if (radio < 0 || radio >= CBandFollowSettings::RadioCount || !m_rigs[radio].answering)
        return QString();
    const QString band = CBandPlan::bandOf(m_rigs[radio].frequencyHz);
    // Empty but not null: the rig answers outside the bands. evaluate() treats this as a band of
    // its own, so leaving a band and returning to it is decided anew.
    return band.isNull() ? QStringLiteral("") : band;
}

bool CBandFollower::isTransmitting() const
{
    const bool rigPtt = m_radio >= 0 && m_rigs[m_radio].answering && m_rigs[m_radio].ptt;
    return rigPtt || (m_status.valid && m_status.send);
}

void CBandFollower::transmitMayHaveChanged()
{
    const bool transmitting = isTransmitting();
    if (transmitting == m_wasTransmitting)
        return;
    m_wasTransmitting = transmitting;
    if (transmitting)
        m_quietTimer.stop();
    else
        m_quietTimer.start();
}

void CBandFollower::switchNotSent()
{
    if (m_awaitingBox)
        return;
    m_awaitingBox = true;
    qDebug("CBandFollower - Troca automatica nao enviada: a caixa nao responde; decidida de novo quando ela "
           "responder");
}

void CBandFollower::evaluate()
{
    if (!m_settings.enabled || m_awaitingBox || m_radio < 0 || !m_rigs[m_radio].answering)
        return;
    const QString band = bandOf(m_radio);
    if (m_decided && m_decidedRadio == m_radio && m_decidedBand == band)
        return;
    // Recorded before sendOrHold() can emit: a slot that feeds a status back directly finds this
    // radio and band decided and starts no second switch.
    m_decided = true;
    m_decidedRadio = m_radio;
    m_decidedBand = band;
    sendOrHold();
}

void CBandFollower::sendOrHold()
{
    const int antenna = m_settings.antennaFor(m_radio, m_decidedBand);
    if (antenna == 0 || m_status.antennaSelected[antenna - 1]) {
        setHeld(false);
        return;
    }
    // The quiet time after transmitting counts as transmitting: the amplifier may still be keyed.
    if (isTransmitting() || m_quietTimer.isActive()) {
        // Logged only as the hold begins; a band change during it shows in the log when the switch
        // goes out.
        if (!m_held)
            qDebug("CBandFollower - Radio %d em %lld Hz (%s): antena %d aguarda o fim da transmissao", m_radio + 1,
                   m_rigs[m_radio].frequencyHz, qUtf8Printable(m_decidedBand), antenna);
        setHeld(true);
        return;
    }
    setHeld(false);
    sendIfDue();
}

bool CBandFollower::sendIfDue()
{
    // Looked up and tested again because release() comes here without sendOrHold(), when the
    // antenna may have been selected or the table changed since the hold began.
    const int antenna = m_settings.antennaFor(m_radio, m_decidedBand);
    if (antenna == 0 || m_status.antennaSelected[antenna - 1])
        return false;
    const QString name = antenna <= m_antennaNames.size() ? m_antennaNames.at(antenna - 1) : QString();
    qDebug("CBandFollower - Radio %d em %lld Hz (%s): antena %d%s", m_radio + 1, m_rigs[m_radio].frequencyHz,
           qUtf8Printable(m_decidedBand), antenna,
           name.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" [%1]").arg(logEscaped(name))));
    emit switchAntenna(antenna - 1);
    return true;
}

void CBandFollower::release()
{
    if (!m_held || isTransmitting() || m_awaitingBox)
        return;
    setHeld(false);
    // The band as it is now: a rig that went quiet in the meantime leaves the antenna alone.
    if (!m_settings.enabled || m_radio < 0 || !m_rigs[m_radio].answering || m_decidedRadio != m_radio)
        return;
    // Stored as the decided band, so that the next evaluate() does not send the same switch again.
    m_decidedBand = bandOf(m_radio);
    sendIfDue();
}

void CBandFollower::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    emit holdChanged(held);
}
