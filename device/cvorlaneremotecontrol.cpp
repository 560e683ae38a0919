#include "device/cvorlaneremotecontrol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QThread>

#include <cmath>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cboxlink.h"
#include "device/cportfactory.h"
#include "device/creplycodec.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

CVorlaneRemoteControl *g_remoteControl = nullptr;

namespace {
const char *const Hashes = "############################################";
const char *const Hyphens = "---------------------------------------------------------------------------------";
const char *const Dots = "..................................";

// What one query may write of its reply to the log, so that a box that sends bytes without line
// ends cannot fill the disk: the first bytes are dumped one by one (a whole reply is at most nine
// bytes), and a text quoted in a log line is cut after its first characters.
constexpr int DumpBytesPerQuery = 32;
constexpr int QuotedTextLength = 64;

QByteArray quoted(const QString &text)
{
    if (text.size() <= QuotedTextLength)
        return text.toLocal8Bit();
    return (text.left(QuotedTextLength) + QStringLiteral("... +%1").arg(text.size() - QuotedTextLength)).toLocal8Bit();
}

int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

void logReply(const QString &command, const QByteArray &line, int dumpLimit)
{
    const QByteArray name = command.toLatin1();
    if (line.isEmpty()) {
        qDebug("Resposta de [%s]: zero bytes", name.constData());
        return;
    }
    const int length = line.size();
    qDebug("Resposta de [%s]: %d bytes", name.constData(), length);
    const int dumped = qBound(0, dumpLimit, length);
    for (int i = 0; i < dumped; ++i) {
        const quint8 b = static_cast<quint8>(line.at(i));
        qDebug("Byte [%d de %d]: %d %d %d %d %d %d %d %d", i + 1, length, (b >> 7) & 1, (b >> 6) & 1, (b >> 5) & 1,
               (b >> 4) & 1, (b >> 3) & 1, (b >> 2) & 1, (b >> 1) & 1, b & 1);
    }
    if (dumped < length)
        qDebug("Resposta de [%s]: mais %d bytes nao registrados", name.constData(), length - dumped);
}

CVorlaneRemoteControl::CVorlaneRemoteControl(const CSettingsRecord &config)
    : QObject(nullptr), m_portFactory(std::make_unique<CPortFactory>())
{
    g_remoteControl = this;
    createAntennas(config);
    // Through onMonitorTimeout, which holds a pass back while a query or a handler runs; the
    // virtual monitore() still does the pass, so a model's override runs.
    connect(&m_monitorTimer, &QTimer::timeout, this, [this]() { onMonitorTimeout(); });

    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(ReconnectIntervalMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this]() { retryOpen(); });
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(ConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this]() {
        const QString reason = QStringLiteral("sem conexao em %1 ms").arg(ConnectTimeoutMs);
        finishPendingOpenLine(false, reason);
        linkLost(reason);
    });
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setInterval(NetworkSilenceMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, [this]() {
        if (isOpen())
            linkLost(QStringLiteral("sem resposta ha %1 ms").arg(NetworkSilenceMs));
    });
}

CVorlaneRemoteControl::~CVorlaneRemoteControl()
{
    // Not virtual dispatch any more at this point: the base close() runs.
    CVorlaneRemoteControl::close();
    if (g_remoteControl == this)
        g_remoteControl = nullptr;
    // The antennas outlive the controller: the map, the panels and the main window point at them.
    m_antennas.clear();
}

// ---------------------------------------------------------------------------------------------
// Serial link

bool CVorlaneRemoteControl::open(const QString &portName)
{
    // A link already kept up answers for itself: open() starts a link, the retries keep it.
    // To change the port, call close() first.
    if (m_linkKept)
        return isOpen();
    m_linkKept = true;
    m_linkLost = false;
    m_portName = portName;
    m_closedPortReported = false;
    return openDevice(true);
}

bool CVorlaneRemoteControl::close()
{
    stopMonitoring();
    m_linkKept = false;
    m_linkLost = false;
    m_openLinePending = false;
    m_portName.clear();
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    m_silenceTimer.stop();
    m_deviceUp = false;
    if (m_port) {
        m_port->disconnect(this);
        m_port->close();
        delete m_port;
        m_port = nullptr;
        ++m_portGeneration;
    }
    m_portFailed = false;
    return true;
}

bool CVorlaneRemoteControl::reportClosedPort()
{
    const bool first = !m_closedPortReported;
    m_closedPortReported = true;
    return first;
}

bool CVorlaneRemoteControl::isOpen() const
{
    if (!m_port || !m_port->isOpen())
        return false;
    // A socket counts as open while it is connecting; the link is open only once connected.
    if (auto *socket = qobject_cast<QAbstractSocket *>(m_port))
        return socket->state() == QAbstractSocket::ConnectedState;
    return true;
}

void CVorlaneRemoteControl::handlePortFailure()
{
    m_portFailed = false;
    if (m_deviceUp)
        linkLost(m_port ? m_port->errorString() : QString());
}

bool CVorlaneRemoteControl::sendCommand(const QByteArray &programBytes, int waitMs)
{
    if (!m_port)
        return false;
    m_port->write(CReplyCodec::toWire(programBytes));
    const bool written = m_port->waitForBytesWritten(waitMs);
    if (m_portFailed)
        handlePortFailure();
    return written;
}

bool CVorlaneRemoteControl::readReplyLine(QByteArray *line)
{
    if (!isOpen())
        return false;
    const int length = CReplyCodec::nextLineLength(m_port->peek(CReplyCodec::MaxLineLength));
    if (length == 0)
        return false;
    *line = CReplyCodec::normalizeLine(m_port->read(length));
    return true;
}

