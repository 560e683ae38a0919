// Which port names open a TCP connection and which stay serial port names.

#include <QtTest>

#include "device/link/cportaddress.h"

// Test table columns hold their values as meta types, so Kind has to be declared as one before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(CPortAddress::Kind)

class TestCPortAddress : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this first to fill the table, then runs parse() once for each row.
    void parse_data();
    void parse();
};

void TestCPortAddress::parse_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CPortAddress::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    const auto serial = CPortAddress::Kind::Serial;
    const auto network = CPortAddress::Kind::Network;
    const auto bad = CPortAddress::Kind::BadNetwork;

    QTest::newRow("IPv4 and port") << "192.168.1.20:4001" << network << "192.168.1.20" << 4001;
    QTest::newRow("host name with dots") << "shackpi.local:3001" << network << "shackpi.local" << 3001;
    // Ports 1 here and 65535 in the next row are the ends of the valid range; 0 and 65536 further
    // down are refused.
    QTest::newRow("single label host") << "localhost:1" << network << "localhost" << 1;
    QTest::newRow("host with hyphen") << "serial-server-2:65535" << network << "serial-server-2" << 65535;
    QTest::newRow("tcp scheme") << "tcp://shackpi.local:3001" << network << "shackpi.local" << 3001;
    QTest::newRow("tcp scheme in capitals") << "TCP://10.0.0.7:23" << network << "10.0.0.7" << 23;
    // The brackets only separate the address from the port and are not part of the host.
    QTest::newRow("IPv6 in brackets") << "[::1]:4001" << network << "::1" << 4001;
    QTest::newRow("IPv6 with scheme") << "tcp://[fe80::1%eth0]:4001" << network << "fe80::1%eth0" << 4001;
    // The port is read as decimal despite the leading zero: 04001 is 4001.
    QTest::newRow("leading zeros in port") << "box.lan:04001" << network << "box.lan" << 4001;
    // Parsing judges only the form of the name; whether the host exists plays no part.
    QTest::newRow("unresolvable name still a network name")
        << "nonexistent.invalid:4001" << network << "nonexistent.invalid" << 4001;

    QTest::newRow("Windows port") << "COM3" << serial << "" << 0;
    QTest::newRow("Windows port with colon") << "COM3:" << serial << "" << 0;
    QTest::newRow("device path") << "/dev/ttyUSB0" << serial << "" << 0;
    QTest::newRow("by-path name full of colons")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" << serial << "" << 0;
    QTest::newRow("by-path name ending in digits")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1" << serial << "" << 0;
    // The end looks like a port, 1, but what precedes the last colon contains colons itself and so
    // is no host name.
    QTest::newRow("relative by-path name") << "pci-0000:00:14.0-usb-0:2:1" << serial << "" << 0;
    QTest::newRow("host without port digits") << "shackpi.local:" << serial << "" << 0;
    QTest::newRow("port not digits") << "shackpi.local:http" << serial << "" << 0;
    // Without brackets the port cannot be told apart, since ::1:4001 is also a complete IPv6
    // address.
    QTest::newRow("IPv6 without brackets") << "::1:4001" << serial << "" << 0;
    QTest::newRow("bracketed non-IPv6") << "[shackpi]:4001" << serial << "" << 0;
    QTest::newRow("numbers only") << "1234:5" << serial << "" << 0;
    // A host made only of numbers has to be a full IPv4 address, so this row, the one before and
    // the one after stay serial.
    QTest::newRow("IPv4 part above 255") << "192.168.1.256:4001" << serial << "" << 0;
    QTest::newRow("three dotted numbers") << "10.0.1:4001" << serial << "" << 0;
    QTest::newRow("label starting with hyphen") << "-box:4001" << serial << "" << 0;
    QTest::newRow("underscore in host") << "my_box:4001" << serial << "" << 0;
    QTest::newRow("blank around name") << " box:4001" << serial << "" << 0;
    QTest::newRow("empty") << "" << serial << "" << 0;

    // These names clearly mean a network connection but cannot be used, so they are reported as
    // bad instead of being tried as serial ports.
    QTest::newRow("port above range") << "shackpi.local:65536" << bad << "" << 0;
    QTest::newRow("port zero") << "192.168.1.20:0" << bad << "" << 0;
    // Too large for 32 bits; it has to be refused, not wrapped round to some valid port.
    QTest::newRow("port far above range") << "[::1]:99999999999" << bad << "" << 0;
    // The scheme settles that a network is meant, so a missing port is an error here, while
    // shackpi.local: without the scheme is a serial name.
    QTest::newRow("tcp scheme without port") << "tcp://shackpi.local" << bad << "" << 0;
    QTest::newRow("tcp scheme with empty port") << "tcp://shackpi.local:" << bad << "" << 0;
    QTest::newRow("tcp scheme on a device path") << "tcp:///dev/ttyUSB0" << bad << "" << 0;
}

void TestCPortAddress::parse()
{
    QFETCH(QString, name);
    QFETCH(CPortAddress::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);

    const CPortAddress address = CPortAddress::parse(name);
    QCOMPARE(address.kind(), kind);
    // BadNetwork does not count as a network address, so isNetwork() alone tells whether host and
    // port can be used.
    QCOMPARE(address.isNetwork(), kind == CPortAddress::Kind::Network);
    QCOMPARE(address.host(), host);
    QCOMPARE(int(address.port()), port);
    // Only a bad network name carries a problem text; a serial name is a normal result, even an
    // empty one.
    QCOMPARE(address.problem().isEmpty(), kind != CPortAddress::Kind::BadNetwork);
}

QTEST_GUILESS_MAIN(TestCPortAddress)
#include "tst_cportaddress.moc"
