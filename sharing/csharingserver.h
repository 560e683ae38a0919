#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QWebSocketServer>

#include <functional>

#include "device/protocol/cdevicestatus.h"
#include "sharing/csharingprotocol.h"

class CVorlaneRemoteControl;
class QTcpSocket;
class QWebSocket;

// Shares the box with other programs on one TCP port. A client whose first byte is "{" speaks
// JSON lines; one that starts with "GET " asks for the panel's page or its WebSocket, which carries
// the same JSON, a message a line; any other client speaks the box's own protocol, answered from the
// newest status the controller decoded (so clients add no traffic to the box), its commands pressed
// through the controller as the operator's are.
class CSharingServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxClients = 8;
    // A client whose unread answers pile up beyond this is closed, so that it cannot hold
    // the program's memory.
    static constexpr qint64 MaxUnsentBytes = 64 * 1024;
    static constexpr int MaxRefusedWaiting = 32;
    static constexpr qint64 ReadChunkBytes = 4096;
    // Lines a client may send while one of its presses runs; they are served after it.
    static constexpr int MaxWaitingLines = 64;

    explicit CSharingServer(CVorlaneRemoteControl *device, QObject *parent = nullptr);
    ~CSharingServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QHostAddress serverAddress() const { return m_server.serverAddress(); }
    int clientCount() const { return m_clients.size(); }

    void setRadioNames(const QStringList &names);
    // What band following knows, read into every state; bandFollowingChanged() after each change of it.
    void setBandSource(std::function<CSharingProtocol::SharedBandFollowing()> source);
    void bandFollowingChanged();
    // Clients from addresses other than the loopback: JSON clients must give `token` first
    // ({"token":"..."}); box-protocol clients, which have no room for one, must come from an address
    // or subnet in `allowed` ("192.168.1.20", "192.168.1.0/24").
    void setAccess(const QString &token, const QStringList &allowed);
    // Equal texts, in a time that does not tell how much of the guess was right.
    static bool sameSecret(const QByteArray &given, const QByteArray &expected);
    // The pause before a refused client is closed, after `failures` refusals from its address.
    static int refusalDelayMs(int failures);
    CSharingProtocol::SharedState state() const;

private:
    enum class Mode { Undecided, Box, Json, Http };
    struct Client
    {
        QObject *key = nullptr; // in m_clients: the TCP socket, or the WebSocket
        QPointer<QTcpSocket> socket;
        QPointer<QWebSocket> web;
        QString address; // "host:port" for the log
        QByteArray buffer;
        Mode mode = Mode::Undecided;
        bool watching = false;
        bool pressing = false; // a press of this client's is running; its next lines wait
        bool trusted = false;  // on the loopback, or has given the token
        bool refused = false;  // waits out its pause before it is closed
        QHostAddress peer;
        QPointer<QObject> closedSocket; // dropped during a press: deleted when the press returns
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    // A request for the page or the WebSocket, read with peeks: a WebSocket's handshake is left
    // whole in the socket for QWebSocketServer.
    void serveHttp(Client *client);
    void onWebConnection();
    void onWebMessage(QWebSocket *web, const QString &message);
    // Whether a new client has a place; logs the refusal when not.
    bool hasPlaceFor(const QString &address) const;
    static bool alive(const Client *client);
    static void flush(Client *client);
    void serveLines(Client *client);
    void serveBoxLine(Client *client, const QByteArray &line);
    void answerPoll(Client *client);
    void serveJsonLine(Client *client, const QByteArray &line);
    // The press, through the controller; the refusal's reason, empty when it went out.
    QString press(Client *client, CSharingProtocol::BoxRequestKind kind, int index, const QByteArray &what);
    void send(Client *client, const QByteArray &bytes);
    void drop(Client *client, const char *why);
    void forget(Client *client);
    // A failed attempt: logged, counted for the address, the client closed after a pause that
    // grows with the address's failures.
    void refuse(Client *client, const char *why, const QByteArray &answer = QByteArray());
    bool allowedForBoxProtocol(const QHostAddress &peer) const;
    void onStatusDecoded(const CDeviceStatus &status);
    void onLinkStateChanged();
    void updateStatusReply();
    void pushStateIfChanged();

    CVorlaneRemoteControl *m_device;
    QTcpServer m_server;
    QWebSocketServer m_webServer;
    QHash<QObject *, Client *> m_clients;
    QStringList m_radioNames;
    std::function<CSharingProtocol::SharedBandFollowing()> m_bandSource;
    QByteArray m_token;
    QList<QPair<QHostAddress, int>> m_allowed;
    QHash<QString, int> m_failures; // by address
    // The newest status since the link came up; invalid while it is down.
    CDeviceStatus m_status;
    QByteArray m_statusReply; // the answer to K0, empty while there is none
    CSharingProtocol::SharedState m_pushed;
};
