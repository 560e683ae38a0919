#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include "device/cdevicestatus.h"
#include "sharing/csharingprotocol.h"

class CVorlaneRemoteControl;
class QTcpSocket;

// Shares the box with other programs on one TCP port. A client whose first byte is "{" speaks
// JSON lines; any other client speaks the box's own protocol, answered from the newest status
// the controller decoded (so clients add no traffic to the box), its commands pressed through
// the controller as the operator's are.
class CSharingServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxClients = 8;
    // A client whose unread answers pile up beyond this is closed, so that it cannot hold
    // the program's memory.
    static constexpr qint64 MaxUnsentBytes = 64 * 1024;
    static constexpr qint64 ReadChunkBytes = 4096;
    // Lines a client may send while one of its presses runs; they are served after it.
    static constexpr int MaxWaitingLines = 64;

    explicit CSharingServer(CVorlaneRemoteControl *device, QObject *parent = nullptr);
    ~CSharingServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    int clientCount() const { return m_clients.size(); }

    void setRadioNames(const QStringList &names);
    CSharingProtocol::SharedState state() const;

private:
    enum class Mode { Undecided, Box, Json };
    struct Client
    {
        QPointer<QTcpSocket> socket;
        QString address; // "host:port" for the log
        QByteArray buffer;
        Mode mode = Mode::Undecided;
        bool watching = false;
        bool pressing = false; // a press of this client's is running; its next lines wait
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void serveLines(Client *client);
    void serveBoxLine(Client *client, const QByteArray &line);
    void serveJsonLine(Client *client, const QByteArray &line);
    // The press, through the controller; the refusal's reason, empty when it went out.
    QString press(Client *client, CSharingProtocol::BoxRequestKind kind, int index, const QByteArray &what);
    void send(Client *client, const QByteArray &bytes);
    void drop(Client *client, const char *why);
    void onStatusDecoded(const CDeviceStatus &status);
    void onLinkStateChanged();
    void pushStateIfChanged();

    CVorlaneRemoteControl *m_device;
    QTcpServer m_server;
    QHash<QTcpSocket *, Client *> m_clients;
    QStringList m_radioNames;
    // The newest status since the link came up; invalid while it is down.
    CDeviceStatus m_status;
    CSharingProtocol::SharedState m_pushed;
};
