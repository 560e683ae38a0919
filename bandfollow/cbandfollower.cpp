/*
 * Turns box reports and rig readings into antenna switches for the radio selected on the box.
 * setBoxStatus and setRigState store what came in, update the transmit state, then run evaluate,
 * which decides once per radio and band, and tryRelease, which lets a held switch go after
 * transmitting has ended. A decision that needs a switch either emits switchAntenna or is held. An
 * emitted switch stays in m_pending until mayWrite checks it against the newest state and uses it
 * up, or until something cancels it.
 */
#include "bandfollow/cbandfollower.h"

#include "app/logtext.h"
#include "bandfollow/cbandplan.h"

#include <QElapsedTimer>

CBandFollower::CBandFollower(QObject *parent) : QObject(parent)
{
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(QuietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &CBandFollower::tryRelease);
}

qint64 CBandFollower::clockMs()
{
    // A timer just started gives its own start relative to the clock's fixed reference, so values
    // from separate calls can be compared.
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

void CBandFollower::setSettings(const CBandFollowSettings &settings)
{
    // Read before m_settings is overwritten. Only switching on forces a new decision; a table
    // edited while following is on leaves the decision for the current band standing.
    const bool switchedOn = settings.enabled && !m_settings.enabled;
    m_settings = settings;
    if (!m_settings.enabled) {
        m_decided = false;
        m_awaitingBox = false;
        m_pending = 0;
        setOverridden(false);
        setHeld(false);
        return;
    }
    if (switchedOn)
        m_decided = false;
    evaluate();
}

void CBandFollower::setBoxStatus(const CDeviceStatus &status)
{
    // A box that does not answer tells nothing about its radio, antennas or SEND.
    if (!status.valid)
        return;
    const CDeviceStatus before = m_status;
    m_status = status;
    m_statusAtMs = clockMs();
    // The first valid report after switchNotSent ends the wait, and clearing m_decided lets
    // evaluate decide the same band again.
    if (m_awaitingBox) {
        m_awaitingBox = false;
        m_decided = false;
    }
    // The first selected radio counts; with none selected m_radio becomes -1 and evaluate does
    // nothing.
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
        m_pending = 0;
    }
    // Before evaluate, so that a transmission this report shows as ended already has its quiet
    // time running when sendOrHold looks.
    transmitMayHaveChanged();
    // Nothing of ours went out while held: another antenna on the box is someone's choice (the box's
    // own keys, another program), and it stands as this window's press would.
    if (m_held && before.valid && m_radio == m_decidedRadio && !selectedAntenna(m_heldAntenna)) {
        for (int n = 0; n < CBandFollowSettings::AntennaCount; ++n) {
            if (before.antennaSelected[n] != status.antennaSelected[n]) {
                cancelForOperator("outra antena na caixa");
                setOverridden(m_settings.antennaFor(m_radio, m_decidedBand) > 0);
                break;
            }
        }
    }
    evaluate();
    // The antenna a held switch waits for is there already (the operator chose it): nothing waits.
    if (m_held && m_radio == m_decidedRadio && selectedAntenna(m_heldAntenna))
        setHeld(false);
    if (m_overridden && m_radio == m_decidedRadio && selectedAntenna(m_settings.antennaFor(m_radio, m_decidedBand)))
        setOverridden(false);
    tryRelease();
}

void CBandFollower::setRigState(int radio, const RigState &state)
{
    if (radio < 0 || radio >= CBandFollowSettings::RadioCount)
        return;
    m_rigs[radio] = state;
    if (!state.answering)
        m_rigs[radio].ptt = false;
    // -1 marks a rig without a current reading.
    m_rigReadAtMs[radio] = state.answering ? clockMs() : -1;
    transmitMayHaveChanged();
    evaluate();
    tryRelease();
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
    // A null string means that the radio does not answer or the index is out of range; an empty
    // one that is not null means that it answers outside every band.
    return band.isNull() ? QStringLiteral("") : band;
}