bool CVorlaneRemoteControl::serveEvents(int ms, bool untilBytes)
{
    const quint64 generation = m_portGeneration;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // Only wakes the dispatcher. The event loop rounds its waits up to whole milliseconds, so the
    // last one is slept exactly: the waits keep their length and the poll period its pace.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    constexpr qint64 LastStretchNs = 1000000;
    for (;;) {
        if (generation != m_portGeneration)
            return false;
        if (untilBytes && m_bytesArrived) {
            m_bytesArrived = false;
            return true;
        }
        const qint64 left = deadline.remainingTimeNSecs();
        if (left <= 0)
            return false;
        if (left <= LastStretchNs) {
            QThread::usleep(static_cast<unsigned long>((left + 999) / 1000));
            continue;
        }
        // Rounded up, so that it never falls due before the last stretch and leaves the loop spinning.
        if (!wake.isActive())
            wake.start(static_cast<int>((left - LastStretchNs + 999999) / 1000000));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

template <typename Check>
QByteArray CVorlaneRemoteControl::collectReply(const QString &command, int tries, bool runEventLoop, Check check)
{
    const quint64 generation = m_portGeneration;
    QByteArray accumulation;
    int dumpBudget = DumpBytesPerQuery;
    for (int n = tries; n > 0; --n) {
        if (!isOpen() || generation != m_portGeneration)
            break;
        serveEvents(CBoxLink::ReplyTryMs, true);
        if (generation != m_portGeneration)
            break;
        if (m_portFailed)
            handlePortFailure();
        QByteArray line;
        if (readReplyLine(&line)) {
            logReply(command, line, dumpBudget);
            dumpBudget = qMax(0, dumpBudget - line.size());
            accumulation.append(line);
            if (check(accumulation))
                break;
        }
        if (runEventLoop)
            QCoreApplication::processEvents();
    }
    return accumulation;
}

QByteArray CVorlaneRemoteControl::collectModelReply(const QString &command, int tries, bool runEventLoop,
                                                    const std::function<bool(const QByteArray &)> &check)
{
    return collectReply(command, tries, runEventLoop, check);
}

// ---------------------------------------------------------------------------------------------
// Commands

bool CVorlaneRemoteControl::turnTo(double heading)
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando girar");
    qDebug("%s", Hashes);
    sendCommand(CReplyCodec::headingCommand(heading), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    emit onStartRotating(heading);
    return true;
}

bool CVorlaneRemoteControl::turnCCW()
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando CCW");
    qDebug("%s", Hashes);
    return sendCommand(CReplyCodec::motionCommand('L'), CBoxLink::CommandWriteWaitMs);
}

bool CVorlaneRemoteControl::turnCW()
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando CW");
    qDebug("%s", Hashes);
    return sendCommand(CReplyCodec::motionCommand('R'), CBoxLink::CommandWriteWaitMs);
}

bool CVorlaneRemoteControl::stopRotation()
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando STOP");
    qDebug("%s", Hashes);
    return sendCommand(CReplyCodec::motionCommand('S'), CBoxLink::CommandWriteWaitMs);
}

bool CVorlaneRemoteControl::toggleAntenna(int index)
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando TogleRX");
    sendCommand(CReplyCodec::switchCommand("K" + QByteArray::number(index + 1)), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    return true;
}

bool CVorlaneRemoteControl::toggleTxAntenna(int index)
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando TogleTX");
    qDebug("%s", Hashes);
    sendCommand(CReplyCodec::switchCommand("K" + QByteArray::number(index + 5)), CBoxLink::CommandWriteWaitMs);
    return true;
}

bool CVorlaneRemoteControl::toggleSplit(int)
{
    return true;
}

bool CVorlaneRemoteControl::toggleRadio(int)
{
    return true;
}

