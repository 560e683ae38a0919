#include "device/link/cportfactory.h"

#include <QNetworkProxy>
#include <QSerialPort>
#include <QTcpSocket>

#include "config/csettingsrecord.h"
#include "device/protocol/cboxlink.h"
#include "device/link/cportaddress.h"
#include "device/protocol/creplycodec.h"

QSerialPort::Parity CPortFactory::lineParity()
{
    return CBoxLink::Parity == 'N'   ? QSerialPort::NoParity
           : CBoxLink::Parity == 'E' ? QSerialPort::EvenParity
                                     : QSerialPort::OddParity;
}

QSerialPort::FlowControl CPortFactory::lineFlowControl()
{
    return CBoxLink::FlowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl;
}

static_assert(CPortFactory::MaxPortNameLength == CSettingsRecord::TextLimit,
              "a port name read from the settings file is always tried");

CPortFactory::Opening CPortFactory::open(const QString &portName)
{
    Opening opening;
    // Neither is a device: an empty name would open the device directory, a long one only costs.
    if (portName.isEmpty()) {
        opening.error = QStringLiteral("no port set");
        return opening;
    }
    if (portName.size() > MaxPortNameLength) {
        opening.error =
            QStringLiteral("port name of %1 characters, more than %2").arg(portName.size()).arg(MaxPortNameLength);
        return opening;
    }
    const CPortAddress address = CPortAddress::parse(portName);

    if (address.kind() == CPortAddress::Kind::BadNetwork) {
        opening.error = address.problem();
        return opening;
    }

    if (address.isNetwork()) {
        auto *socket = new QTcpSocket();
        // A device that never ends a line must not grow the input buffer without bound.
        socket->setReadBufferSize(CReplyCodec::PortReadBufferSize);
        // A serial server on the station's network is reached directly, never through a proxy.
        socket->setProxy(QNetworkProxy::NoProxy);
        // Commands are a few bytes each and the box answers each one: send them at once. The
        // option needs the connected socket.
        QObject::connect(socket, &QAbstractSocket::connected, socket,
                         [socket]() { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        socket->connectToHost(address.host(), address.port(), QIODevice::ReadWrite);
        opening.device = socket;
        opening.opened = socket->state() == QAbstractSocket::ConnectedState;
        opening.connecting = !opening.opened && socket->state() != QAbstractSocket::UnconnectedState;
        if (!opening.opened && !opening.connecting)
            opening.error = socket->errorString();
        return opening;
    }

    auto *port = new QSerialPort();
    port->setPortName(portName);
    opening.baudRate = port->setBaudRate(CBoxLink::BaudRate, QSerialPort::AllDirections);
    opening.dataBits = port->setDataBits(static_cast<QSerialPort::DataBits>(CBoxLink::DataBits));
    opening.parity = port->setParity(lineParity());
    opening.stopBits = port->setStopBits(static_cast<QSerialPort::StopBits>(CBoxLink::StopBits));
    opening.flowControl = port->setFlowControl(lineFlowControl());
    port->setReadBufferSize(CReplyCodec::PortReadBufferSize);
    // The port is not put into text mode: the commands are written as their wire bytes and the
    // replies are split into lines by the controller, so the bytes are the same on every platform.
    opening.opened = port->open(QIODevice::ReadWrite);
    if (!opening.opened)
        opening.error = port->errorString();
    opening.device = port;
    return opening;
}
