#pragma once

#include "config/csharingsettings.h"

#include <QDialog>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Sharing: whether the program shares the box on the network, where it listens, the addresses
// allowed to use the box's own protocol, and the token for clients from other computers, shown
// only when it is made. OK writes the [Sharing] group.
class CSharingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CSharingDialog(QWidget *parent = nullptr);

    void setSettings(const CSharingSettings &settings);
    CSharingSettings settings() const;
    // Fills the dialog from a freshly loaded configuration.
    void loadSettings();

    // The token on show (empty while it is hidden), for the copy button.
    QString shownToken() const { return m_shownToken; }
    // The panel's page for a browser: on another computer's it carries the token after "#token=", when
    // the token is on show (a fragment never reaches the server, so it is in no log).
    static QString pageUrl(const CSharingSettings &settings, const QString &shownToken);

public slots:
    void accept() override;

private:
    void createFields();
    QHBoxLayout *createUrlRow();
    QHBoxLayout *createTokenRow();
    void connectFields();
    void makeToken();
    void updateTokenLine();
    void updateUrl();
    // Empty when the fields can be saved; otherwise why not.
    QString problem() const;

    CSharingSettings m_settings;
    QString m_shownToken;
    QCheckBox *m_enabled = nullptr;
    QLineEdit *m_address = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_allowed = nullptr;
    QLineEdit *m_token = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_newToken = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_copyUrl = nullptr;
    QLabel *m_problem = nullptr;
};
