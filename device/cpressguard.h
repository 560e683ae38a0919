#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "device/protocol/cdevicestatus.h"

// Whether an operator's press may go out to the box, and what the operator has asked for that the
// box has not shown yet.
//
// The link: a press goes out while the port is open and the box counts as answering; it waits
// while the port is open and the box has not answered yet (the first reply is on its way); it is
// refused once the port is closed or the box counts as lost. One failed pass is noise on the
// line (a garbled reply, a reply a moment late): the box counts as lost only after
// LostAfterFailedPasses failed passes in a row. Then the gate of others (the transmit lock, for
// instance) has its say.
//
// The asks: a press shows as asked until a status shows it done, and is given up when
// ConfirmWithinPasses passes after it have not.
class CPressGuard
{
public:
    // Of the switch box's back-to-back passes 0.3 s ("?>" to every query) to 1.2 s (silent) after
    // its last answer: longer than a garbled reply or two, short enough that the operator sees a
    // dead box before pressing twice.
    static constexpr int LostAfterFailedPasses = 3;
    static constexpr int ConfirmWithinPasses = 2;

    // The port is open and the box has not answered since it opened, nor counts as lost yet: a press
    // waits for the first reply.
    bool waitsForFirstAnswer(bool linkOpen) const { return linkOpen && !m_answered && !isLost(); }
    // Empty: the press may go out or wait. Otherwise the reason for the operator; the link comes
    // first, the gate is asked only while the link would let the press go.
    QString refusal(bool linkOpen, const QString &portName) const;
    // Answers the reason a press may not go out, or an empty text; none: no further condition.
    void setGate(std::function<QString()> gate);

    // A good status reply: the box answers.
    void noteAnswer();
    // A pass without a good status; true when it is the one that makes the box count as lost.
    bool noteFailedPass();
    // The port opened, or was closed or lost: nothing is known of the box until it answers.
    void noteLinkDown();
    // The box has answered since the port opened and is not lost since.
    bool boxAnswers() const { return m_answered && !isLost(); }
    bool isLost() const { return m_failedPasses >= LostAfterFailedPasses; }
    int failedPasses() const { return m_failedPasses; }

    // The last valid status of the box since the link came up; invalid before the first and once
    // the link is lost.
    void noteStatus(const CDeviceStatus &status) { m_lastStatus = status; }
    CDeviceStatus lastStatus() const { return m_lastStatus; }

    enum class Press { Antenna, Radio, Split };
    struct Ask
    {
        Press press;
        int index; // the antenna (for the split too) or the radio
        int passes = 0;
        // What the status shows once it is done: selected, or (an antenna of a box whose antennas
        // toggle, pressed while lit) not.
        bool on = true;
        bool operator==(const Ask &other) const { return press == other.press && index == other.index; }
    };
    // The box has been asked: an antenna or a radio replaces the earlier ask of its kind (the box
    // selects one of each), the split replaces the split's.
    void noteAsked(Press press, int index, bool on = true);
    QList<Ask> asks() const { return m_asks; }
    bool isAsked(Press press, int index) const;
    // A pass from after the asks (status invalid: a failed pass). The asks it shows done end; the
    // others count it, and those it leaves without a confirmation after ConfirmWithinPasses
    // passes end too and are answered.
    QList<Ask> notePass(const CDeviceStatus &status);
    void clearAsks() { m_asks.clear(); }
    void dropAsk(const Ask &ask) { m_asks.removeAll(ask); }
    // Whether a status shows an ask done.
    static bool confirms(const CDeviceStatus &status, const Ask &ask);

private:
    std::function<QString()> m_gate;
    bool m_answered = false;
    int m_failedPasses = 0;
    CDeviceStatus m_lastStatus;
    QList<Ask> m_asks;
};
