/*
 * Decides whether a press may go out and follows each ask until a status confirms it. Failed
 * passes are counted towards a loss, which wipes the asks and the last status; an answer resets
 * the count.
 */
#include "device/cpressguard.h"

#include <utility>

QString CPressGuard::refusal(bool linkOpen, const QString &portName) const
{
    if (!linkOpen || isLost()) {
        return portName.isEmpty() ? QStringLiteral("Not sent: no box connected")
                                  : QStringLiteral("Not sent: no link to %1").arg(portName);
    }
    return m_gate ? m_gate() : QString();
}

void CPressGuard::setGate(std::function<QString()> gate)
{
    m_gate = std::move(gate);
}

void CPressGuard::noteAnswer()
{
    m_answered = true;
    m_failedPasses = 0;
}

// With a limit of 3, the first two failures return false, the third returns true and clears the
// asks, and later ones return false until the count is reset.
bool CPressGuard::noteFailedPass()
{
    if (isLost())
        return false;
    ++m_failedPasses;
    if (!isLost())
        return false;
    // Nothing the box was asked for can be seen any more.
    m_asks.clear();
    m_lastStatus = CDeviceStatus();
    return true;
}

void CPressGuard::noteLinkDown()
{
    m_answered = false;
    m_failedPasses = 0;
    m_lastStatus = CDeviceStatus();
    m_asks.clear();
}

void CPressGuard::noteAsked(Press press, int index, bool on)
{
    for (int i = m_asks.size() - 1; i >= 0; --i) {
        if (m_asks.at(i).press == press)
            m_asks.removeAt(i);
    }
    m_asks.append(Ask{press, index, 0, on});
}

bool CPressGuard::isAsked(Press press, int index) const
{
    // Equality compares only press and index, so the pass count and the wanted state do not matter
    // here.
    return m_asks.contains(Ask{press, index});
}

bool CPressGuard::confirms(const CDeviceStatus &status, const Ask &ask)
{
    // An invalid status confirms nothing, so a failed pass still counts against each ask in
    // notePass().
    if (!status.valid || ask.index < 0 || ask.index >= 8)
        return false;
    switch (ask.press) {
    case Press::Antenna:
        return status.antennaSelected[ask.index] == ask.on;
    case Press::Radio:
        return status.radioSelected[ask.index] == ask.on;
    case Press::Split:
        // The status tells that a split is on, not for which antenna.
        return status.split == ask.on;
    }
    return false;
}

QList<CPressGuard::Ask> CPressGuard::notePass(const CDeviceStatus &status)
{
    QList<Ask> unconfirmed;
    // Walking backwards keeps removeAt() from shifting entries not yet visited; prepend() restores
    // the original order in the result.
    for (int i = m_asks.size() - 1; i >= 0; --i) {
        Ask &ask = m_asks[i];
        if (confirms(status, ask)) {
            m_asks.removeAt(i);
            continue;
        }
        if (++ask.passes >= ConfirmWithinPasses) {
            unconfirmed.prepend(ask);
            m_asks.removeAt(i);
        }
    }
    return unconfirmed;
}
