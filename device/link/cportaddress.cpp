#include "device/link/cportaddress.h"

#include <QHostAddress>
#include <QStringList>

namespace {

// ASCII digits only, so digits of other scripts fail. Empty text fails too, which is how parse
// notices a missing port.
bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Four dotted decimal parts of at most three digits, each up to 255.
bool isIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // The length test comes before toInt, so the number cannot overflow; "256" fails on its
        // value, "0001" on its length.
        if (!isDigits(part) || part.size() > 3 || part.toInt() > 255)
            return false;
    }
    return true;
}

// Letters, digits and inner hyphens in labels of up to 63 characters; the last label is not
// all digits, so "1.2.3" or "4001" is no host name.
bool isHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        // An empty label means a leading, trailing or doubled dot, so "box." is refused.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!ok)
                return false;
        }
    }
    return !isDigits(labels.last());
}

bool isBracketedIpv6(const QString &text, QString *host)
{
    if (text.size() < 3 || !text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        return false;
    const QString inner = text.mid(1, text.size() - 2);
    QHostAddress address;
    if (!address.setAddress(inner) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    *host = inner;
    return true;
}

} // namespace

CPortAddress CPortAddress::parse(const QString &name)
{
    CPortAddress result;
    static const QString Scheme = QStringLiteral("tcp://");
    const bool schemed = name.startsWith(Scheme, Qt::CaseInsensitive);
    const QString rest = schemed ? name.mid(Scheme.size()) : name;

    // The port is what follows the last colon; an IPv6 address keeps its colons in brackets.
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    const QString hostPart = colon < 0 ? rest : rest.left(colon);
    const QString portPart = colon < 0 ? QString() : rest.mid(colon + 1);

    QString host;
    bool hostOk = isBracketedIpv6(hostPart, &host);
    if (!hostOk && (isIpv4(hostPart) || isHostName(hostPart))) {
        host = hostPart;
        hostOk = true;
    }
    // Without a colon portPart is empty, so "COM3" ends here, with result left as constructed.
    if (!hostOk || !isDigits(portPart)) {
        if (schemed) {
            result.m_kind = Kind::BadNetwork;
            result.m_problem = QStringLiteral("tcp:// sem host:porta");
        }
        return result;
    }

    bool converted = false;
    const uint port = portPart.toUInt(&converted);
    // portPart is all digits here, so conversion fails only on overflow. "box:70000" is BadNetwork
    // even without the prefix.
    if (!converted || port < 1 || port > 65535) {
        result.m_kind = Kind::BadNetwork;
        result.m_problem = QStringLiteral("porta TCP %1 fora de 1-65535").arg(portPart);
        return result;
    }
    result.m_kind = Kind::Network;
    result.m_host = host;
    result.m_port = quint16(port);
    return result;
}
