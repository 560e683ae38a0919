#include "sharing/csharingprotocol.h"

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

} // namespace CSharingProtocol
