#include "device/cvorlaneremotecontrol.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopedValueRollback>

#include <cmath>
#include <utility>

#include "antenna/cvorlaneantenna.h"
#include "app/logtext.h"
#include "config/csettingsrecord.h"
#include "device/cboxlink.h"
#include "device/creplycodec.h"
#include "widgets/cantennabutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

CVorlaneRemoteControl *g_remoteControl = nullptr;

namespace {
const char *const Hashes = "############################################";
const char *const Hyphens = "---------------------------------------------------------------------------------";
const char *const Dots = "..................................";

// A box's text quoted in a log line is cut after its first characters, so that a box that sends bytes
// without line ends cannot fill the disk, and escaped, so that its control bytes cannot reach the
// operator's terminal.
constexpr int QuotedTextLength = 64;

QByteArray quoted(const QString &text)
{
    if (text.size() <= QuotedTextLength)
        return logEscaped(text).toUtf8();
    return (logEscaped(text.left(QuotedTextLength)) + QStringLiteral("... +%1").arg(text.size() - QuotedTextLength))
        .toUtf8();
}

int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}
} // namespace

CVorlaneRemoteControl::CVorlaneRemoteControl(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : QObject(nullptr), m_answers(answers)
{
    g_remoteControl = this;
    m_monitoringInterval = m_answers.monitoringInterval;
    m_link.passLog().setEveryPass(config.logEveryPass);
    // The answers are the model's already, so this makes all of its antennas.
    createAntennas(config);
    // Through onMonitorTimeout, which holds a pass back while a query or a handler runs; the
    // virtual monitore() still does the pass, so a model's override runs.
    connect(&m_monitorTimer, &QTimer::timeout, this, [this]() { onMonitorTimeout(); });
    connect(&m_link, &CBoxConnection::opened, this, [this]() { linkOpened(); });
    connect(&m_link, &CBoxConnection::lost, this, [this]() { linkLost(); });
    m_link.scheduler().setPassDue([this]() {
        if (m_monitorTimer.isActive())
            m_monitorTimer.start(0);
    });
    connect(&m_link, &CBoxConnection::problemChanged, this, &CVorlaneRemoteControl::linkStateChanged);
}

CVorlaneRemoteControl::~CVorlaneRemoteControl()
{
    // No press is answered any more.
    m_waitingPresses.clear();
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
    return m_link.open(portName);
}

bool CVorlaneRemoteControl::close()
{
    stopMonitoring();
    m_link.close();
    return true;
}

bool CVorlaneRemoteControl::isOpen() const
{
    return m_link.isOpen();
}

bool CVorlaneRemoteControl::closedUnder(quint64 generation) const
{
    return generation != m_link.generation() && m_link.state() == CBoxConnection::State::Closed;
}

void CVorlaneRemoteControl::handlePortFailure()
{
    m_link.handleFailure();
}

bool CVorlaneRemoteControl::sendCommand(const CLinkScheduler::Scope &turn, const QByteArray &programBytes, int waitMs,
                                        const CWaitRules::Site &site)
{
    if (!m_link.scheduler().holds(turn))
        CWaitRules::broken("a write outside its own command's turn or query's busy scope", site);
    return m_link.write(programBytes, waitMs);
}

bool CVorlaneRemoteControl::readReplyLine(QByteArray *line)
{
    return m_link.readLine(line);
}

bool CVorlaneRemoteControl::serveEvents(int ms, bool untilBytes, const CWaitRules::Site &site)
{
    return m_link.serveEvents(ms, untilBytes, site);
}

QByteArray CVorlaneRemoteControl::collectModelReply(const QString &command, int tries, bool runEventLoop,
                                                    const std::function<bool(const QByteArray &)> &check, int tryMs,
                                                    const std::function<void()> &emptyTry, const CWaitRules::Site &site)
{
    return m_link.collectReply(command, tries, runEventLoop, check, tryMs, emptyTry, site);
}

void CVorlaneRemoteControl::linkOpened()
{
    startMonitoring();
}

void CVorlaneRemoteControl::linkLost()
{
    stopMonitoring();
    m_pressGuard.noteStatus(CDeviceStatus());
    if (m_panel)
        m_panel->showPower(false);
}

void CVorlaneRemoteControl::noteValidStatus()
{
    m_pressGuard.noteAnswer();
    // A model's own query may have had the first answer.
    if (!m_waitingPresses.isEmpty())
        whenIdle([this]() { makeWaitingPresses(); });
    setLinkOk(true);
    m_link.noteAnswered();
}

void CVorlaneRemoteControl::setLinkOk(bool ok)
{
    if (ok == m_linkOk)
        return;
    m_linkOk = ok;
    // The box answers again: the pass that set the link up shows its state next. A failed pass
    // leaves the panel as it was; only a lost link draws it unknown.
    if (ok && m_panel)
        m_panel->clearUnknown();
    emit linkStateChanged();
}

void CVorlaneRemoteControl::noteFailedPass()
{
    const bool wasOk = m_linkOk;
    setLinkOk(false);
    reportUnconfirmed(m_pressGuard.notePass(CDeviceStatus()));
    if (isOpen() && m_pressGuard.noteFailedPass()) {
        // Whatever the panel showed is the past: until the box answers, nobody knows its state.
        if (m_panel)
            m_panel->showUnknown();
        refuseWaitingPresses();
        if (!wasOk)
            emit linkStateChanged();
    }
    showAsks();
}

CLinkProblem CVorlaneRemoteControl::linkProblem() const
{
    const CLinkProblem problem = m_link.problem();
    if (!problem.isNone() || m_linkOk)
        return problem;
    if (m_link.isOpen() && m_pressGuard.isLost())
        return CLinkProblem(CLinkProblem::Kind::Silent, m_link.portName());
    // A failed pass or two of a box that answers: not a lost link.
    if (m_link.isOpen() && m_pressGuard.boxAnswers())
        return problem;
    return CLinkProblem(CLinkProblem::Kind::Opening, m_link.portName());
}

QString CVorlaneRemoteControl::pressRefusal() const
{
    return m_pressGuard.refusal(isOpen(), m_link.portName());
}

void CVorlaneRemoteControl::setPressGate(std::function<QString()> gate)
{
    m_pressGuard.setGate(std::move(gate));
}

bool CVorlaneRemoteControl::refusePress(std::function<void()> again)
{
    const QString reason = pressRefusal();
    if (reason.isEmpty()) {
        if (!again || !pressesWait())
            return false;
        // The port is open and the box's first reply is on its way: the press goes out once it
        // has come.
        m_waitingPresses.append(std::move(again));
        return true;
    }
    qDebug("CVorlaneRemoteControl - Comando nao enviado: %s", qUtf8Printable(logEscaped(reason)));
    // The panel shows the box again, whatever the press did to the buttons on its way here.
    const CDeviceStatus last = m_pressGuard.lastStatus();
    if (m_panel && m_pressGuard.boxAnswers() && last.valid)
        m_panel->showStatus(last, false);
    else if (m_panel)
        m_panel->showUnknown();
    emit pressRefused(reason);
    return true;
}

bool CVorlaneRemoteControl::pressesWait() const
{
    return m_pressGuard.waitsForFirstAnswer(isOpen());
}

void CVorlaneRemoteControl::makeWaitingPresses()
{
    const QList<std::function<void()>> presses = std::exchange(m_waitingPresses, {});
    for (const std::function<void()> &press : presses)
        press();
}

void CVorlaneRemoteControl::refuseWaitingPresses()
{
    if (m_waitingPresses.isEmpty())
        return;
    const int count = m_waitingPresses.size();
    m_waitingPresses.clear();
    const QString reason = m_pressGuard.refusal(false, m_link.portName());
    for (int i = 0; i < count; ++i)
        qDebug("CVorlaneRemoteControl - Comando nao enviado: %s", qUtf8Printable(logEscaped(reason)));
    emit pressRefused(reason);
}

void CVorlaneRemoteControl::noteAsked(CPressGuard::Press press, int index, bool on)
{
    m_pressGuard.noteAsked(press, index, on);
    showAsks();
}

void CVorlaneRemoteControl::settleAsks(const CDeviceStatus &shown, bool reportsSplit)
{
    if (!reportsSplit) {
        for (const CPressGuard::Ask &ask : m_pressGuard.asks()) {
            if (ask.press == CPressGuard::Press::Split)
                m_pressGuard.dropAsk(ask);
        }
    }
    const QList<CPressGuard::Ask> unconfirmed = m_pressGuard.notePass(shown);
    showAsks();
    reportUnconfirmed(unconfirmed);
}

void CVorlaneRemoteControl::showAsks()
{
    if (m_panel)
        m_panel->showAsked(m_pressGuard.asks());
}

QString CVorlaneRemoteControl::askedName(const CPressGuard::Ask &ask) const
{
    if (ask.press == CPressGuard::Press::Radio) {
        QString caption;
        if (m_panel && ask.index >= 0 && ask.index < m_panel->radioButtons().size())
            caption = m_panel->radioButtons().at(ask.index)->text();
        return caption.isEmpty() ? QStringLiteral("radio %1").arg(ask.index + 1)
                                 : QStringLiteral("radio %1").arg(caption);
    }
    if (ask.index >= 0 && ask.index < m_antennas.size())
        return m_antennas.at(ask.index)->name().replace(QLatin1Char('/'), QLatin1Char(' '));
    return QStringLiteral("antenna %1").arg(ask.index + 1);
}

void CVorlaneRemoteControl::reportUnconfirmed(const QList<CPressGuard::Ask> &asks)
{
    for (const CPressGuard::Ask &ask : asks) {
        const QString text = ask.press == CPressGuard::Press::Split
                                 ? QStringLiteral("The box did not set the split on %1").arg(askedName(ask))
                                 : QStringLiteral("The box did not switch to %1").arg(askedName(ask));
        qDebug("CVorlaneRemoteControl - Comando nao confirmado: %s", qUtf8Printable(logEscaped(text)));
        emit pressNotConfirmed(text);
    }
}

void CVorlaneRemoteControl::pressRadio(int index)
{
    if (refusePress([this, index]() { pressRadio(index); }))
        return;
    noteAsked(CPressGuard::Press::Radio, index);
    emit radioPressSent(index);
    toggleRadio(index);
}

bool CVorlaneRemoteControl::toggleAntennaIf(int index, std::function<bool()> stillDue)
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this, index, stillDue]() { toggleAntennaIf(index, stillDue); });
    if (turn.deferred())
        return true;
    // Nothing serves events between this question and the write: toggleAntenna's own turn is ours.
    if (!stillDue())
        return turn.end(false);
    return turn.end(toggleAntenna(index));
}

