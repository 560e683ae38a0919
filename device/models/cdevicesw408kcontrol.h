/*
 * Declares the control of a box that switches antennas and radios and has a split mode. Commands,
 * status decoding and panel work are overrides, so code holding a CVorlaneRemoteControl reaches
 * this behaviour through the base class. The split flag, blink counter and label lists are kept
 * per control.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "device/cvorlaneremotecontrol.h"

class QLabel;

// The switch box in use: antennas and radios switched by the box, no rotors, a split function.
// Its counts and flags are its registry entry's (device/models/cdevicemodelregistry.cpp).
class CDeviceSW408KControl : public CVorlaneRemoteControl
{
    Q_OBJECT

public:
    // The default argument finds the answers by this class's own meta object. Without Q_OBJECT
    // above, staticMetaObject would be an inherited one.
    explicit CDeviceSW408KControl(
        const CSettingsRecord &config,
        const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CDeviceSW408KControl() override;

    bool toggleAntenna(int index) override;
    bool toggleTxAntenna(int index) override;
    bool toggleSplit(int index) override;
    bool toggleRadio(int index) override;
    bool toggleRotor() override;
    void monitore() override;
    void activateSplit() override;
    void layoutPanel(int width, int height) override;
    void decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;

    bool isSplitArmed() const;
    // Returns a copy of the list, but its pointers still refer to the same labels.
    QList<QLabel *> antennaLabels() const;
    QList<QLabel *> radioLabels() const;

private slots:
    void onSplitLedClick(bool checked);
    void onAtennaButtonClicked(int index, bool state);

private:
    bool m_splitArmed = false;
    int m_blinkCounter = 0;
    QList<QLabel *> m_antennaLabels;
    QList<QLabel *> m_radioLabels;
    QStringList m_radioNames;
};
