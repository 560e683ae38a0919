/*
 * Edits the sharing settings in memory and writes them to the configuration on OK. loadSettings()
 * passes a freshly read record to setSettings(), which fills the widgets; settings() reads them
 * back, and the page address, the checks and the save all work from its result. The token has no
 * editable field, so m_settings carries it from load to save, while m_shownToken holds it only if
 * it was made since the last setSettings(). Changes of address, port or token lead to updateUrl(),
 * which keeps the page line in step.
 */
#include "dialogs/csharingdialog.h"

#include "config/csettingsrecord.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The order matters: the fields and both rows must exist before connectFields() connects them, and
// setSettings() writes to all of them. The default settings only give the widgets a defined state;
// loadSettings() brings in the stored ones.
CSharingDialog::CSharingDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sharingDialog"));
    setWindowTitle(tr("Sharing"));

    createFields();

    auto *listenHint = new QLabel(tr("127.0.0.1 serves this computer only. Another address (this computer's "
                                     "address in the house network, or 0.0.0.0 for all) lets other computers in."),
                                  this);
    listenHint->setWordWrap(true);
    auto *boxHint = new QLabel(tr("Programs that speak the box's own protocol cannot give a token: anyone who can "
                                  "reach the port from an address listed here can switch the box. They are always "
                                  "served on this computer."),
                               this);
    boxHint->setWordWrap(true);

    QHBoxLayout *tokenRow = createTokenRow();
    auto *tokenHint = new QLabel(tr("Clients from other computers give this token first. It is shown only when it "
                                    "is made: copy it now. A new token shuts out every client given the old one."),
                                 this);
    tokenHint->setWordWrap(true);

    QHBoxLayout *urlRow = createUrlRow();
    auto *urlHint = new QLabel(tr("The panel in a browser, on a phone too. From another computer the address "
                                  "carries the token, shown only while the token is on show."),
                               this);
    urlHint->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Listen on"), m_address);
    form->addRow(QString(), listenHint);
    form->addRow(tr("Port"), m_port);
    form->addRow(tr("Box protocol from"), m_allowed);
    form->addRow(QString(), boxHint);
    form->addRow(tr("Token"), tokenRow);
    form->addRow(QString(), tokenHint);
    form->addRow(tr("Page"), urlRow);
    form->addRow(QString(), urlHint);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to the override, so OK closes the dialog only once the fields have passed problem().
    connect(buttons, &QDialogButtonBox::accepted, this, &CSharingDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(m_enabled);
    column->addLayout(form);
    column->addWidget(m_problem);
    column->addWidget(buttons);

    connectFields();
    setSettings(CSharingSettings());
    // Wide enough for the token, and tall enough for the wrapped hints at that width.
    setMinimumWidth(600);
    resize(600, column->heightForWidth(600));
}

void CSharingDialog::createFields()
{
    m_enabled = new QCheckBox(tr("Share the box with other programs and computers"), this);
    m_enabled->setObjectName(QStringLiteral("sharingEnabled"));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("sharingAddress"));
    m_address->setPlaceholderText(QStringLiteral("127.0.0.1"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("sharingPort"));
    // Port 0 cannot be entered, and the upper end fits a quint16, so the cast in settings() loses
    // nothing. A stored port outside the range is clamped by the spin box.
    m_port->setRange(1, 65535);
    m_allowed = new QLineEdit(this);
    m_allowed->setObjectName(QStringLiteral("sharingAllowed"));
    m_allowed->setPlaceholderText(tr("e.g. 192.168.1.20, 192.168.1.0/24"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("sharingProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->setWordWrap(true);
    // A hidden widget takes no room in the column; accept() shows it when a field is refused.
    m_problem->hide();
}

// The page's address, read-only, with Copy beside it.
QHBoxLayout *CSharingDialog::createUrlRow()
{
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("sharingUrl"));
    m_url->setReadOnly(true);
    m_copyUrl = new QPushButton(tr("Copy"), this);
    m_copyUrl->setObjectName(QStringLiteral("sharingUrlCopy"));
    // Made without a parent: the form takes the row over when addRow() receives it.
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(m_url, 1);
    urlRow->addWidget(m_copyUrl);
    return urlRow;
}

// The token field, read-only, with Copy and New token beside it.
QHBoxLayout *CSharingDialog::createTokenRow()
{
    m_token = new QLineEdit(this);
    m_token->setObjectName(QStringLiteral("sharingToken"));
    m_token->setReadOnly(true);
    m_copy = new QPushButton(tr("Copy"), this);
    m_copy->setObjectName(QStringLiteral("sharingCopy"));
    m_newToken = new QPushButton(tr("New token"), this);
    m_newToken->setObjectName(QStringLiteral("sharingNewToken"));
    auto *tokenRow = new QHBoxLayout;
    tokenRow->addWidget(m_token, 1);
    tokenRow->addWidget(m_copy);
    tokenRow->addWidget(m_newToken);
    return tokenRow;
}

void CSharingDialog::connectFields()
{
    // Also fires when setSettings() ticks the box, so enabled settings without a token get one at
    // once. Turning sharing off and on again keeps the existing token.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        // Turned on for the first time: the token is made now, while the operator looks.
        if (on && m_settings.token.isEmpty())
            makeToken();
    });
    connect(m_newToken, &QPushButton::clicked, this, &CSharingDialog::makeToken);
    // textChanged also comes from setText(), so the address line follows loaded values as well as
    // typed ones.
    connect(m_address, &QLineEdit::textChanged, this, &CSharingDialog::updateUrl);
    connect(m_port, QOverload<int>::of(&QSpinBox::valueChanged), this, &CSharingDialog::updateUrl);
    connect(m_copyUrl, &QPushButton::clicked, this, [this]() { QApplication::clipboard()->setText(m_url->text()); });
    connect(m_copy, &QPushButton::clicked, this, [this]() {
        if (!m_shownToken.isEmpty())
            QApplication::clipboard()->setText(m_shownToken);
    });
}

