/*
 * Combines two link conditions with an optional callback into one refusal text; without a
 * callback, an open, answering link yields a null QString, which isEmpty() accepts.
 */
#include "device/cpressguard.h"

#include <utility>

QString CPressGuard::refusal(bool linkOpen, const QString &portName) const
{
    if (!m_boxAnswers || !linkOpen) {
        return portName.isEmpty() ? QStringLiteral("Not sent: no box connected")
                                  : QStringLiteral("Not sent: no link to %1").arg(portName);
    }
    return m_gate ? m_gate() : QString();
}

void CPressGuard::setGate(std::function<QString()> gate)
{
    m_gate = std::move(gate);
}
