// The port factory: which device a port name gets and how it is set up, and the seam through
// which a test hands the controller a device of its own (here the simulator's state machine in
// memory, without a pty).

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include "config/csettingsrecord.h"
#include "device/protocol/cboxlink.h"
#include "device/link/cportfactory.h"
#include "device/protocol/creplycodec.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/inmemoryfactory.h"
#include "tools/boxsim/boxsimulator.h"

namespace {

// A TCP port nobody listens on (the system picked it a moment ago).
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The server goes out of scope on return and its
    // destructor stops the listening, so the caller gets a number that was valid a moment ago and
    // now refuses connections.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Slots ending in _data fill the table for the test of the same name, which then runs once per
// row. The tests that open a port by name take the returned device into a unique_ptr, so it is
// freed even when a failing check returns early.
class TestCPortFactory : public QObject
{
    Q_OBJECT

private slots:
    void serialNamesGetASerialPortAtTheBoxSettings_data();
    void serialNamesGetASerialPortAtTheBoxSettings();
    void bitsPerByteCountsEveryBitOnTheLine_data();
    void bitsPerByteCountsEveryBitOnTheLine();
    void networkNamesGetAConnectingSocket();
    void unusableNamesGetNoDevice_data();
    void unusableNamesGetNoDevice();
    void controllerTalksToTheDeviceItIsHanded();
};

void TestCPortFactory::serialNamesGetASerialPortAtTheBoxSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("device path") << "/dev/vorlane-no-such-port";
    // Colons also separate host and port in a network name; a path under /dev/ that contains them
    // must still get a serial port.
    QTest::newRow("by-path name with colons") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    QTest::newRow("Windows name") << "COM3";
    // The prefix /dev/ takes 5 characters, so with a limit of 256 this adds 251 and lands exactly
    // on the longest accepted name.
    QTest::newRow("as long as a name may be")
        << QStringLiteral("/dev/") + QString(CPortFactory::MaxPortNameLength - 5, 'x');
}

void TestCPortFactory::serialNamesGetASerialPortAtTheBoxSettings()
{
    QFETCH(QString, name);
    CPortFactory factory;
    const CPortFactory::Opening opening = factory.open(name);
    std::unique_ptr<QIODevice> device(opening.device);
    // The cast gives null for a missing device as well as for one of another class, so the next
    // check covers both.
    auto *port = qobject_cast<QSerialPort *>(device.get());
    QVERIFY(port);
    // The serial layer shows a device path without its /dev/.
    QVERIFY2(name.endsWith(port->portName()), qPrintable(port->portName()));
    QCOMPARE(port->baudRate(), CBoxLink::BaudRate);
    QCOMPARE(int(port->dataBits()), CBoxLink::DataBits);
    // The link settings hold the parity as a letter; a letter other than E or O counts as no
    // parity here.
    const QSerialPort::Parity parity = CBoxLink::Parity == 'E'   ? QSerialPort::EvenParity
                                       : CBoxLink::Parity == 'O' ? QSerialPort::OddParity
                                                                 : QSerialPort::NoParity;
    QCOMPARE(port->parity(), parity);
    QCOMPARE(int(port->stopBits()), CBoxLink::StopBits);
    QCOMPARE(port->flowControl(), CBoxLink::FlowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    QCOMPARE(port->readBufferSize(), qint64(CReplyCodec::PortReadBufferSize));
    // These flags tell whether each setting was accepted. They must be true even though the port
    // itself fails to open.
    QVERIFY(opening.baudRate && opening.dataBits && opening.parity && opening.stopBits && opening.flowControl);
    // None of these exist here.
    QVERIFY(!opening.opened);
    // Only a network name may leave an attempt pending; a serial open has succeeded or failed by
    // the time it returns.
    QVERIFY(!opening.connecting);
    QVERIFY(!opening.error.isEmpty());
    // Text mode would translate line ends, and a status byte may have the value of one, so the
    // bytes must pass unchanged.
    QVERIFY(!port->isTextModeEnabled());
}

void TestCPortFactory::bitsPerByteCountsEveryBitOnTheLine_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("bits");
    // A byte costs one start bit plus data, parity and stop bits: 1+8+0+1 = 10 here, and 1+8+1+1 =
    // 11 with even parity.
    QTest::newRow("8N1") << 8 << 'N' << 1 << 10;
    QTest::newRow("8E1 has a parity bit") << 8 << 'E' << 1 << 11;
    // The parity bit makes up for the missing data bit: 1+7+1+1 = 10.
    QTest::newRow("7O1") << 7 << 'O' << 1 << 10;
    QTest::newRow("8N2") << 8 << 'N' << 2 << 11;
}

