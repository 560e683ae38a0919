/*
 * Polls a switch box whose status reply is "ST=" followed by one byte, and shows the result on the
 * antennas and the panel. monitore() runs one pass: it calls getStatus(), which sends K0, gathers
 * reply lines and has decodeStatusByte() unpack the byte into a status record. A record not marked
 * valid ends the pass early. The model names and counts override those of the base class, whose
 * split state and panel building are reused.
 */
#include "device/cdevicesw405pcontrol.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSerialPort>
#include <QThread>

#include "antenna/cvorlaneantenna.h"
#include "device/creplycodec.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
const char *const Hashes = "############################################";
// Each try waits at most 50 ms for bytes, so a silent box ends the query after about 1.5 s (31 x
// 50 ms).
constexpr int StatusTries = 31;
constexpr int ReplyLength = 5; // "ST=", the byte, LF
} // namespace

CDeviceSW405PControl::CDeviceSW405PControl(const CSettingsRecord &config) : CDeviceSW408KControl(config) {}

CDeviceSW405PControl::~CDeviceSW405PControl() = default;

QString CDeviceSW405PControl::modelId() const
{
    return QStringLiteral("RT509P");
}
QString CDeviceSW405PControl::modelTitle() const
{
    return QStringLiteral("RT-509P");
}
QString CDeviceSW405PControl::modelName() const
{
    return QStringLiteral("RT-509P");
}
QString CDeviceSW405PControl::relayBoxModel() const
{
    return QStringLiteral("SW-405");
}
int CDeviceSW405PControl::antennaCount() const
{
    return 6;
}
int CDeviceSW405PControl::rotorCount() const
{
    return 0;
}
int CDeviceSW405PControl::radioCount() const
{
    return 0;
}
int CDeviceSW405PControl::txLedCount() const
{
    return 0;
}

// Fills the record from the single byte, lowest bit first. For example 0x84 has bits 2 and 7 set:
// spare[2] becomes 1, the other antenna flags 0, and both transmitting and send become true.
void CDeviceSW405PControl::decodeStatusByte(CDeviceStatus &status, quint8 byte)
{
    for (int bit = 0; bit < 6; ++bit)
        status.spare[bit] = (byte >> bit) & 1;
    status.spareFlag = (byte >> 6) & 1;
    status.transmitting = (byte >> 7) & 1;
    status.send = status.transmitting;
    // A switch box answers for itself only.
    status.relayBoxId = 0;
}

CDeviceStatus CDeviceSW405PControl::getStatus()
{
    CDeviceStatus status;
    if (!isOpen()) {
        qDebug("................. CDeviceSW405PControl::getStatus() - Porta serial nao esta aberta");
        return status;
    }
    qDebug("%s", Hashes);
    qDebug("Comando [K0] receber status");
    const QByteArray query = CReplyCodec::switchCommand("K0");
    sendCommand(query, 1000);

    QByteArray buffer;
    // The port is checked before each try because the events served below may close it. A repeated
    // query uses up tries from the same budget and does not start a new count.
    for (int tries = StatusTries; tries > 0 && isOpen(); --tries) {
        m_port->waitForReadyRead(50);
        if (m_portFailed)
            handlePortFailure();
        QByteArray line;
        if (!readReplyLine(&line)) {
            qDebug("Dados recebidos: nada");
            QCoreApplication::processEvents();
            continue;
        }
        // Only the latest line counts.
        buffer = line;
        qDebug("Dados recebidos [%s]", qPrintable(CReplyCodec::replyTextWithoutLineFeeds(buffer)));
        if (CReplyCodec::hasErrorMarker(buffer)) {
            // The box was busy: ask again after a pause.
            buffer.clear();
            // The pause blocks this thread for a second, on top of the time the tries take.
            QThread::msleep(1000);
            sendCommand(query, 1000);
            continue;
        }
        // A shorter line does not end the wait: it stays in the buffer until a later line replaces
        // it, and is reported as an error if none does.
        if (buffer.size() >= ReplyLength)
            break;
    }

    const QString text = CReplyCodec::replyTextWithoutLineFeeds(buffer);
    if (buffer.isEmpty()) {
        qDebug("................. CDeviceSW405PControl::getStatus() empty");
    } else if (buffer.size() < ReplyLength) {
        qDebug("................. CDeviceSW405PControl::getStatus() - error [%s]", qPrintable(text));
    } else if (!text.startsWith(QLatin1String("ST="))) {
        qDebug("................. CDeviceSW405PControl::getStatus() - content error [%s]", qPrintable(text));
    } else {
        status.valid = true;
        // Index 3 is the byte right behind "ST="; the length test above guarantees that it exists.
        const quint8 byte = static_cast<quint8>(buffer.at(3));
        decodeStatusByte(status, byte);
        qDebug("[%d][%d][%d][%d][%d][%d] [%d][%d]", byte & 1, (byte >> 1) & 1, (byte >> 2) & 1, (byte >> 3) & 1,
               (byte >> 4) & 1, (byte >> 5) & 1, (byte >> 6) & 1, (byte >> 7) & 1);
    }
    // On every failure path the record goes back without valid being set here, which is what
    // monitore() tests.
    return status;
}

void CDeviceSW405PControl::monitore()
{
    const CDeviceStatus status = getStatus();
    CLedButton *power = m_panel ? m_panel->powerLed() : nullptr;
    // A failed pass only turns the power LED off; the antennas and the other LEDs keep what the
    // last good pass showed.
    if (!status.valid) {
        qDebug("CDeviceSW405PControl::monitore() ................. monitoring has fail");
        m_linkOk = false;
        if (power)
            power->setChecked(false);
        return;
    }
    noteValidStatus();
    if (power)
        power->setChecked(true);

    // Every antenna gets the new status before the panel changes, and their refreshPanel() comes
    // last, once the buttons and LEDs are set.
    for (CVorlaneAntenna *antenna : m_antennas)
        antenna->setStatus(status);
    if (m_panel) {
        const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
        QByteArray lit;
        // Bounded by both the buttons present and the six flags that decodeStatusByte() fills.
        // With six buttons and antennas 0 and 2 on, the logged text is "101000".
        for (int i = 0; i < buttons.size() && i < 6; ++i) {
            buttons.at(i)->setChecked(status.spare[i]);
            lit += status.spare[i] ? '1' : '0';
        }
        if (CLedButton *send = m_panel->sendLed())
            send->setChecked(status.send);
        // The single byte has no split flag: the LED shows whether a split waits for its antenna.
        if (CLedButton *split = m_panel->splitLed())
            split->setChecked(isSplitArmed());
        qDebug("CDeviceSW405PControl::monitore() - antenas [%s] send [%d]", lit.constData(), status.send ? 1 : 0);
    }
    for (CVorlaneAntenna *antenna : m_antennas)
        antenna->refreshPanel();
}

// The base class builds the panel first, so the size, the power LED and the captions set here are
// not overwritten by it.
void CDeviceSW405PControl::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    CDeviceSW408KControl::buildPanel(panel);
    panel->setMinimumSize(647, 112);
    if (CLedButton *power = panel->powerLed())
        power->setEnabled(false);
    // No radios on this box: their captions would sit unplaced.
    for (QLabel *caption : radioLabels())
        caption->hide();
}
