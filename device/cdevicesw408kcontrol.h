/*
 * Declares a switch-box controller that describes its model and panel through overrides and keeps
 * the split state and the caption labels itself. CDeviceSW405PControl builds on it, replacing the
 * status query and the pass but reusing the panel and the split state.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "device/cvorlaneremotecontrol.h"

class QLabel;

// The switch box in use: six antennas, three radios, no rotors, a split function.
class CDeviceSW408KControl : public CVorlaneRemoteControl
{
    Q_OBJECT

public:
    explicit CDeviceSW408KControl(const CSettingsRecord &config);
    ~CDeviceSW408KControl() override;

    QString modelId() const override;
    QString modelTitle() const override;
    QString modelName() const override;
    QString relayBoxModel() const override;
    bool hasRelayBoxId() const override;
    int antennaCount() const override;
    int rotorCount() const override;
    bool toggleAntenna(int index) override;
    bool toggleTxAntenna(int index) override;
    bool toggleSplit(int index) override;
    bool toggleRadio(int index) override;
    bool toggleRotor() override;
    void monitore() override;
    bool allowsInterfaceModes() const override;
    void activateSplit() override;
    bool hasSendLed() const override;
    bool hasSplitLed() const override;
    int txLedCount() const override;
    int radioCount() const override;
    bool laysOutPanel() const override;
    void layoutPanel(int width, int height) override;
    bool hasLogo() const override;
    bool hasModelLabels() const override;
    bool showsLabelTitle() const override;
    bool hasLabelEditor() const override;
    // Takes two status bytes; the single-byte reply of CDeviceSW405PControl goes through that
    // class's own decoding instead.
    void decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2) override;
    void buildPanel(CVorlaneRemoteControlWidget *panel) override;

    // CDeviceSW405PControl lights its split LED from this, as its status byte carries no split
    // flag.
    bool isSplitArmed() const;
    QList<QLabel *> antennaLabels() const;
    // CDeviceSW405PControl hides these after buildPanel(), so they must be filled by then.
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
