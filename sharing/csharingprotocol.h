#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// What the sharing server says and understands, without sockets: the box's own line protocol
// for clients that talk to the program as to the box, and the JSON lines for scripts.
namespace CSharingProtocol {
// A box-protocol line longer than this, or as many bytes without a line end, closes the client:
// the box's commands are a few bytes long.
constexpr int MaxBoxLineLength = 64;
// A JSON line may carry the token and a few keys.
constexpr int MaxJsonLineLength = 1024;

enum class BoxRequestKind {
    Empty,   // a line end alone (the wire's doubled line ends)
    Status,  // K0
    Antenna, // K1..K6
    Radio,   // K7..K9
    Split,   // KA..KF
    Unknown
};

struct BoxRequest
{
    BoxRequestKind kind = BoxRequestKind::Empty;
    int index = -1; // 0-based antenna or radio
};

// One line of the switch box's protocol (CRs at its end dropped), for a box of antennaCount
// antennas and radioCount radios.
BoxRequest parseBoxLine(const QByteArray &line, int antennaCount, int radioCount);
// The box's answer to K0: "ST=", the two status bytes, CR LF.
QByteArray statusReply(quint8 byte1, quint8 byte2);

// What band following knows, as the window runs it.
struct SharedRig
{
    bool known = false; // the rig answers: its frequency is known
    qint64 frequencyHz = 0;
    QString band; // empty outside every band

    bool operator==(const SharedRig &other) const
    {
        return known == other.known && frequencyHz == other.frequencyHz && band == other.band;
    }
};

struct SharedBandFollowing
{
    bool setUp = false;      // following, the transmit lock or a rig is set; otherwise none of it is told
    bool following = false;  // on, not paused
    int heldAntenna = 0;     // 1-based: a switch waits for transmit to end; 0: none
    QVector<SharedRig> rigs; // per radio

    bool operator==(const SharedBandFollowing &other) const
    {
        return setUp == other.setUp && following == other.following && heldAntenna == other.heldAntenna
               && rigs == other.rigs;
    }
};

// The state a JSON client sees.
struct SharedState
{
    bool linkUp = false;
    QString linkReason; // the operator's words while the link is down
    bool known = false; // a status has come since the link came up
    bool send = false;
    bool split = false;
    int antenna = 0; // 1-based, 0: none
    int radio = 0;   // 1-based, 0: none
    QStringList antennaNames;
    QStringList radioNames;
    SharedBandFollowing bandFollowing;

    bool operator==(const SharedState &other) const;
    bool operator!=(const SharedState &other) const { return !(*this == other); }
};
// {"state":{...}}: antenna, radio, send and split are null while the box's state is unknown. With band
// following set up also "following", "held" ({"antenna":n} or null) and "rigs", one per radio: null while
// its rig is not heard, else {"frequency":hz,"band":"20m"}, the band null outside every band.
QJsonObject stateMessage(const SharedState &state);

enum class JsonRequestKind {
    Error,    // errorText says why
    GetState, // {"get":"state"}
    Watch,    // {"watch":true|false}
    Set,      // {"set":{"antenna"|"radio"|"split":n}}
};

struct JsonRequest
{
    JsonRequestKind kind = JsonRequestKind::Error;
    QString errorText;
    bool watch = false;
    QString setKey;  // "antenna", "radio" or "split"
    int setValue = 0; // 1-based as the operator counts
};

// One JSON line. Limits: antenna and split 1..antennaCount (split at most 6), radio 1..radioCount.
JsonRequest parseJsonLine(const QByteArray &line, int antennaCount, int radioCount);
// {"ok":true} or {"ok":false,"error":text}, as one line with its LF.
QByteArray answerLine(bool ok, const QString &error = QString());
QByteArray jsonLine(const QJsonObject &object);

// The panel's page is asked for in HTTP; its request is bounded as the other clients' lines are.
constexpr int MaxHttpLineLength = 1024;
constexpr int MaxHttpRequestBytes = 4096;
constexpr int MaxHttpHeaders = 32;
// From the first byte to the end of the request's headers.
constexpr int HttpRequestMs = 5000;

struct HttpRequest
{
    enum class Status { Incomplete, Complete, Bad };
    Status status = Status::Incomplete;
    const char *error = ""; // why a Bad request is closed, for the log
    QByteArray path;        // without the query
    QByteArray host;        // the Host header
    QByteArray origin;      // the Origin header, empty when missing
    bool hasOrigin = false;
    bool webSocket = false; // asks to be upgraded to a WebSocket
    int length = 0;         // bytes up to the end of the headers
};
// A GET request's head, as much of it as has come.
HttpRequest parseHttpRequest(const QByteArray &bytes);
// A Host header this computer's own browser uses for it: the loopback by name or by number. A page of
// another name (which a hostile name server may point at the loopback) is refused without a token.
bool isLoopbackHost(const QByteArray &host);
// The Origin a page served for `host` sends: "http://" and the Host header.
bool isOwnOrigin(const QByteArray &origin, const QByteArray &host);
// A whole response that closes the connection; the page's headers forbid framing, sniffing and
// anything fetched from elsewhere than `host`.
QByteArray httpResponse(int code, const QByteArray &type, const QByteArray &body, const QByteArray &host);
} // namespace CSharingProtocol
