#include "sharing/csharingprotocol.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace CSharingProtocol {

BoxRequest parseBoxLine(const QByteArray &rawLine, int antennaCount, int radioCount)
{
    QByteArray line = rawLine;
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    BoxRequest request;
    if (line.isEmpty())
        return request;
    request.kind = BoxRequestKind::Unknown;
    if (line.size() != 2 || line.at(0) != 'K')
        return request;
    const char code = line.at(1);
    if (code == '0') {
        request.kind = BoxRequestKind::Status;
    } else if (code >= '1' && code <= '6' && code - '1' < antennaCount) {
        request.kind = BoxRequestKind::Antenna;
        request.index = code - '1';
    } else if (code >= '7' && code <= '9' && code - '7' < radioCount) {
        request.kind = BoxRequestKind::Radio;
        request.index = code - '7';
    } else if (code >= 'A' && code <= 'F' && code - 'A' < antennaCount) {
        request.kind = BoxRequestKind::Split;
        request.index = code - 'A';
    }
    return request;
}

QByteArray statusReply(quint8 byte1, quint8 byte2)
{
    QByteArray reply("ST=");
    reply.append(char(byte1));
    reply.append(char(byte2));
    reply.append("\r\n");
    return reply;
}

bool SharedState::operator==(const SharedState &other) const
{
    return linkUp == other.linkUp && linkReason == other.linkReason && known == other.known
           && send == other.send && split == other.split && antenna == other.antenna && radio == other.radio
           && antennaNames == other.antennaNames && radioNames == other.radioNames
           && bandFollowing == other.bandFollowing;
}

QJsonObject stateMessage(const SharedState &state)
{
    QJsonObject link{{QStringLiteral("up"), state.linkUp}, {QStringLiteral("reason"), state.linkReason}};
    QJsonObject body;
    body.insert(QStringLiteral("link"), link);
    body.insert(QStringLiteral("power"), state.linkUp && state.known);
    const QJsonValue unknown(QJsonValue::Null);
    body.insert(QStringLiteral("send"), state.known ? QJsonValue(state.send) : unknown);
    body.insert(QStringLiteral("split"), state.known ? QJsonValue(state.split) : unknown);
    body.insert(QStringLiteral("antenna"), state.known ? QJsonValue(state.antenna) : unknown);
    body.insert(QStringLiteral("radio"), state.known ? QJsonValue(state.radio) : unknown);
    body.insert(QStringLiteral("antennas"), QJsonArray::fromStringList(state.antennaNames));
    body.insert(QStringLiteral("radios"), QJsonArray::fromStringList(state.radioNames));
    const SharedBandFollowing &following = state.bandFollowing;
    if (following.setUp) {
        body.insert(QStringLiteral("following"), following.following);
        body.insert(QStringLiteral("held"),
                    following.heldAntenna > 0
                        ? QJsonValue(QJsonObject{{QStringLiteral("antenna"), following.heldAntenna}})
                        : unknown);
        QJsonArray rigs;
        for (const SharedRig &rig : following.rigs) {
            if (!rig.known) {
                rigs.append(unknown);
                continue;
            }
            rigs.append(QJsonObject{{QStringLiteral("frequency"), double(rig.frequencyHz)},
                                    {QStringLiteral("band"), rig.band.isEmpty() ? unknown : QJsonValue(rig.band)}});
        }
        body.insert(QStringLiteral("rigs"), rigs);
    }
    return QJsonObject{{QStringLiteral("state"), body}};
}

namespace {
JsonRequest error(const QString &text)
{
    JsonRequest request;
    request.errorText = text;
    return request;
}

// A whole number in JSON (1, not 1.5 or "1").
bool wholeNumber(const QJsonValue &value, int *number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d < -1e6 || d > 1e6 || d != double(int(d)))
        return false;
    *number = int(d);
    return true;
}
} // namespace