bool CVorlaneRemoteControl::toggleRotor()
{
    if (!m_port)
        return false;
    qDebug("%s", Hashes);
    qDebug("Comando toggle Rotor");
    qDebug("%s", Hashes);
    m_lastAngle = -1.0;
    sendCommand(CReplyCodec::switchCommand("K9"), CBoxLink::CommandWriteWaitMs);
    QThread::msleep(20);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Queries

double CVorlaneRemoteControl::readAngle()
{
    if (!isOpen())
        return -1.0;
    if (m_useCachedAngle)
        return m_cachedAngle;

    const BusyScope busy(this);
    qDebug("%s", Hashes);
    qDebug("Comando [C] receber angulo");
    sendCommand(CReplyCodec::switchCommand("C"), CBoxLink::QueryWriteWaitMs);
    serveEvents(CBoxLink::QuerySleepMs);

    bool found = false;
    double heading = 0.0;
    collectReply(QStringLiteral("C"), CBoxLink::AngleQueryTries, false, [&](const QByteArray &accumulation) {
        qDebug("        >>> Ang.Lido[%s]", quoted(CReplyCodec::replyTextWithoutLineFeeds(accumulation)).constData());
        found = CReplyCodec::parseAngleReply(accumulation, &heading);
        return found;
    });
    if (found) {
        m_lastAngle = heading;
        m_cachedAngle = heading;
        qDebug("%s", Hashes);
        return heading;
    }
    qDebug("            >>>> [FALHA ao ler angulo. \"-1\" será utilizado para indicar erro]");
    m_cachedAngle = -1.0;
    return -1.0;
}

CDeviceStatus CVorlaneRemoteControl::getStatus()
{
    CDeviceStatus status;
    if (!isOpen()) {
        if (reportClosedPort())
            qDebug("................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta");
        return status;
    }
    m_closedPortReported = false;
    const BusyScope busy(this);
    qDebug("%s", Hashes);
    qDebug("Comando [K0] receber status");
    sendCommand(CReplyCodec::switchCommand("K0"), CBoxLink::QueryWriteWaitMs);
    serveEvents(CBoxLink::QuerySleepMs);

    bool error = false;
    const QByteArray accumulation =
        collectReply(QStringLiteral("K0"), CBoxLink::StatusQueryTries, true, [&](const QByteArray &received) {
            if (CReplyCodec::hasErrorMarker(received)) {
                qDebug("Comando [K0] receber status veio erro [%s]",
                       quoted(CReplyCodec::replyText(received)).constData());
                error = true;
                return true;
            }
            return received.size() > 5;
        });
    if (error)
        return status;

    const CReplyCodec::StatusReply reply = CReplyCodec::parseStatusReply(accumulation);
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Good:
        status.valid = true;
        decodeStatus(status, reply.byte1, reply.byte2);
        break;
    case CReplyCodec::StatusReplyKind::ContentError:
        qDebug("................. CVorlaneRemoteControl::getStatus() - content error [%s]",
               quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        qDebug("................. CVorlaneRemoteControl::getStatus() - error [%s]", quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Empty:
        qDebug("................. CVorlaneRemoteControl::getStatus() empty");
        break;
    }
    return status;
}

CDeviceStatus CVorlaneRemoteControl::getStatusAndCurrentAngle()
{
    CDeviceStatus status;
    if (!isOpen()) {
        if (reportClosedPort())
            qDebug(
                "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - Porta serial nao esta aberta");
        return status;
    }
    m_closedPortReported = false;
    const BusyScope busy(this);
    qDebug("%s", Hashes);
    qDebug("Comando [KG] receber status e angulo");
    sendCommand(CReplyCodec::switchCommand("KG"), CBoxLink::QueryWriteWaitMs);
    serveEvents(CBoxLink::QuerySleepMs);

    bool error = false;
    const QByteArray accumulation =
        collectReply(QStringLiteral("KG"), CBoxLink::StatusAndAngleQueryTries, true, [&](const QByteArray &received) {
            if (CReplyCodec::hasErrorMarker(received)) {
                qDebug("Comando [KG] receber status veio erro [%s]",
                       quoted(CReplyCodec::replyText(received)).constData());
                error = true;
                return true;
            }
            return received.size() > 5;
        });
    if (error)
        return status;

    const CReplyCodec::StatusReply reply = CReplyCodec::parseStatusAndAngleReply(accumulation);
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Good:
        status.valid = true;
        decodeStatus(status, reply.byte1, reply.byte2);
        m_lastAngle = reply.heading;
        m_cachedAngle = reply.heading;
        status.angle = reply.heading;
        qDebug("................. Tudo lido [%3.2f]", reply.heading);
        break;
    case CReplyCodec::StatusReplyKind::ContentError:
        qDebug("................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo errado. Veio: [%s]",
               quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        qDebug("................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo meio errado: [%s]",
               quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Empty:
        qDebug("................. CVorlaneRemoteControl::getStatusAndCurrentAngle() conteúdo vazio");
        break;
    }
    return status;
}

void CVorlaneRemoteControl::decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2)
{
    CReplyCodec::decodeGenericStatus(status, byte1, byte2);
}

int CVorlaneRemoteControl::currentRotorFromStatus(const CDeviceStatus *status)
{
    CDeviceStatus queried;
    if (!status) {
        queried = getStatus();
        status = &queried;
    }
    if (!status->valid)
        return -1;
    if (status->rotorSelected[0])
        return 0;
    if (status->rotorSelected[1])
        return 1;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Model answers

QString CVorlaneRemoteControl::modelId() const
{
    return QStringLiteral("TRIDEXM");
}
QString CVorlaneRemoteControl::modelTitle() const
{
    return QStringLiteral("Tridex Multi");
}
QString CVorlaneRemoteControl::modelName() const
{
    return QStringLiteral("Tridex");
}
QString CVorlaneRemoteControl::relayBoxModel() const
{
    return QStringLiteral("VRT-Tridex");
}
bool CVorlaneRemoteControl::hasRelayBoxId() const
{
    return true;
}
int CVorlaneRemoteControl::antennaCount() const
{
    return 4;
}
int CVorlaneRemoteControl::rotorCount() const
{
    return 2;
}
bool CVorlaneRemoteControl::usesStatusAndAngleQuery() const
{
    return false;
}
bool CVorlaneRemoteControl::allowsInterfaceModes() const
{
    return true;
}
void CVorlaneRemoteControl::activateSplit() {}
bool CVorlaneRemoteControl::hasSendLed() const
{
    return false;
}
bool CVorlaneRemoteControl::hasSplitLed() const
{
    return false;
}
void CVorlaneRemoteControl::afterInitialSweep() {}
int CVorlaneRemoteControl::txLedCount() const
{
    return 4;
}
int CVorlaneRemoteControl::radioCount() const
{
    return 0;
}
bool CVorlaneRemoteControl::laysOutPanel() const
{
    return false;
}
void CVorlaneRemoteControl::layoutPanel(int, int) {}
bool CVorlaneRemoteControl::hasLogo() const
{
    return false;
}
bool CVorlaneRemoteControl::hasModelLabels() const
{
    return false;
}
bool CVorlaneRemoteControl::showsLabelTitle() const
{
    return false;
}
bool CVorlaneRemoteControl::hasSettingsDialog() const
{
    return true;
}
bool CVorlaneRemoteControl::hasLabelEditor() const
{
    return false;
}
bool CVorlaneRemoteControl::boundedAnimation() const
{
    return true;
}
void CVorlaneRemoteControl::attachAntennaPanel(CVorlaneAntennaUI *) {}
bool CVorlaneRemoteControl::handleArrowKey(int)
{
    return false;
}
bool CVorlaneRemoteControl::handlesArrowKeys() const
{
    return false;
}
bool CVorlaneRemoteControl::hasRotorToggleKey() const
{
    return true;
}
bool CVorlaneRemoteControl::hasAntennaKeys() const
{
    return true;
}
bool CVorlaneRemoteControl::hasAntennaProperties() const
{
    return true;
}
void CVorlaneRemoteControl::beforeInterfaceMode(int) {}
void CVorlaneRemoteControl::afterShortcutsCreated() {}
void CVorlaneRemoteControl::afterInterfaceMode(int) {}
void CVorlaneRemoteControl::buildPanel(CVorlaneRemoteControlWidget *) {}

// ---------------------------------------------------------------------------------------------
// Antennas, map and panel

void CVorlaneRemoteControl::createAntennas(const CSettingsRecord &config)
{
    for (int i = m_antennas.size(); i < antennaCount(); ++i) {
        auto *antenna = new CVorlaneAntenna(QStringLiteral(":images/arrow2.svg"), i);
        antenna->setColor(Qt::blue);
        antenna->setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
        antenna->setAngle(0.0);
        antenna->setTarget(0.0);
        antenna->setName(QStringLiteral("Antena %1").arg(i + 1));
        antenna->setController(this);
        antenna->setRotorIndex(i < CSettingsRecord::SlotCount ? config.rotorIds[i] : -1);
        m_antennas.append(antenna);
    }
}

void CVorlaneRemoteControl::applyRotorIds(const CSettingsRecord &config)
{
    for (int i = 0; i < antennaCount() && i < m_antennas.size() && i < CSettingsRecord::SlotCount; ++i)
        m_antennas.at(i)->setRotorIndex(config.rotorIds[i]);
}

void CVorlaneRemoteControl::setAzimuthalWiget(CVorlaneAzimuthalWidget *map)
{
    m_map = map;
    if (!map)
        return;
    for (int i = 0; i < antennaCount(); ++i) {
        if (i < m_antennas.size())
            map->addAntenna(m_antennas.at(i));
        else
            qDebug(
                "CVorlaneRemoteControl::setAzimuthalWiget() - Warning: antenna de indice [%d] nao aparece no azimutal",
                i);
    }
}

CVorlaneAzimuthalWidget *CVorlaneRemoteControl::azimuthalWidget() const
{
    return m_map;
}

void CVorlaneRemoteControl::setRemoteControlWidget(CVorlaneRemoteControlWidget *panel)
{
    if (m_panel || !panel)
        return;
    m_panel = panel;
    panel->setRemoteControl(this);
    buildPanel(panel);

    connect(panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange, this,
            &CVorlaneRemoteControl::onAtennaButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onAtennaTXButtonChange, this,
            &CVorlaneRemoteControl::onAtennaTXButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onToggleRotorButtonChange, this,
            &CVorlaneRemoteControl::onToggleRotorButtonChange);
    connect(panel, &CVorlaneRemoteControlWidget::onRadioButtonChange, this,
            &CVorlaneRemoteControl::onRadioButtonChange);
    if (CRotationDigitalDisplayWidget *display = panel->digitalDisplay()) {
        connect(display, &CRotationDigitalDisplayWidget::onRotationStarted, this,
                &CVorlaneRemoteControl::onRotationStarted);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanging, this,
                &CVorlaneRemoteControl::onRotationTargetChanging);
        connect(display, &CRotationDigitalDisplayWidget::onRotationChanged, this,
                &CVorlaneRemoteControl::onRotationTargetChanged);
    }
    if (CRotationDialWidget *dial = panel->dial()) {
        connect(dial, &CRotationDialWidget::onRotationStarted, this, &CVorlaneRemoteControl::onRotationStarted);
        connect(dial, &CRotationDialWidget::onRotationChanging, this, &CVorlaneRemoteControl::onRotationTargetChanging);
        connect(dial, &CRotationDialWidget::onRotationChanged, this, &CVorlaneRemoteControl::onRotationTargetChanged);
    }
}

CVorlaneRemoteControlWidget *CVorlaneRemoteControl::remoteControlWidget() const
{
    return m_panel;
}

void CVorlaneRemoteControl::setLabel(const QString &label)
{
    m_label = label;
    if (m_panel && m_panel->titleLabel())
        m_panel->titleLabel()->setText(titleText());
}

QString CVorlaneRemoteControl::label() const
{
    return m_label;
}

QString CVorlaneRemoteControl::titleText() const
{
    return m_label.isEmpty() ? modelName() : m_label;
}

void CVorlaneRemoteControl::setRelayBoxName(const QString &name)
{
    m_relayBoxName = name;
}
QString CVorlaneRemoteControl::relayBoxName() const
{
    return m_relayBoxName;
}
void CVorlaneRemoteControl::setRelayBoxId(int id)
{
    m_relayBoxId = id;
}
int CVorlaneRemoteControl::relayBoxId() const
{
    return m_relayBoxId;
}
void CVorlaneRemoteControl::setMonitoringInterval(int milliseconds)
{
    m_monitoringInterval = milliseconds;
}
int CVorlaneRemoteControl::monitoringInterval() const
{
    return m_monitoringInterval;
}
bool CVorlaneRemoteControl::isLinkOk() const
{
    return m_linkOk;
}
QString CVorlaneRemoteControl::portName() const
{
    return m_portName;
}
void CVorlaneRemoteControl::setPortFactory(std::unique_ptr<CPortFactory> factory)
{
    if (factory)
        m_portFactory = std::move(factory);
}
bool CVorlaneRemoteControl::isRetrying() const
{
    return m_reconnectTimer.isActive();
}
double CVorlaneRemoteControl::lastAngle() const
{
    return m_lastAngle;
}
int CVorlaneRemoteControl::ignoredAntennaButton() const
{
    return m_ignoredAntennaButton;
}
QList<CVorlaneAntenna *> CVorlaneRemoteControl::antennas() const
{
    return m_antennas;
}

CVorlaneAntenna *CVorlaneRemoteControl::antennaByRotor(int rotor) const
{
    for (CVorlaneAntenna *antenna : m_antennas) {
        if (antenna->rotorIndex() == rotor)
            return antenna;
    }
    return nullptr;
}

QList<CVorlaneAntenna *> CVorlaneRemoteControl::antennasOfRotor(int rotor) const
{
    QList<CVorlaneAntenna *> result;
    for (CVorlaneAntenna *antenna : m_antennas) {
        if (antenna->rotorIndex() == rotor)
            result.append(antenna);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Rotors and rotation

bool CVorlaneRemoteControl::setCurrentRotor(int rotor)
{
    if (rotor < 0 || rotor >= rotorCount())
        return false;
    CDeviceStatus status = getStatus();
    if (!status.valid) {
        qDebug("CVorlaneRemoteControl::setCurrentRotor() - error ao tenter rotor corrente...");
        return false;
    }
    if (status.rotorSelected[rotor]) {
        qDebug("CVorlaneRemoteControl::setCurrentRotor() - Ja era o rotor corrente...");
        return true;
    }
    if (status.rotating) {
        qDebug("CVorlaneRemoteControl::setCurrentRotor() - Ha um outro rotor em uso girando");
        return false;
    }
    qDebug("CVorlaneRemoteControl::setCurrentRotor() - vai trocar rotor");
    qDebug("%s", Hashes);
    qDebug("Comando K9");
    qDebug("%s", Hashes);
    sendCommand(CReplyCodec::switchCommand("K9"), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    QThread::msleep(33);
    status = getStatus();
    return status.valid && status.rotorSelected[rotor];
}

void CVorlaneRemoteControl::turnAntennaFromCurrentToTarget(CVorlaneAntenna *antenna)
{
    if (!antenna)
        return;
    qDebug("CVorlaneRemoteControl::turnAntennaFromCurrentToTarget() - antena mudou para %3.2f", antenna->target());
    if (antenna->controller() != this)
        return;
    if (!antenna->hasRotor()) {
        antenna->setAngle(antenna->target());
        return;
    }
    const int rotor = antenna->rotorIndex();
    if (!antenna->controller()->setCurrentRotor(rotor)) {
        qDebug("CVorlaneRemoteControl::turnAntennaFromCurrentToTarget() - Rotor %d nao responde", rotor);
        return;
    }
    qDebug("CVorlaneRemoteControl::turnAntennaFromCurrentToTarget() - Rotor %d sera controlado", rotor);
    turnTo(antenna->target());
    if (m_panel) {
        const int value = truncated(antenna->target());
        if (CRotationDialWidget *dial = m_panel->dial()) {
            dial->setRotation(value, false);
            dial->repaint();
        }
        if (CRotationDigitalDisplayWidget *display = m_panel->digitalDisplay()) {
            display->setRotation(value, false);
            display->repaint();
        }
    }
}

void CVorlaneRemoteControl::finishRotation(CVorlaneAntenna *antenna, double heading)
{
    qDebug("................. finalizando tgt[%3.2f]ani[%3.2f]a[%3.2f]", heading, antenna->displayAngle(),
           antenna->angle());
    antenna->setTarget(heading);
}

// ---------------------------------------------------------------------------------------------
// Monitoring

bool CVorlaneRemoteControl::startMonitoring()
{
    const quint64 generation = m_portGeneration;
    if (m_startOnNextTurn) {
        QTimer::singleShot(0, this,
                           [this, generation]() { whenIdle([this, generation]() { beginMonitoring(generation); }); });
    } else {
        // Opened from inside a pass (a relay-box switch) or a query's wait (a settings change):
        // the sweep of the new port waits until the running one has returned.
        whenIdle([this, generation]() { beginMonitoring(generation); });
    }
    return true;
}

void CVorlaneRemoteControl::beginMonitoring(quint64 generation)
{
    // The port was closed or replaced before its turn came.
    if (generation != m_portGeneration || !isOpen())
        return;
    qDebug("CVorlaneRemoteControl::startMonitoring() - IN");
    monitore();
    if (generation != m_portGeneration || !isOpen())
        return;
    qDebug("CVorlaneRemoteControl::startMonitoring() - 1");
    m_monitorTimer.start(m_monitoringInterval);
    qDebug("CVorlaneRemoteControl::startMonitoring() - OUT");
}

void CVorlaneRemoteControl::setStartOnNextTurn(bool deferred)
{
    m_startOnNextTurn = deferred;
}

void CVorlaneRemoteControl::whenIdle(std::function<void()> call)
{
    if (m_busyDepth > 0) {
        m_idleCalls.append(std::move(call));
        return;
    }
    const BusyScope busy(this);
    call();
}

bool CVorlaneRemoteControl::isBusy() const
{
    return m_busyDepth > 0;
}

CVorlaneRemoteControl::BusyScope::BusyScope(CVorlaneRemoteControl *controller) : m_controller(controller)
{
    ++m_controller->m_busyDepth;
}

CVorlaneRemoteControl::BusyScope::~BusyScope()
{
    m_controller->leaveBusy();
}

void CVorlaneRemoteControl::leaveBusy()
{
    if (--m_busyDepth > 0 || m_flushingIdleCalls)
        return;
    m_flushingIdleCalls = true;
    ++m_busyDepth;
    while (!m_idleCalls.isEmpty()) {
        const std::function<void()> call = m_idleCalls.takeFirst();
        call();
    }
    --m_busyDepth;
    m_flushingIdleCalls = false;
    // The pass that fell due meanwhile runs from the event loop, not from here: run here, the
    // timer falling due again inside its waits would hold the caller in passes for ever.
    if (m_passPending) {
        m_passPending = false;
        if (m_monitorTimer.isActive())
            m_monitorTimer.start(0);
    }
}

void CVorlaneRemoteControl::onMonitorTimeout()
{
    // A pass never starts inside a pass or a query: it runs once the running one has returned.
    if (m_busyDepth > 0) {
        m_passPending = true;
        return;
    }
    QElapsedTimer took;
    took.start();
    {
        const BusyScope busy(this);
        monitore();
    }
    // The waits of the pass re-arm the running timer without firing it, so after a pass longer
    // than the interval it would fall due up to a whole interval late: count from the pass's start.
    if (m_monitorTimer.isActive())
        m_monitorTimer.start(qMax(0, m_monitoringInterval - int(took.elapsed())));
}

bool CVorlaneRemoteControl::stopMonitoring()
{
    m_monitorTimer.stop();
    m_linkOk = false;
    return true;
}

void CVorlaneRemoteControl::monitore()
{
    const BusyScope busy(this);
    if (m_monitorTimer.isActive())
        timerPass();
    else
        initialSweep();
}

void CVorlaneRemoteControl::sweepAntenna(CVorlaneAntenna *antenna)
{
    const double heading = readAngle();
    antenna->setAngle(heading);
    antenna->clearTarget();
    antenna->setEnabled(true);
    serveEvents(500);
}

void CVorlaneRemoteControl::initialSweep()
{
    getStatus();
    serveEvents(100);
    const int rotor = currentRotorFromStatus(nullptr);
    if (rotor >= 0) {
        for (CVorlaneAntenna *antenna : antennasOfRotor(rotor))
            sweepAntenna(antenna);
    }
    qDebug("%s", Hyphens);

    if (!toggleRotor()) {
        qDebug("erro ao tentar trocar de rotor");
    } else {
        const int other = currentRotorFromStatus(nullptr);
        if (other < 0) {
            qDebug("CVorlaneRemoteControl::monitore() - Nao deu certo a troca de rotor");
        } else {
            for (CVorlaneAntenna *antenna : antennasOfRotor(other))
                sweepAntenna(antenna);
            toggleRotor();
            const int back = currentRotorFromStatus(nullptr);
            if (back >= 0) {
                if (CVorlaneAntenna *antenna = antennaByRotor(back)) {
                    const double heading = readAngle();
                    antenna->setAngle(heading);
                    qDebug("x3");
                    antenna->clearTarget();
                    antenna->setEnabled(true);
                }
            }
        }
        if (m_map) {
            m_map->syncDisplays();
            m_map->repaint();
        }
    }

    if (rotor >= 0 && m_map) {
        if (CVorlaneAntenna *antenna = antennaByRotor(rotor))
            m_map->setCurrentAntenna(antenna);
    }
    afterInitialSweep();
    qDebug("%s", Hyphens);
}

void CVorlaneRemoteControl::timerPass()
{
    m_useCachedAngle = false;
    const bool closedPortReported = m_closedPortReported;
    const CDeviceStatus status = usesStatusAndAngleQuery() ? getStatusAndCurrentAngle() : getStatus();
    if (!status.valid) {
        // A closed port is logged once, not on every pass until it returns.
        if (!closedPortReported || isOpen())
            qDebug("................. monitoring has fail");
        m_linkOk = false;
        if (m_panel && m_panel->powerLed())
            m_panel->powerLed()->setChecked(false);
        return;
    }
    noteValidStatus();
    if (m_panel && m_panel->powerLed())
        m_panel->powerLed()->setChecked(true);

    if (status.relayBoxId != m_relayBoxId)
        emit onRelayBoxIdChanged(m_relayBoxId, status.relayBoxId);

    if (usesStatusAndAngleQuery())
        m_useCachedAngle = true;
    updateFromStatus(status);
    m_useCachedAngle = true;

    const QList<CVorlaneAntenna *> antennaList = m_antennas;
    for (CVorlaneAntenna *antenna : antennaList)
        antenna->setStatus(status);

    for (CVorlaneAntenna *antenna : antennaList) {
        if (antenna->isRotorSelected()) {
            antenna->setEnabled(true);
            const double heading = readAngle();
            if (!(heading > -1))
                continue;
            if (!status.rotating) {
                if (!(heading == antenna->angle()))
                    finishRotation(antenna, heading);
            } else {
                if (m_map) {
                    m_map->startAnimationTimer(m_monitoringInterval / 88.0);
                    if (!antenna->isRotating()) {
                        m_map->startAnimation(antenna, heading, heading);
                    } else {
                        const double previousStep = m_map->animationStep();
                        m_map->startAnimation(antenna, antenna->angle(), heading);
                        const double step = m_map->animationStep();
                        if (std::fabs(step) > 2.0) {
                            // The reading jumped: carry on at the previous speed instead.
                            m_useCachedAngle = false;
                            qDebug("%s", Dots);
                            qDebug("................. Jump %3.2f interval %3.2f", step, m_map->ticksPerPoll());
                            qDebug("%s", Dots);
                            const double extrapolated = antenna->angle() + m_map->ticksPerPoll() * previousStep;
                            m_map->startAnimation(antenna, antenna->angle(), extrapolated);
                            antenna->setAngle(extrapolated);
                            antenna->setRotating(true);
                            return;
                        }
                    }
                }
                antenna->setAngle(heading);
                antenna->setRotating(true);
            }
            if (!status.rotating && antenna->isRotating()) {
                antenna->setRotating(false);
                antenna->clearTarget();
                antenna->setAngle(heading);
                emit antenna->onRotationDone();
            }
        } else if (antenna->hasRotor() && m_map) {
            if (CRotationDigitalDisplayWidget *display = m_map->displayForAntenna(antenna))
                display->setRotation(truncated(antenna->angle()), false);
        }
    }

    m_useCachedAngle = false;
    if (m_map)
        m_map->refresh();
}

void CVorlaneRemoteControl::updateFromStatus(CDeviceStatus status)
{
    if (m_map)
        m_map->updateDisplayStates(false, true);
    if (!status.valid)
        return;

    const int rotor = currentRotorFromStatus(&status);
    if (rotor >= 0 && rotor != m_currentRotor) {
        if (m_map)
            m_map->setCurrentAntenna(antennaByRotor(rotor));
        m_currentRotor = rotor;
    }

    if (m_panel) {
        if (rotor >= 0) {
            const double heading = readAngle();
            CVorlaneAntenna *current = m_map ? m_map->currentAntenna() : nullptr;
            if (heading > -1 && current && current->rotorIndex() == rotor) {
                if (CRotationDigitalDisplayWidget *display = m_panel->digitalDisplay()) {
                    if (display->setRotation(truncated(heading), false))
                        display->repaint();
                }
            }
        }

        const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
        const QList<CLedButton *> txLeds = m_panel->txButtons();
        for (int i = 0; i < buttons.size() && i < 8; ++i) {
            CAntennaButton *button = buttons.at(i);
            button->setChecked(status.antennaSelected[i]);
            qDebug("ANTENA [%d] = > %d", i, status.antennaSelected[i] ? 1 : 0);
            if (i < txLeds.size())
                txLeds.at(i)->setChecked(status.txAntenna[i]);
            if (status.transmitting) {
                button->setTransmitLook(true);
                button->setChecked(status.txAntenna[i]);
            } else {
                button->setTransmitLook(false);
            }
        }
        const QList<CAntennaButton *> radios = m_panel->radioButtons();
        for (int i = 0; i < radios.size() && i < 8; ++i) {
            const QSignalBlocker blocker(radios.at(i));
            radios.at(i)->setChecked(status.radioSelected[i]);
        }
        if (hasSendLed() && m_panel->sendLed())
            m_panel->sendLed()->setChecked(status.send);
        if (hasSplitLed() && m_panel->splitLed())
            m_panel->splitLed()->setChecked(status.split);
    }

    for (CVorlaneAntenna *antenna : m_antennas)
        antenna->refreshPanel();
}

// ---------------------------------------------------------------------------------------------
// Slots

void CVorlaneRemoteControl::onAtennaButtonChange(int index, bool)
{
    QAbstractButton *button = nullptr;
    if (m_panel && index >= 0 && index < m_panel->antennaButtons().size())
        button = m_panel->antennaButtons().at(index);
    if (m_map && index >= 0 && index < m_map->antennaCount())
        m_map->setCurrentAntenna(m_map->antennaAt(index));
    if (button && !button->isEnabled()) {
        qDebug("CVorlaneRemoteControl::onAtennaButtonChange ----------> ignorado => %d index", index);
        button->setEnabled(true);
        m_ignoredAntennaButton = index;
        return;
    }
    m_ignoredAntennaButton = -1;
    toggleAntenna(index);
}

void CVorlaneRemoteControl::onAtennaTXButtonChange(int index)
{
    toggleTxAntenna(index);
}

void CVorlaneRemoteControl::onToggleRotorButtonChange(int index)
{
    // It reads the status: never inside the wait of a running query.
    whenIdle([this, index]() { toggleRotorFromPanel(index); });
}

void CVorlaneRemoteControl::toggleRotorFromPanel(int index)
{
    const CDeviceStatus status = getStatus();
    qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - 1");
    if (status.valid) {
        if (index >= 0 && index < 2 && status.rotorSelected[index]) {
            qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - Este rotor [%d] ja esta ativo", index);
        } else {
            toggleRotor();
            const int rotor = currentRotorFromStatus(nullptr);
            if (rotor < 0) {
                toggleRotor();
                qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - Nao foi possivel selecionar rotor");
            } else if (m_map && rotor < m_antennas.size()) {
                // Deliberately the antenna at list position r, not the one looked up by rotor.
                m_map->setCurrentAntenna(m_antennas.at(rotor));
            }
        }
    }
    qDebug("CVorlaneRemoteControl::onToggleRotorButtonChange() - FIM");
}

void CVorlaneRemoteControl::onRadioButtonChange(int index, bool state)
{
    toggleRadio(index);
    if (!m_panel)
        return;
    const QList<CAntennaButton *> radios = m_panel->radioButtons();
    for (int i = 0; i < radios.size(); ++i) {
        const QSignalBlocker blocker(radios.at(i));
        if (i != index)
            radios.at(i)->setChecked(false);
        else if (!state)
            radios.at(i)->setChecked(true);
    }
}

void CVorlaneRemoteControl::onRotationStarted()
{
    if (!m_panel)
        return;
    if (m_panel->digitalDisplay())
        m_panel->digitalDisplay()->setBusy(true);
    if (m_panel->dial())
        m_panel->dial()->setBusy(true);
}

void CVorlaneRemoteControl::onRotationTargetChanging(int value)
{
    if (m_map) {
        if (CVorlaneAntenna *antenna = m_map->currentAntenna()) {
            antenna->setTarget(value);
            if (antenna->mapWidget())
                antenna->mapWidget()->repaint();
        }
    }
    if (m_panel) {
        if (CRotationDigitalDisplayWidget *display = m_panel->digitalDisplay()) {
            display->setRotation(value, true);
            display->repaint();
        }
        if (CRotationDialWidget *dial = m_panel->dial()) {
            dial->setRotation(value, true);
            dial->repaint();
        }
    }
}

void CVorlaneRemoteControl::onRotationTargetChanged(int value)
{
    if (!m_map)
        return;
    if (m_panel) {
        CRotationDigitalDisplayWidget *display = m_panel->digitalDisplay();
        CRotationDialWidget *dial = m_panel->dial();
        if (display)
            display->setBusy(false);
        if (dial)
            dial->setBusy(false);
        if (display) {
            display->setRotation(value, true);
            display->repaint();
        }
        if (dial) {
            dial->setRotation(value, true);
            dial->repaint();
        }
    }
    if (CVorlaneAntenna *antenna = m_map->currentAntenna()) {
        antenna->setTarget(value);
        // Selecting the rotor reads the status: never inside the wait of a running query.
        whenIdle([this, antenna]() {
            turnAntennaFromCurrentToTarget(antenna);
            if (m_map)
                m_map->repaint();
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Link upkeep

bool CVorlaneRemoteControl::openDevice(bool logOpen)
{
    const CPortFactory::Opening opening = m_portFactory->open(m_portName);
    m_port = opening.device;
    ++m_portGeneration;
    m_bytesArrived = false;
    if (m_port)
        watchDevice(m_port);

    if (opening.connecting) {
        // The outcome, and the open lines with it, come with the connection.
        m_openLinePending = logOpen;
        m_connectTimer.start();
        return false;
    }
    if (logOpen)
        logOpenResult(opening, opening.opened, opening.error);
    if (!opening.opened) {
        linkLost(opening.error);
        return false;
    }
    deviceOpened();
    return true;
}

void CVorlaneRemoteControl::logOpenResult(const CPortFactory::Opening &opening, bool opened, const QString &error)
{
    qDebug("CVorlaneRemoteControl::open() - %d %d %d %d %d %d", opening.baudRate, opening.dataBits, opening.parity,
           opening.stopBits, opening.flowControl, opened);
    if (!opened)
        qDebug("CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [%s]: %s", qPrintable(m_portName),
               qPrintable(error));
}

void CVorlaneRemoteControl::finishPendingOpenLine(bool opened, const QString &error)
{
    if (!m_openLinePending)
        return;
    m_openLinePending = false;
    // A network connection has no line settings to fail.
    logOpenResult(CPortFactory::Opening(), opened, error);
}

void CVorlaneRemoteControl::watchDevice(QIODevice *device)
{
    // Notifications of the device are acted on from the event loop, never inside the device's
    // own signal, and only while it is still the controller's device.
    connect(device, &QIODevice::readyRead, this, [this]() { m_bytesArrived = true; });

    auto later = [this, device](auto action) {
        QMetaObject::invokeMethod(
            device,
            [this, device, action]() {
                if (device == m_port)
                    action();
            },
            Qt::QueuedConnection);
    };

    if (auto *serial = qobject_cast<QSerialPort *>(device)) {
        connect(serial, &QSerialPort::errorOccurred, this, [this, serial, later](QSerialPort::SerialPortError error) {
            // A hung-up device (unplugged adapter, closed pty) reports ResourceError, or ReadError
            // when a read that was announced delivers nothing. Left open, the descriptor keeps
            // signalling and the event loop spins.
            if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                return;
            if (m_portFailed || serial != m_port || !serial->isOpen())
                return;
            m_portFailed = true;
            later([this]() { handlePortFailure(); });
        });
        return;
    }

    if (auto *socket = qobject_cast<QAbstractSocket *>(device)) {
        auto connectFailed = [this, socket]() {
            m_connectTimer.stop();
            finishPendingOpenLine(false, socket->errorString());
            linkLost(socket->errorString());
        };
        connect(socket, &QAbstractSocket::connected, this, [this, later]() {
            later([this]() {
                if (!m_connectTimer.isActive())
                    return;
                m_connectTimer.stop();
                finishPendingOpenLine(true, QString());
                deviceOpened();
            });
        });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket, later, connectFailed](QAbstractSocket::SocketError) {
                    if (m_connectTimer.isActive()) {
                        // Refused, unknown host, unreachable: this try is over.
                        later([this, connectFailed]() {
                            if (m_connectTimer.isActive())
                                connectFailed();
                        });
                        return;
                    }
                    if (m_portFailed || !m_deviceUp || socket != m_port)
                        return;
                    m_portFailed = true;
                    later([this]() { handlePortFailure(); });
                });
        connect(socket, &QAbstractSocket::disconnected, this, [this, later]() {
            later([this]() {
                if (m_deviceUp)
                    linkLost(QStringLiteral("conexao encerrada"));
            });
        });
        connect(socket, &QIODevice::readyRead, this, [this]() {
            // Silence counts once the link has answered: a box that never answers is not a lost
            // connection.
            if (m_deviceUp)
                m_silenceTimer.start();
        });
    }
}

void CVorlaneRemoteControl::deviceOpened()
{
    m_deviceUp = true;
    startMonitoring();
}

void CVorlaneRemoteControl::noteValidStatus()
{
    m_linkOk = true;
    // The link is back when the box answers, not when the device opens: an adapter may come back
    // without its box, and a network server may accept a connection only to say that its own
    // device is missing and close it again.
    if (!m_linkLost)
        return;
    m_linkLost = false;
    qDebug("CVorlaneRemoteControl - Ligacao de volta [%s]", qPrintable(m_portName));
}

void CVorlaneRemoteControl::linkLost(const QString &reason)
{
    if (!m_linkLost) {
        m_linkLost = true;
        qDebug("CVorlaneRemoteControl - Ligacao perdida [%s]: %s; nova tentativa a cada %d ms", qPrintable(m_portName),
               qPrintable(reason), ReconnectIntervalMs);
    }
    m_deviceUp = false;
    m_connectTimer.stop();
    m_silenceTimer.stop();
    stopMonitoring();
    if (m_panel && m_panel->powerLed())
        m_panel->powerLed()->setChecked(false);
    if (m_port) {
        // The object stays until the next try, so that code still holding it sees a closed device;
        // a wait on it ends at once.
        if (auto *socket = qobject_cast<QAbstractSocket *>(m_port))
            socket->abort();
        else
            m_port->close();
        ++m_portGeneration;
    }
    if (m_linkKept)
        m_reconnectTimer.start();
}

void CVorlaneRemoteControl::retryOpen()
{
    if (!m_linkKept)
        return;
    discardDevice();
    openDevice(false);
}

void CVorlaneRemoteControl::discardDevice()
{
    if (!m_port)
        return;
    QIODevice *device = m_port;
    m_port = nullptr;
    ++m_portGeneration;
    m_portFailed = false;
    device->disconnect(this);
    // Its queued notifications die with it.
    device->deleteLater();
}