// m_settings and m_shownToken are set before the check box, because its toggled handler reads the
// token and may make a new one. The address line may be rebuilt from half-filled fields on the
// way; the closing updateTokenLine() builds it from the final values.
void CSharingDialog::setSettings(const CSharingSettings &settings)
{
    m_settings = settings;
    m_shownToken.clear();
    m_enabled->setChecked(settings.enabled);
    m_address->setText(settings.address);
    m_port->setValue(settings.port);
    m_allowed->setText(settings.allowed.join(QStringLiteral(", ")));
    updateTokenLine();
}

CSharingSettings CSharingDialog::settings() const
{
    // Starts from the stored copy so that the token, which no widget can edit, is carried along.
    CSharingSettings s = m_settings;
    s.enabled = m_enabled->isChecked();
    s.address = m_address->text().trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : m_address->text().trimmed();
    s.port = quint16(m_port->value());
    s.allowed.clear();
    for (const QString &entry : m_allowed->text().split(QLatin1Char(','))) {
        if (!entry.trimmed().isEmpty())
            s.allowed << entry.trimmed();
    }
    return s;
}

void CSharingDialog::loadSettings()
{
    setSettings(CSettingsRecord().sharing);
}

// The new token lives only in the dialog until accept() saves it; after Cancel the configuration
// still holds the old one.
void CSharingDialog::makeToken()
{
    m_settings.token = CSharingSettings::newToken();
    m_shownToken = m_settings.token;
    updateTokenLine();
}

void CSharingDialog::updateTokenLine()
{
    m_token->setText(m_shownToken);
    m_token->setCursorPosition(0);
    // The placeholder is visible only while no token is shown, and tells a token that does not
    // exist yet from one that is stored but hidden.
    m_token->setPlaceholderText(m_settings.token.isEmpty() ? tr("made when sharing is turned on")
                                                           : tr("hidden: make a new one to see it"));
    m_copy->setEnabled(!m_shownToken.isEmpty());
    updateUrl();
}

void CSharingDialog::updateUrl()
{
    m_url->setText(pageUrl(settings(), m_shownToken));
    m_url->setCursorPosition(0);
}

QString CSharingDialog::pageUrl(const CSharingSettings &settings, const QString &shownToken)
{
    QHostAddress address(settings.address);
    // Text that does not parse as an IP address, such as a half-typed one or a host name, gives an
    // empty page line.
    if (address.isNull())
        return QString();
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any) {
        // Listening on every address: the first that another computer can reach.
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    QString url = QStringLiteral("http://%1:%2/").arg(host).arg(settings.port);
    // Tested after the replacement above, so a wildcard address counts as reachable from outside
    // and gets the token, while a loopback address goes without.
    if (!address.isLoopback() && !shownToken.isEmpty())
        url += QStringLiteral("#token=") + shownToken;
    return url;
}

QString CSharingDialog::problem() const
{
    const CSharingSettings s = settings();
    if (QHostAddress(s.address).isNull())
        return tr("\"%1\" is not an address of this computer (such as 127.0.0.1 or 192.168.1.10).").arg(s.address);
    for (const QString &entry : s.allowed) {
        const bool subnet = !QHostAddress::parseSubnet(entry).first.isNull();
        if (!subnet && QHostAddress(entry).isNull())
            return tr("\"%1\" is neither an address nor a subnet.").arg(entry);
    }
    return QString();
}

// On a problem the dialog stays open with the reason shown and nothing is written.
void CSharingDialog::accept()
{
    const QString why = problem();
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    if (!why.isEmpty())
        return;
    // Read afresh with only the sharing part replaced, so the save keeps the other settings as
    // they stand in the file now.
    CSettingsRecord record;
    record.sharing = settings();
    record.save();
    QDialog::accept();
}
