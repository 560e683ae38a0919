#pragma once

#include <QString>

#include <functional>

#include "device/cdevicestatus.h"

// Whether an operator's press may go out to the box: only while the link is open and the box has
// answered its status, and then only while the gate of others (the transmit lock, for instance) has
// nothing against it. It also keeps the box's last status, which a refused press puts back on the
// panel.
class CPressGuard
{
public:
    // Empty: the press may go out. Otherwise the reason for the operator; the link comes first,
    // the gate is asked only while the link would let the press go.
    QString refusal(bool linkOpen, const QString &portName) const;
    // Answers the reason a press may not go out, or an empty text; none: no further condition.
    void setGate(std::function<QString()> gate);

    // The last status query had a good reply (true), or the link is not up (false).
    void setBoxAnswers(bool answers) { m_boxAnswers = answers; }
    bool boxAnswers() const { return m_boxAnswers; }

    // The last valid status of the box since the link came up; invalid before the first and once
    // the link is lost.
    void noteStatus(const CDeviceStatus &status) { m_lastStatus = status; }
    CDeviceStatus lastStatus() const { return m_lastStatus; }

private:
    std::function<QString()> m_gate;
    bool m_boxAnswers = false;
    CDeviceStatus m_lastStatus;
};
