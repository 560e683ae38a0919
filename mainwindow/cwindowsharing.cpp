#include "mainwindow/cwindowsharing.h"

#include <QHostAddress>
#include <QStringList>
#include <QWidget>

#include "app/logtext.h"
#include "bandfollow/cbandfollowing.h"
#include "config/csettingsrecord.h"
#include "config/csharingsettings.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/csharingdialog.h"
#include "sharing/csharingserver.h"

CWindowSharing::CWindowSharing(QWidget *window, CVorlaneRemoteControl *device, CBandFollowing *bandFollowing)
    : QObject(window), m_window(window), m_device(device), m_bandFollowing(bandFollowing)
{
}

void CWindowSharing::apply(const CSettingsRecord &record)
{
    const CSharingSettings &sharing = record.sharing;
    if (!sharing.enabled || m_device->radioCount() <= 0) {
        if (m_server)
            m_server->close();
        return;
    }
    if (sharing.token.isEmpty()) {
        // Turned on in the file by hand: a token is made, which the dialog can replace to show one.
        CSettingsRecord withToken;
        withToken.sharing.token = CSharingSettings::newToken();
        withToken.save();
        apply(withToken);
        return;
    }
    if (!m_server) {
        m_server = new CSharingServer(m_device, m_window);
        if (m_bandFollowing) {
            const QPointer<CBandFollowing> following = m_bandFollowing;
            m_server->setBandSource([following]() {
                return following ? following->sharedState() : CSharingProtocol::SharedBandFollowing();
            });
            connect(m_bandFollowing, &CBandFollowing::changed, m_server, &CSharingServer::bandFollowingChanged);
        }
    }
    m_server->setAccess(sharing.token, sharing.allowed);
    m_server->setRadioNames(QStringList(record.radioNames, record.radioNames + m_device->radioCount()));
    const QHostAddress address(sharing.address);
    if (address.isNull()) {
        qDebug("CMainWindow - [Sharing] address=%s nao e um endereco: partilha desligada",
               qUtf8Printable(logEscaped(sharing.address.left(64))));
        m_server->close();
        return;
    }
    if (!m_server->isListening() || m_server->serverAddress() != address || m_server->serverPort() != sharing.port)
        m_server->listen(address, sharing.port);
}

void CWindowSharing::showDialog()
{
    if (!m_dialog) {
        m_dialog = new CSharingDialog(m_window);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->loadSettings();
        connect(m_dialog, &QDialog::accepted, this, [this]() { apply(CSettingsRecord()); });
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}
