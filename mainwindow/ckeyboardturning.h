#pragma once

#include <QObject>
#include <QTimer>

class CVorlaneAzimuthalWidget;

// Turning the current antenna with held keys (Left/F10 counter-clockwise, Right/F11 clockwise):
// the first press starts the turn, auto-repeats only keep the stop from coming, and the stop comes
// a moment after the key is let go. A model that handles the arrow keys itself gets them first.
class CKeyboardTurning : public QObject
{
    Q_OBJECT

public:
    CKeyboardTurning(CVorlaneAzimuthalWidget *map, QObject *parent);

    void keyPress(int key);
    void keyRelease(int key);
    // 0 = stop, 1 = counter-clockwise, 2 = clockwise; once the running pass or query has returned.
    void changeDirection(int direction);
    // The key has been let go long enough: the turn stops.
    void stopAfterRelease();

private:
    void changeDirectionNow(int direction);

    CVorlaneAzimuthalWidget *m_map;
    QTimer m_timer;
    bool m_keyHeld = false;
    bool m_rotationRunning = false;
};