// The byte time of --pace and of the bench's floor follow from it.
void TestCPortFactory::bitsPerByteCountsEveryBitOnTheLine()
{
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QFETCH(int, bits);
    QCOMPARE(CBoxLink::bitsPerByte(dataBits, parity, stopBits), bits);
}

void TestCPortFactory::networkNamesGetAConnectingSocket()
{
    const quint16 port = closedPort();
    CPortFactory factory;
    const CPortFactory::Opening opening = factory.open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    std::unique_ptr<QIODevice> device(opening.device);
    auto *socket = qobject_cast<QTcpSocket *>(device.get());
    QVERIFY(socket);
    // The factory returns before the connection is settled, so the socket is neither opened nor
    // failed yet.
    QVERIFY(opening.connecting);
    QVERIFY(!opening.opened);
    QCOMPARE(socket->peerName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(socket->readBufferSize(), qint64(CReplyCodec::PortReadBufferSize));
    // Without an explicit NoProxy the socket would follow the application's proxy setting and
    // might not reach a box on the local network directly.
    QCOMPARE(socket->proxy().type(), QNetworkProxy::NoProxy);
    // Nobody listens: the attempt ends, it does not hang.
    QSignalSpy failed(socket, &QAbstractSocket::errorOccurred);
    // The wait runs the event loop and returns as soon as the error arrives; after 5 seconds it
    // gives up and the test fails.
    QVERIFY(failed.wait(5000));
    QCOMPARE(socket->error(), QAbstractSocket::ConnectionRefusedError);
}

void TestCPortFactory::unusableNamesGetNoDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    // The highest TCP port is 65535; the error has to quote the number that was refused.
    QTest::newRow("network port out of range") << "tcp://shackpi.local:70000"
                                               << "70000";
    // Opening "" would open the directory the serial layer puts before it.
    QTest::newRow("empty") << ""
                           << "no port set";
    // 5 characters of prefix plus 256 - 4 = 252 make 257, the first length that is refused.
    QTest::newRow("one character too long")
        << QStringLiteral("/dev/") + QString(CPortFactory::MaxPortNameLength - 4, 'x')
        << "port name of 257 characters, more than 256";
    QTest::newRow("far too long") << QString(100000, 'x') << "port name of 100000 characters, more than 256";
}

void TestCPortFactory::unusableNamesGetNoDevice()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    CPortFactory factory;
    const CPortFactory::Opening opening = factory.open(name);
    // With no device and both flags false, the error text is all a caller has to go on.
    QVERIFY(!opening.device);
    QVERIFY(!opening.opened);
    QVERIFY(!opening.connecting);
    QVERIFY2(opening.error.contains(error), qPrintable(opening.error));
}

void TestCPortFactory::controllerTalksToTheDeviceItIsHanded()
{
    // The simulator is declared before the controller, so it is destroyed after it and the
    // in-memory device does not outlive the box it talks to.
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(sim.control("set antenna 2", 0).compare(0, 2, "ok") == 0);
    QVERIFY(sim.control("heading 0 123", 0).compare(0, 2, "ok") == 0);
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    // The factory is moved into the controller below; this plain pointer is kept to read the names
    // it was asked for.
    InMemoryFactory *seen = factory.get();

    CVorlaneRemoteControl controller{CSettingsRecord()};
    controller.setPortFactory(std::move(factory));
    // A long interval: the test asks the box itself.
    controller.setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(controller.open(QStringLiteral("in-memory box")));
    QCOMPARE(seen->names, QStringList{QStringLiteral("in-memory box")});
    QVERIFY(controller.isOpen());

    const CDeviceStatus status = controller.getStatus();
    QVERIFY(status.valid);
    // The flags count from 0, so antenna 2 of the simulator is index 1.
    QVERIFY(status.antennaSelected[1]);
    QVERIFY(!status.antennaSelected[0]);
    QCOMPARE(controller.readAngle(), 123.0);
    QVERIFY(controller.toggleAntenna(3));
    // Index 3 is antenna 4, and it joins antenna 2 instead of replacing it. The comparison is
    // retried with the event loop running, as the command may reach the box only after the call
    // returns.
    QTRY_COMPARE(QString::fromStdString(sim.stateLine()).section(QLatin1Char(' '), 1, 1),
                 QStringLiteral("antenna=2,4"));
    controller.close();
    const QList<CVorlaneAntenna *> antennas = controller.antennas();
    qDeleteAll(antennas);
}

QTEST_MAIN(TestCPortFactory)
#include "tst_cportfactory.moc"
