#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The [Sharing] group of the INI file: whether the program shares the box on the network, where
// it listens, the token that clients from other computers present, and the addresses allowed to
// use the box's own protocol, which has no room for a token.
class CSharingSettings
{
public:
    static constexpr quint16 DefaultPort = 4540;
    // 128 bits, as 32 hexadecimal digits.
    static constexpr int TokenBytes = 16;

    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = DefaultPort;
    QString token;       // empty until sharing is first turned on
    QStringList allowed; // addresses or subnets ("192.168.1.20", "192.168.1.0/24") for the box protocol

    // Reads the group; a missing file (nullptr) or group gives the defaults; a bad port reads as the
    // default.
    void load(const QSettings *file);
    void save(QSettings &file) const;
    static QString group() { return QStringLiteral("Sharing"); }

    // A new token from the system's generator.
    static QString newToken();

    bool operator==(const CSharingSettings &other) const;
    bool operator!=(const CSharingSettings &other) const { return !(*this == other); }
};
