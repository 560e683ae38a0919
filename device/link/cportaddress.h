#pragma once

#include <QString>
#include <QtGlobal>

// What a configured port name stands for. A name is a network name only when it is
// "tcp://" followed by host and port, or a host name or IPv4 address, or an IPv6 address in
// brackets, then a colon and digits ("192.168.1.20:4001", "shackpi.local:3001",
// "[fe80::1]:4001"). Anything else ("COM3", "/dev/ttyUSB0", a by-path name full of colons)
// is a serial port name.
class CPortAddress
{
public:
    enum class Kind {
        Serial,    // open as a serial port
        Network,   // a raw TCP connection to host:port
        BadNetwork // looks like a network name but cannot be one (port 0 or above 65535, no port after tcp://)
    };

    static CPortAddress parse(const QString &name);

    Kind kind() const { return m_kind; }
    bool isNetwork() const { return m_kind == Kind::Network; }
    // Network names only: the host as the resolver takes it (IPv6 without brackets) and the port.
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // Why a BadNetwork name cannot be used, for the log.
    QString problem() const { return m_problem; }

private:
    Kind m_kind = Kind::Serial;
    QString m_host;
    quint16 m_port = 0;
    QString m_problem;
};