void CVorlaneRemoteControl::pressAntenna(int index)
{
    if (refusePress([this, index]() { pressAntenna(index); }))
        return;
    askAntenna(index);
}

void CVorlaneRemoteControl::pressSplit(int index)
{
    if (refusePress([this, index]() { pressSplit(index); }))
        return;
    noteAsked(CPressGuard::Press::Split, index);
    toggleSplit(index);
}

void CVorlaneRemoteControl::askAntenna(int index)
{
    // A box whose antennas toggle puts a lit one out; on the others a press selects its antenna.
    const CDeviceStatus last = m_pressGuard.lastStatus();
    const bool putsOut =
        !m_answers.exclusivePanel && last.valid && index >= 0 && index < 8 && last.antennaSelected[index];
    noteAsked(CPressGuard::Press::Antenna, index, !putsOut);
    emit antennaPressSent(index);
    toggleAntenna(index);
}

// ---------------------------------------------------------------------------------------------
// Commands

bool CVorlaneRemoteControl::turnTo(double heading)
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this, heading]() { turnTo(heading); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando girar");
    qDebug("%s", Hashes);
    sendCommand(turn, CReplyCodec::headingCommand(heading), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    emit onStartRotating(heading);
    return turn.end(true);
}

bool CVorlaneRemoteControl::turnCCW()
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this]() { turnCCW(); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando CCW");
    qDebug("%s", Hashes);
    return turn.end(sendCommand(turn, CReplyCodec::motionCommand('L'), CBoxLink::CommandWriteWaitMs));
}

