#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class CBandFollowing;
class CSettingsRecord;
class CSharingDialog;
class CSharingServer;
class CVorlaneRemoteControl;

// The window's part in sharing the box: the server as the [Sharing] group says, and the "Sharing…"
// dialog, whose OK applies the group at once.
class CWindowSharing : public QObject
{
    Q_OBJECT

public:
    // `window` owns the server and the dialog; the server serves `device`; band following, if set up,
    // feeds the state its fields.
    CWindowSharing(QWidget *window, CVorlaneRemoteControl *device, CBandFollowing *bandFollowing);

    // Starts, moves or stops the server as the record's [Sharing] group says.
    void apply(const CSettingsRecord &record);
    // Not modal; a second request raises the open dialog.
    void showDialog();
    CSharingServer *server() const { return m_server; }

private:
    QWidget *m_window;
    CVorlaneRemoteControl *m_device;
    QPointer<CBandFollowing> m_bandFollowing;
    QPointer<CSharingDialog> m_dialog;
    CSharingServer *m_server = nullptr;
};