bool CBandFollower::isTransmitting() const
{
    const bool rigPtt = m_radio >= 0 && m_rigs[m_radio].answering && m_rigs[m_radio].ptt;
    return rigPtt || (m_status.valid && m_status.send);
}

bool CBandFollower::rigPttCounts() const
{
    // A rig that cannot report PTT is not waited for; the box's SEND then decides alone.
    return m_radio >= 0 && m_rigs[m_radio].answering && m_rigs[m_radio].pttAvailable;
}

bool CBandFollower::selectedAntenna(int antenna) const
{
    return antenna >= 1 && antenna <= CBandFollowSettings::AntennaCount && m_status.antennaSelected[antenna - 1];
}

bool CBandFollower::pttReadingStale() const
{
    // A PTT reading older than QuietMs no longer proves that the rig is silent.
    return rigPttCounts() && (m_rigReadAtMs[m_radio] < 0 || clockMs() - m_rigReadAtMs[m_radio] > QuietMs);
}

void CBandFollower::transmitMayHaveChanged()
{
    const bool transmitting = isTransmitting();
    // Only a change acts, so repeated "not transmitting" reports do not restart the quiet time.
    if (transmitting == m_wasTransmitting)
        return;
    m_wasTransmitting = transmitting;
    if (transmitting) {
        m_quietTimer.stop();
        // -1 keeps tryRelease from acting until an end of transmitting has been seen.
        m_quietSinceMs = -1;
    } else {
        m_quietSinceMs = clockMs();
        m_quietTimer.start();
    }
}

void CBandFollower::antennaPressed(int index)
{
    if (!m_settings.enabled)
        return;
    if (m_held || m_pending)
        cancelForOperator(qPrintable(QStringLiteral("o operador escolheu a antena %1").arg(index + 1)));
    // It stands until the next band change; the line says so while it differs from the table.
    if (m_decided && m_radio >= 0 && m_radio == m_decidedRadio) {
        // m_decided stays set, so evaluate does not undo the press on this band. Index 2 is
        // antenna 3: with 1 in the table it counts as an override, with 3 or no entry it does not.
        const int mapped = m_settings.antennaFor(m_radio, m_decidedBand);
        setOverridden(mapped > 0 && mapped != index + 1);
    }
}

void CBandFollower::radioPressed(int index)
{
    if (!m_settings.enabled || index == m_radio)
        return;
    if (m_held || m_pending)
        cancelForOperator(qPrintable(QStringLiteral("o operador escolheu o radio %1").arg(index + 1)));
}

void CBandFollower::cancelForOperator(const char *what)
{
    // Taken before m_pending is cleared, for the log line. Clearing m_pending also makes mayWrite
    // refuse a switch already emitted.
    const int antenna = m_held ? m_heldAntenna : m_pending;
    m_pending = 0;
    qDebug("CBandFollower - Troca automatica para a antena %d cancelada: %s", antenna, what);
    setHeld(false);
}

void CBandFollower::switchNotSent()
{
    m_pending = 0;
    if (m_awaitingBox)
        return;
    // Blocks evaluate, mayWrite and tryRelease until setBoxStatus gets a valid report; further
    // failures in between are not logged again.
    m_awaitingBox = true;
    qDebug("CBandFollower - Troca automatica nao enviada: a caixa nao responde; decidida de novo quando ela "
           "responder");
}

void CBandFollower::evaluate()
{
    if (!m_settings.enabled || m_awaitingBox || m_radio < 0 || !m_rigs[m_radio].answering)
        return;
    const QString band = bandOf(m_radio);
    // Out of every band and back is no band change.
    if (m_decided && m_decidedRadio == m_radio && (m_decidedBand == band || band.isEmpty()))
        return;
    // Recorded whether the switch is sent, held or not needed, so later readings on the same band
    // end at the check above.
    m_decided = true;
    m_decidedRadio = m_radio;
    m_decidedBand = band;
    sendOrHold();
}

