#pragma once

#include <QObject>

class CVorlaneAzimuthalWidget;

// Which rotor the box turns: the antenna tab chosen, or F9, switches the box to the other rotor,
// once the running pass or query has returned (both read the box's status first).
class CRotorSelection : public QObject
{
    Q_OBJECT

public:
    CRotorSelection(CVorlaneAzimuthalWidget *map, QObject *parent);

    // The tab of antenna `index` was chosen: the box switches to its rotor if it is on the other.
    void selectForTab(int index);
    // F9: the map's current rotor becomes the one the box is not on.
    void toggle();

private:
    void toggleNow();

    CVorlaneAzimuthalWidget *m_map;
};
