#pragma once

#include <QObject>
#include <QShortcut>
#include <QVector>

class CMemoryButton;
class CVorlaneRemoteControl;
class CVorlaneRemoteControlWidget;

// The window's function keys, made on the window (window-wide) with the tool tips that name them:
// Shift+F1…Shift+F10 for the memories and F12 for "+180", F9 for the rotor toggle, F1… for the
// antennas, F5… for their TX flags and F7… for the radios. The window connects them to its slots.
class CWindowShortcuts : public QObject
{
    Q_OBJECT

public:
    explicit CWindowShortcuts(QWidget *window);

    // `buttons`: the ten memory buttons, then "+180".
    void createMemoryKeys(const QVector<CMemoryButton *> &buttons);
    void createPanelKeys(CVorlaneRemoteControlWidget *panel);
    // The radios' keys (F9 among them on a box without rotors, which then has no rotor toggle), the
    // panel's LED tool tips, and which keys the model switches on.
    void createRadioKeys(CVorlaneRemoteControl *device);

    // The memories' keys, "+180" last.
    QVector<QShortcut *> memoryKeys() const { return m_memory; }
    QVector<QShortcut *> antennaKeys() const { return m_antenna; }
    QVector<QShortcut *> txKeys() const { return m_tx; }
    QVector<QShortcut *> radioKeys() const { return m_radio; }
    // Null on a box without rotors that has radios.
    QShortcut *rotorToggle() const { return m_rotorToggle; }

    // The panel's antenna or TX button of `key` toggled and pressed, as a click does.
    void pressAntenna(QShortcut *key, CVorlaneRemoteControlWidget *panel) const;
    void pressTx(QShortcut *key, CVorlaneRemoteControlWidget *panel) const;

    template <typename Receiver, typename Slot>
    static void connectEach(const QVector<QShortcut *> &keys, Receiver *receiver, Slot slot)
    {
        for (QShortcut *key : keys)
            QObject::connect(key, &QShortcut::activated, receiver, slot);
    }

private:
    QShortcut *add(const QString &key);

    QWidget *m_window;
    QVector<QShortcut *> m_memory;
    QVector<QShortcut *> m_antenna;
    QVector<QShortcut *> m_tx;
    QVector<QShortcut *> m_radio;
    QShortcut *m_rotorToggle = nullptr;
};
