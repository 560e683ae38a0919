#pragma once

#include "bandfollow/cbandfollowsettings.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class CRigctldClient;
class QComboBox;
class QHideEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class CBandFollowDialog;
}

// Band following: on/off, the transmit lock, each radio's rigctld address with a test that
// reads the rig once, and the band x radio table of antennas. OK writes the [BandFollow] group.
class CBandFollowDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CBandFollowDialog(QWidget *parent = nullptr);
    ~CBandFollowDialog() override;

    Ui::CBandFollowDialog *ui() const { return m_ui; }

    // antennaNames: the six antennas as the operator named them; missing or empty names read "Antenna n".
    void setSettings(const CBandFollowSettings &settings, const QStringList &antennaNames);
    CBandFollowSettings settings() const;

    // Fills the dialog from a freshly loaded configuration.
    void loadSettings();

    // The antenna chosen for a band (row) and radio (column): 0 for none, 1..6.
    QComboBox *antennaChoice(int bandRow, int radio) const;

    // What a rig test shows once it has its answer: the frequency and band read, or why not.
    static QString frequencyText(qint64 hz);

    // Loads a fresh record, sets its band-following group to the dialog's values and saves it.
    void save();
    // Following was paused or resumed outside the dialog: its check box says so.
    void showEnabled(bool enabled);
    // Makes the dialog fit a screen with this available area (in the window's pixels): the whole
    // table where there is room, else as many rows as fit, and the table scrolls. Done for the
    // dialog's own screen when its settings are set.
    void fitToScreen(const QRect &available);

public slots:
    // Saves, then closes.
    void accept() override;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct RigRow
    {
        QLineEdit *address = nullptr;
        QPushButton *test = nullptr;
        QLabel *result = nullptr;
        QPointer<CRigctldClient> client;
    };

    void buildTable();
    void fitTable();
    void startTest(int radio);
    void stopTest(int radio);
    void onRigStateChanged(int radio);

    Ui::CBandFollowDialog *m_ui;
    // Kept so that whatever the dialog does not edit goes back unchanged.
    CBandFollowSettings m_settings;
    RigRow m_rigs[CBandFollowSettings::RadioCount];
    QVector<QComboBox *> m_choices; // row-major: band row * RadioCount + radio
    int m_tableFullHeight = 0;      // every row shown
};