JsonRequest parseJsonLine(const QByteArray &line, int antennaCount, int radioCount)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return error(QStringLiteral("malformed JSON"));
    const QJsonObject object = document.object();
    if (object.size() != 1)
        return error(QStringLiteral("one of get, watch or set expected"));
    const QString key = object.begin().key();
    const QJsonValue value = object.begin().value();
    JsonRequest request;
    if (key == QLatin1String("get")) {
        if (value != QJsonValue(QStringLiteral("state")))
            return error(QStringLiteral("unknown get: only \"state\""));
        request.kind = JsonRequestKind::GetState;
        return request;
    }
    if (key == QLatin1String("watch")) {
        if (!value.isBool())
            return error(QStringLiteral("watch takes true or false"));
        request.kind = JsonRequestKind::Watch;
        request.watch = value.toBool();
        return request;
    }
    if (key != QLatin1String("set"))
        return error(QStringLiteral("unknown key: %1").arg(key.left(32)));
    const QJsonObject set = value.toObject();
    if (!value.isObject() || set.size() != 1)
        return error(QStringLiteral("set takes one of antenna, radio or split"));
    request.setKey = set.begin().key();
    int limit = 0;
    if (request.setKey == QLatin1String("antenna"))
        limit = antennaCount;
    else if (request.setKey == QLatin1String("radio"))
        limit = radioCount;
    else if (request.setKey == QLatin1String("split"))
        limit = qMin(antennaCount, 6);
    else
        return error(QStringLiteral("unknown key: %1").arg(request.setKey.left(32)));
    if (!wholeNumber(set.begin().value(), &request.setValue) || request.setValue < 1 || request.setValue > limit)
        return error(QStringLiteral("bad value: %1 takes 1 to %2").arg(request.setKey).arg(limit));
    request.kind = JsonRequestKind::Set;
    return request;
}

QByteArray jsonLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray answerLine(bool ok, const QString &errorText)
{
    QJsonObject answer{{QStringLiteral("ok"), ok}};
    if (!ok)
        answer.insert(QStringLiteral("error"), errorText);
    return jsonLine(answer);
}

namespace {
// Letters, digits and the characters of a host name, an IPv4 or a bracketed IPv6 address and a port.
bool plainHost(const QByteArray &host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

HttpRequest parseHttpRequest(const QByteArray &bytes)
{
    HttpRequest request;
    const auto bad = [&request](const char *why) {
        request.status = HttpRequest::Status::Bad;
        request.error = why;
        return request;
    };
    int at = 0;
    int headers = 0;
    bool first = true;
    while (true) {
        const int end = bytes.indexOf('\n', at);
        const int length = (end < 0 ? bytes.size() : end) - at;
        if (length > MaxHttpLineLength)
            return bad("linha HTTP longa demais");
        if (end < 0) {
            if (bytes.size() >= MaxHttpRequestBytes)
                return bad("pedido HTTP longo demais");
            return request;
        }
        QByteArray line = bytes.mid(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;
        if (at > MaxHttpRequestBytes)
            return bad("pedido HTTP longo demais");
        if (first) {
            first = false;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(1).startsWith('/') ||
                !parts.at(2).startsWith("HTTP/1."))
                return bad("pedido HTTP invalido");
            request.path = parts.at(1).split('?').first();
            continue;
        }
        if (line.isEmpty())
            break;
        if (++headers > MaxHttpHeaders)
            return bad("cabecalhos HTTP demais");
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return bad("cabecalho HTTP invalido");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host")
            request.host = value;
        else if (name == "origin") {
            request.origin = value;
            request.hasOrigin = true;
        } else if (name == "upgrade")
            request.webSocket = value.toLower() == "websocket";
    }
    if (!plainHost(request.host))
        return bad("pedido HTTP sem Host valido");
    request.status = HttpRequest::Status::Complete;
    request.length = at;
    return request;
}

bool isLoopbackHost(const QByteArray &host)
{
    QByteArray name = host.toLower();
    // Without the port.
    const int close = name.lastIndexOf(']');
    const int colon = name.lastIndexOf(':');
    if (name.startsWith('[')) {
        if (close < 0)
            return false;
        name = name.mid(1, close - 1);
    } else if (colon >= 0) {
        name = name.left(colon);
    }
    if (name == "localhost")
        return true;
    const QHostAddress address(QString::fromLatin1(name));
    return !address.isNull() && address.isLoopback();
}

bool isOwnOrigin(const QByteArray &origin, const QByteArray &host)
{
    return !host.isEmpty() && origin.toLower() == "http://" + host.toLower();
}

QByteArray httpResponse(int code, const QByteArray &type, const QByteArray &body, const QByteArray &host)
{
    QByteArray reason = "OK";
    if (code == 403)
        reason = "Forbidden";
    else if (code == 404)
        reason = "Not Found";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src ws://" +
            (plainHost(host) ? host : QByteArray("localhost")) +
            "; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "X-Frame-Options: DENY\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Connection: close\r\n\r\n";
    return head + body;
}

} // namespace CSharingProtocol