void CBandFollower::sendOrHold()
{
    // A new decision ends the operator's override of the previous one.
    setOverridden(false);
    const int antenna = m_settings.antennaFor(m_radio, m_decidedBand);
    if (antenna == 0 || selectedAntenna(antenna)) {
        m_pending = 0;
        setHeld(false);
        return;
    }
    // The quiet time after transmitting counts as transmitting: the amplifier may still be keyed.
    if (isTransmitting() || m_quietTimer.isActive() || pttReadingStale()) {
        hold(antenna);
        return;
    }
    setHeld(false);
    emitSwitch(antenna);
}

void CBandFollower::hold(int antenna)
{
    if (!m_held || m_heldAntenna != antenna)
        qDebug("CBandFollower - Radio %d em %lld Hz (%s): antena %d aguarda o fim da transmissao", m_radio + 1,
               m_rigs[m_radio].frequencyHz, qUtf8Printable(m_decidedBand), antenna);
    m_pending = 0;
    m_heldAntenna = antenna;
    // Readings too old to tell: held as if transmitting had just ended.
    if (!isTransmitting() && !m_quietTimer.isActive()) {
        // Starting the quiet time here makes tryRelease ask for reports newer than this moment.
        m_quietSinceMs = clockMs();
        m_quietTimer.start();
    }
    setHeld(true);
}

void CBandFollower::emitSwitch(int antenna)
{
    const QString name = antenna <= m_antennaNames.size() ? m_antennaNames.at(antenna - 1) : QString();
    qDebug("CBandFollower - Radio %d em %lld Hz (%s): antena %d%s", m_radio + 1, m_rigs[m_radio].frequencyHz,
           qUtf8Printable(m_decidedBand), antenna,
           name.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" [%1]").arg(logEscaped(name))));
    // Set before the signal, as a directly connected slot may call mayWrite while the emit is
    // still running.
    m_pending = antenna;
    emit switchAntenna(antenna - 1);
}

bool CBandFollower::mayWrite(int index)
{
    const int antenna = index + 1;
    // Asked for again, cancelled or superseded since.
    if (antenna != m_pending)
        return false;
    // Used up by the first matching call, so one emitted switch permits at most one write.
    m_pending = 0;
    if (!m_settings.enabled || m_awaitingBox || m_radio < 0 || m_radio != m_decidedRadio || !m_rigs[m_radio].answering)
        return false;
    // The table or the box's antenna may have changed since the switch was emitted.
    if (m_settings.antennaFor(m_radio, m_decidedBand) != antenna || selectedAntenna(antenna))
        return false;
    // What the box or the rig reported while the switch waited its turn.
    if (isTransmitting() || m_quietTimer.isActive() || pttReadingStale()) {
        hold(antenna);
        return false;
    }
    return true;
}

void CBandFollower::tryRelease()
{
    if (!m_held || m_awaitingBox || m_quietSinceMs < 0 || m_quietTimer.isActive() || isTransmitting())
        return;
    // Each has said "not transmitting" since it ended, the rig recently enough to be believed.
    if (m_statusAtMs <= m_quietSinceMs || (rigPttCounts() && m_rigReadAtMs[m_radio] <= m_quietSinceMs) ||
        pttReadingStale())
        return;
    setHeld(false);
    // The band as it is now: a rig that went quiet or out of every band leaves the antenna alone.
    if (!m_settings.enabled || m_radio < 0 || !m_rigs[m_radio].answering || m_decidedRadio != m_radio)
        return;
    const QString band = bandOf(m_radio);
    if (band.isEmpty())
        return;
    m_decidedBand = band;
    // Looked up again instead of using m_heldAntenna, since the settings may have changed during
    // the hold.
    const int antenna = m_settings.antennaFor(m_radio, m_decidedBand);
    if (antenna == 0 || selectedAntenna(antenna))
        return;
    emitSwitch(antenna);
}

void CBandFollower::setHeld(bool held)
{
    if (held == m_held)
        return;
    // Stored before the signal, so that a slot asking back sees the new state.
    m_held = held;
    emit holdChanged(held);
}

void CBandFollower::setOverridden(bool overridden)
{
    if (overridden == m_overridden)
        return;
    m_overridden = overridden;
    emit overrideChanged();
}
