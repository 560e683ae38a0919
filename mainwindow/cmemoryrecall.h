#pragma once

#include <QObject>
#include <QVector>

class CMemoryButton;
class CVorlaneAzimuthalWidget;

// The ten memory presets and "+180": a recall turns the current antenna to the button's heading
// (a model without antennas turns its rotor), the button stays highlighted until the turn is done,
// and a recall made during a turn waits as the queued one.
class CMemoryRecall : public QObject
{
    Q_OBJECT

public:
    // `buttons`: memoButton1 … memoButton10, then plus180Button.
    CMemoryRecall(const QVector<CMemoryButton *> &buttons, CVorlaneAzimuthalWidget *map, QObject *parent);

    QVector<CMemoryButton *> buttons() const { return m_buttons; }
    CMemoryButton *recallButton() const { return m_recallButton; }
    CMemoryButton *queuedRecallButton() const { return m_queuedRecallButton; }

    // The button's heading, or `value` when useValue.
    void apply(CMemoryButton *button, bool useValue, double value);
    // "+180": the heading opposite the current antenna's (or the rotor's); on the switch model the split.
    void plus180();
    // A memory button's new heading, saved at once.
    void storeValue(CMemoryButton *button, int value);
    // The rotor stopped: the queued recall, if any, becomes the running one.
    void handOver();
    void releaseOtherHighlights(CMemoryButton *keep);

private:
    void plus180Now();

    QVector<CMemoryButton *> m_buttons;
    CVorlaneAzimuthalWidget *m_map;
    CMemoryButton *m_recallButton = nullptr;
    CMemoryButton *m_queuedRecallButton = nullptr;
};