bool CVorlaneRemoteControl::turnCW()
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this]() { turnCW(); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando CW");
    qDebug("%s", Hashes);
    return turn.end(sendCommand(turn, CReplyCodec::motionCommand('R'), CBoxLink::CommandWriteWaitMs));
}

bool CVorlaneRemoteControl::stopRotation()
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this]() { stopRotation(); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando STOP");
    qDebug("%s", Hashes);
    return turn.end(sendCommand(turn, CReplyCodec::motionCommand('S'), CBoxLink::CommandWriteWaitMs));
}

CLinkScheduler::Kind CVorlaneRemoteControl::antennaCommandKind() const
{
    return m_answers.laysOutPanel && m_answers.exclusivePanel ? CLinkScheduler::Kind::AntennaSelection
                                                              : CLinkScheduler::Kind::Other;
}

bool CVorlaneRemoteControl::toggleAntenna(int index)
{
    if (!hasPort())
        return false;
    const CommandTurn turn(
        this, [this, index]() { toggleAntenna(index); }, antennaCommandKind());
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando TogleRX");
    sendCommand(turn, CReplyCodec::switchCommand("K" + QByteArray::number(index + 1)), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    return turn.end(true);
}

bool CVorlaneRemoteControl::toggleTxAntenna(int index)
{
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this, index]() { toggleTxAntenna(index); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando TogleTX");
    qDebug("%s", Hashes);
    sendCommand(turn, CReplyCodec::switchCommand("K" + QByteArray::number(index + 5)), CBoxLink::CommandWriteWaitMs);
    return turn.end(true);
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
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this]() { toggleRotor(); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando toggle Rotor");
    qDebug("%s", Hashes);
    m_lastAngle = -1.0;
    sendCommand(turn, CReplyCodec::switchCommand("K9"), CBoxLink::CommandWriteWaitMs);
    waitAfterCommand(turn, 20);
    return turn.end(true);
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
    const quint64 generation = m_link.generation();
    qDebug("%s", Hashes);
    qDebug("Comando [C] receber angulo");
    sendCommand(busy, CReplyCodec::switchCommand("C"), CBoxLink::QueryWriteWaitMs);
    serveEvents(CBoxLink::QuerySleepMs);

    bool found = false;
    double heading = 0.0;
    m_link.collectReply(QStringLiteral("C"), CBoxLink::AngleQueryTries, false, [&](const QByteArray &accumulation) {
        qDebug("        >>> Ang.Lido[%s]", quoted(CReplyCodec::replyTextWithoutLineFeeds(accumulation)).constData());
        found = CReplyCodec::parseAngleReply(accumulation, &heading);
        return found;
    });
    if (found) {
        m_lastAngle = heading;
        m_cachedAngle = heading;
        qDebug("%s", Hashes);
        return busy.end(heading);
    }
    m_cachedAngle = -1.0;
    if (closedUnder(generation))
        return busy.end(-1.0);
    qDebug("            >>>> [FALHA ao ler angulo. \"-1\" será utilizado para indicar erro]");
    return busy.end(-1.0);
}

namespace {
// What tells the two status queries apart: the command, its tries, the reply's grammar and the
// log lines, which name the virtual the query always had.
struct StatusQuery
{
    const char *command;
    const char *title;
    int tries;
    CReplyCodec::StatusReply (*parse)(const QByteArray &);
    const char *closedPort;
    const char *contentError;
    const char *shortReply;
    const char *empty;
};

const StatusQuery PlainStatusQuery{
    "K0",
    "Comando [K0] receber status",
    CBoxLink::StatusQueryTries,
    &CReplyCodec::parseStatusReply,
    "................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta",
    "................. CVorlaneRemoteControl::getStatus() - content error",
    "................. CVorlaneRemoteControl::getStatus() - error",
    "................. CVorlaneRemoteControl::getStatus() empty",
};

const StatusQuery StatusAndAngleQuery{
    "KG",
    "Comando [KG] receber status e angulo",
    CBoxLink::StatusAndAngleQueryTries,
    &CReplyCodec::parseStatusAndAngleReply,
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - Porta serial nao esta aberta",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo errado. Veio:",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo meio errado:",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() conteúdo vazio",
};
} // namespace

CDeviceStatus CVorlaneRemoteControl::getStatus()
{
    return queryStatus(false);
}

CDeviceStatus CVorlaneRemoteControl::getStatusAndCurrentAngle()
{
    return queryStatus(true);
}

CDeviceStatus CVorlaneRemoteControl::queryStatus(bool withAngle)
{
    const StatusQuery &query = withAngle ? StatusAndAngleQuery : PlainStatusQuery;
    CDeviceStatus status;
    if (!isOpen()) {
        if (m_link.reportClosedPort())
            qDebug("%s", query.closedPort);
        return status;
    }
    m_link.clearClosedPortReport();
    const BusyScope busy(this);
    const quint64 generation = m_link.generation();
    CPassLog &passLog = m_link.passLog();
    passLog.begin();
    passLog.line(Hashes);
    passLog.line(query.title);
    m_statusPredatesCommand = false;
    sendCommand(busy, CReplyCodec::switchCommand(query.command), CBoxLink::QueryWriteWaitMs);
    const quint64 writes = m_link.writesTried();
    serveEvents(CBoxLink::QuerySleepMs);

    bool error = false;
    const QByteArray accumulation =
        m_link.collectReply(QString::fromLatin1(query.command), query.tries, true, [&](const QByteArray &received) {
            if (CReplyCodec::hasErrorMarker(received)) {
                passLog.release();
                qDebug("Comando [%s] receber status veio erro [%s]", query.command,
                       quoted(CReplyCodec::replyText(received)).constData());
                error = true;
                return true;
            }
            return received.size() > 5;
        });
    if (error || closedUnder(generation)) {
        passLog.forgetLastReply();
        return busy.end(status);
    }
    // An operator's press (or a band switch) served during the wait went out after this query.
    m_statusPredatesCommand = m_link.writesTried() != writes;

    const CReplyCodec::StatusReply reply = query.parse(accumulation);
    if (reply.kind == CReplyCodec::StatusReplyKind::Good) {
        passLog.finish(accumulation);
    } else {
        passLog.release();
        passLog.forgetLastReply();
    }
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Good:
        status.valid = true;
        // The first answer after a loss tells that the link is back, whether a pass or the sweep of
        // the reopened device asked.
        m_link.noteAnswered();
        m_pressGuard.noteAnswer();
        // Presses made before the first reply go out once this pass or query has returned.
        if (!m_waitingPresses.isEmpty())
            whenIdle([this]() { makeWaitingPresses(); });
        status.statusBytes[0] = reply.byte1;
        status.statusBytes[1] = reply.byte2;
        decodeStatus(status, reply.byte1, reply.byte2);
        if (withAngle) {
            m_lastAngle = reply.heading;
            m_cachedAngle = reply.heading;
            status.angle = reply.heading;
            qDebug("................. Tudo lido [%3.2f]", reply.heading);
        }
        break;
    case CReplyCodec::StatusReplyKind::ContentError:
        qDebug("%s [%s]", query.contentError, quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        qDebug("%s [%s]", query.shortReply, quoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Empty:
        qDebug("%s", query.empty);
        break;
    }
    return busy.end(status);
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
    return m_answers.modelId;
}
QString CVorlaneRemoteControl::modelTitle() const
{
    return m_answers.modelTitle;
}
QString CVorlaneRemoteControl::modelName() const
{
    return m_answers.modelName;
}
QString CVorlaneRemoteControl::relayBoxModel() const
{
    return m_answers.relayBoxModel;
}
bool CVorlaneRemoteControl::hasRelayBoxId() const
{
    return m_answers.hasRelayBoxId;
}
int CVorlaneRemoteControl::antennaCount() const
{
    return m_answers.antennaCount;
}
int CVorlaneRemoteControl::rotorCount() const
{
    return m_answers.rotorCount;
}
bool CVorlaneRemoteControl::usesStatusAndAngleQuery() const
{
    return m_answers.usesStatusAndAngleQuery;
}
bool CVorlaneRemoteControl::allowsInterfaceModes() const
{
    return m_answers.allowsInterfaceModes;
}
void CVorlaneRemoteControl::activateSplit() {}
bool CVorlaneRemoteControl::hasSendLed() const
{
    return m_answers.hasSendLed;
}
bool CVorlaneRemoteControl::hasSplitLed() const
{
    return m_answers.hasSplitLed;
}
void CVorlaneRemoteControl::afterInitialSweep() {}
int CVorlaneRemoteControl::txLedCount() const
{
    return m_answers.txLedCount;
}
int CVorlaneRemoteControl::radioCount() const
{
    return m_answers.radioCount;
}
bool CVorlaneRemoteControl::laysOutPanel() const
{
    return m_answers.laysOutPanel;
}
void CVorlaneRemoteControl::layoutPanel(int, int) {}
bool CVorlaneRemoteControl::hasLogo() const
{
    return m_answers.hasLogo;
}
bool CVorlaneRemoteControl::hasModelLabels() const
{
    return m_answers.hasModelLabels;
}
bool CVorlaneRemoteControl::showsLabelTitle() const
{
    return m_answers.showsLabelTitle;
}
bool CVorlaneRemoteControl::hasSettingsDialog() const
{
    return m_answers.hasSettingsDialog;
}
bool CVorlaneRemoteControl::hasLabelEditor() const
{
    return m_answers.hasLabelEditor;
}
bool CVorlaneRemoteControl::boundedAnimation() const
{
    return m_answers.boundedAnimation;
}
void CVorlaneRemoteControl::attachAntennaPanel(CVorlaneAntennaUI *) {}
bool CVorlaneRemoteControl::handleArrowKey(int)
{
    return false;
}
bool CVorlaneRemoteControl::handlesArrowKeys() const
{
    return m_answers.handlesArrowKeys;
}
bool CVorlaneRemoteControl::hasRotorToggleKey() const
{
    return m_answers.hasRotorToggleKey;
}
bool CVorlaneRemoteControl::hasAntennaKeys() const
{
    return m_answers.hasAntennaKeys;
}
bool CVorlaneRemoteControl::hasAntennaProperties() const
{
    return m_answers.hasAntennaProperties;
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
    panel->setExclusive(m_answers.exclusivePanel);
    buildPanel(panel);
    // Until the box has answered, its state is not known.
    if (!m_pressGuard.boxAnswers())
        panel->showUnknown();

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
    return m_link.portName();
}
void CVorlaneRemoteControl::setPortFactory(std::unique_ptr<CPortFactory> factory)
{
    m_link.setPortFactory(std::move(factory));
}
bool CVorlaneRemoteControl::isRetrying() const
{
    return m_link.isRetrying();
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
    const CommandTurn turn(this, [this, rotor]() { setCurrentRotor(rotor); });
    if (turn.deferred())
        return true;
    return turn.end(selectRotorWith(turn, rotor, "K9"));
}

bool CVorlaneRemoteControl::selectRotorWith(const CommandTurn &turn, int rotor, const QByteArray &command)
{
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
    qDebug("Comando %s", command.constData());
    qDebug("%s", Hashes);
    sendCommand(turn, CReplyCodec::switchCommand(command), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    waitAfterCommand(turn, 33);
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
    if (m_panel)
        m_panel->showRotation(truncated(antenna->target()), false);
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
    const quint64 generation = m_link.generation();
    if (m_reopenSweepsAtOnce) {
        beginMonitoring(generation);
    } else if (m_startOnNextTurn) {
        QTimer::singleShot(0, this,
                           [this, generation]() { whenIdle([this, generation]() { beginMonitoring(generation); }); });
    } else {
        // Opened from inside a pass or a query's wait (a settings change): the sweep of the new
        // port waits until the running one has returned.
        whenIdle([this, generation]() { beginMonitoring(generation); });
    }
    return true;
}

void CVorlaneRemoteControl::beginMonitoring(quint64 generation)
{
    // The port was closed or replaced before its turn came.
    if (generation != m_link.generation() || !isOpen())
        return;
    qDebug("CVorlaneRemoteControl::startMonitoring() - IN");
    monitore();
    if (generation != m_link.generation() || !isOpen())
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
    m_link.scheduler().whenIdle(std::move(call));
}

bool CVorlaneRemoteControl::isBusy() const
{
    return m_link.scheduler().isBusy();
}

void CVorlaneRemoteControl::waitAfterCommand(const CommandTurn &turn, int ms, const CWaitRules::Site &site)
{
    if (!m_link.scheduler().holds(turn)) {
        CWaitRules::broken("a command's gap outside its own turn", site);
        // Kept apart from the wait's events all the same.
        const CommandTurn own(this, nullptr);
        m_link.serveEvents(ms);
        own.end();
        return;
    }
    m_link.serveEvents(ms);
}

void CVorlaneRemoteControl::onMonitorTimeout()
{
    // A pass never starts inside a pass, a query or a command: it runs once the running one has
    // returned.
    if (!m_link.scheduler().mayStartPass())
        return;
    QElapsedTimer took;
    took.start();
    {
        const BusyScope busy(this);
        monitore();
        busy.end();
    }
    // The waits of the pass re-arm the running timer without firing it, so after a pass longer
    // than the interval it would fall due up to a whole interval late: count from the pass's start.
    if (m_monitorTimer.isActive())
        m_monitorTimer.start(qMax(0, m_monitoringInterval - int(took.elapsed())));
}

bool CVorlaneRemoteControl::stopMonitoring()
{
    m_monitorTimer.stop();
    m_link.scheduler().passesStopped();
    setLinkOk(false);
    // The port is closed or lost: nothing is known of the box until it answers again.
    m_pressGuard.noteLinkDown();
    if (m_panel)
        m_panel->showUnknown();
    refuseWaitingPresses();
    return true;
}

void CVorlaneRemoteControl::monitore()
{
    const BusyScope busy(this);
    if (m_monitorTimer.isActive())
        timerPass();
    else
        initialSweep();
    busy.end();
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
    const quint64 generation = m_link.generation();
    getStatus();
    serveEvents(100);
    // Closed meanwhile (the program ends): the rest would only log the closed port.
    if (closedUnder(generation))
        return;
    const int rotor = currentRotorFromStatus(nullptr);
    if (rotor >= 0) {
        for (CVorlaneAntenna *antenna : antennasOfRotor(rotor))
            sweepAntenna(antenna);
    }
    qDebug("%s", Hyphens);
    if (closedUnder(generation))
        return;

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
    const bool closedPortReported = m_link.closedPortReported();
    const quint64 generation = m_link.generation();
    const CDeviceStatus status = usesStatusAndAngleQuery() ? getStatusAndCurrentAngle() : getStatus();
    if (!status.valid && closedUnder(generation))
        return;
    if (!status.valid) {
        // A closed port is logged once, not on every pass until it returns.
        if (!closedPortReported || isOpen())
            qDebug("................. monitoring has fail");
        noteFailedPass();
        if (m_panel)
            m_panel->showPower(false);
        return;
    }
    noteValidStatus();
    if (m_panel)
        m_panel->showPower(true);

    if (status.relayBoxId != m_relayBoxId) {
        // A receiver that reopens the link (the window's profile swap) sweeps the new port before
        // this pass goes on there: its heading reads would otherwise meet antennas not yet swept.
        const QScopedValueRollback<bool> swap(m_reopenSweepsAtOnce, true);
        emit onRelayBoxIdChanged(m_relayBoxId, status.relayBoxId);
    }

    if (usesStatusAndAngleQuery())
        m_useCachedAngle = true;
    updateFromStatus(status);
    m_useCachedAngle = true;
    if (closedUnder(generation))
        return;

    const QList<CVorlaneAntenna *> antennaList = m_antennas;
    for (CVorlaneAntenna *antenna : antennaList)
        antenna->setStatus(status);

    for (CVorlaneAntenna *antenna : antennaList) {
        if (antenna->isRotorSelected()) {
            if (!followRotor(antenna, status))
                return;
        } else if (antenna->hasRotor() && m_map) {
            if (CRotationDigitalDisplayWidget *display = m_map->displayForAntenna(antenna))
                display->setRotation(truncated(antenna->angle()), false);
        }
    }

    m_useCachedAngle = false;
    if (m_map)
        m_map->refresh();
}

bool CVorlaneRemoteControl::followRotor(CVorlaneAntenna *antenna, const CDeviceStatus &status)
{
    antenna->setEnabled(true);
    const double heading = readAngle();
    if (!(heading > -1))
        return true;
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
                    return false;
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
    return true;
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

    if (m_panel && rotor >= 0) {
        const quint64 generation = m_link.generation();
        const double heading = readAngle();
        if (closedUnder(generation))
            return;
        CVorlaneAntenna *current = m_map ? m_map->currentAntenna() : nullptr;
        if (heading > -1 && current && current->rotorIndex() == rotor) {
            if (CRotationDigitalDisplayWidget *display = m_panel->digitalDisplay()) {
                if (display->setRotation(truncated(heading), false))
                    display->repaint();
            }
        }
    }
    // A reply from before a command the pass sent meanwhile would put the old state back on the
    // panel for a pass; the next pass shows what the command did.
    // A pass like the one before, with not every pass logged, leaves no lines.
    const bool logged = m_link.passLog().lastQueryLogged();
    if (m_statusPredatesCommand) {
        if (m_panel && logged)
            m_panel->logStatus(status);
    } else {
        m_pressGuard.noteStatus(status);
        if (m_panel)
            m_panel->showStatus(status, logged);
        settleAsks(status);
    }

    for (CVorlaneAntenna *antenna : m_antennas)
        antenna->refreshPanel();
    emit statusDecoded(status);
}

// ---------------------------------------------------------------------------------------------
// Slots

void CVorlaneRemoteControl::onAtennaButtonChange(int index, bool state)
{
    // Made again whole, through the panel's press: with the split armed it is a split command.
    const auto again = [this, index, state]() {
        if (m_panel && index >= 0 && index < m_panel->antennaButtons().size()) {
            QAbstractButton *button = m_panel->antennaButtons().at(index);
            button->setChecked(!button->isChecked());
            m_panel->processAntennaButton(button);
        } else
            onAtennaButtonChange(index, state);
    };
    if (refusePress(again))
        return;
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
    askAntenna(index);
}

void CVorlaneRemoteControl::onAtennaTXButtonChange(int index)
{
    if (refusePress([this, index]() { onAtennaTXButtonChange(index); }))
        return;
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

void CVorlaneRemoteControl::onRadioButtonChange(int index, bool)
{
    // The box says which radio is selected: a click is the same press as the radio's key.
    pressRadio(index);
}

void CVorlaneRemoteControl::onRotationStarted()
{
    if (m_panel)
        m_panel->setRotationBusy(true);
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
    if (m_panel)
        m_panel->showRotation(value, true);
}

void CVorlaneRemoteControl::onRotationTargetChanged(int value)
{
    if (!m_map)
        return;
    if (m_panel) {
        m_panel->setRotationBusy(false);
        m_panel->showRotation(value, true);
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
