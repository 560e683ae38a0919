#pragma once

#include <QSerialPort>
#include <QString>

class QIODevice;

// Makes the device the controller talks to for a configured port name: a serial port set to
// the box's line settings, or a raw TCP connection for a network name (see CPortAddress). The
// controller only ever sees a QIODevice, so a test can hand it any device through a factory of
// its own.
class CPortFactory
{
public:
    struct Opening
    {
        // The new device, owned by the caller from here on; null when the name cannot be used.
        QIODevice *device = nullptr;
        // Results of the line settings, in the order they were set; true where none apply.
        bool baudRate = true;
        bool dataBits = true;
        bool parity = true;
        bool stopBits = true;
        bool flowControl = true;
        // The device is open now.
        bool opened = false;
        // A network connection is under way (device is a QAbstractSocket): it is open once
        // the socket reports connected.
        bool connecting = false;
        // Why the device is not open, when it is not and not connecting.
        QString error;
    };

    // The longest port name that is tried: as much as the settings file keeps of a text.
    static constexpr int MaxPortNameLength = 256;

    virtual ~CPortFactory() = default;

    // The box's parity and flow control (device/protocol/cboxlink.h) in QSerialPort's terms.
    static QSerialPort::Parity lineParity();
    static QSerialPort::FlowControl lineFlowControl();

    // Creates the device for portName and starts opening it for reading and writing. An empty name
    // and one longer than MaxPortNameLength make no device.
    virtual Opening open(const QString &portName);
};
