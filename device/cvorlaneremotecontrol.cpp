#include "device/cvorlaneremotecontrol.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>

#include <cmath>
#include <utility>

#include "antenna/cvorlaneantenna.h"
#include "app/logtext.h"
#include "config/csettingsrecord.h"
#include "device/protocol/cboxlink.h"
#include "device/protocol/creplycodec.h"
#include "device/crotortracking.h"
#include "device/cstatusquery.h"

// Set by the constructor and cleared by the destructor only if it still points at that object, so
// a controller created later stays registered.
CVorlaneRemoteControl *g_remoteControl = nullptr;

namespace {
const char *const Hashes = "############################################";

int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}

} // namespace

CVorlaneRemoteControl::CVorlaneRemoteControl(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : QObject(nullptr), m_answers(answers), m_view(std::make_unique<CControllerView>()),
      m_rotors(std::make_unique<CRotorTracking>(*this))
{
    if (!m_answers.protocol)
        qFatal("CVorlaneRemoteControl: the answers of %s have no protocol row", qPrintable(m_answers.modelId));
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
    // Monitoring ends before the port closes, so no timer pass is due while the link shuts down.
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
    m_view->showPower(false);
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
    if (ok)
        m_view->clearUnknown();
    emit linkStateChanged();
}

void CVorlaneRemoteControl::noteFailedPass()
{
    const bool wasOk = m_linkOk;
    setLinkOk(false);
    reportUnconfirmed(m_pressGuard.notePass(CDeviceStatus()));
    if (isOpen() && m_pressGuard.noteFailedPass()) {
        // Whatever the panel showed is the past: until the box answers, nobody knows its state.
        m_view->showUnknown();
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
    if (m_pressGuard.boxAnswers() && last.valid)
        m_view->showStatus(last, false);
    else
        m_view->showUnknown();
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
    // The buttons take the asked look now; their paint waits for the wait after the command (or
    // the loop, when the command is kept), so that the command's bytes do not wait for a paint.
    showAsks(false);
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

void CVorlaneRemoteControl::showAsks(bool paintNow)
{
    m_view->showAsked(m_pressGuard.asks(), paintNow);
}

QString CVorlaneRemoteControl::askedName(const CPressGuard::Ask &ask) const
{
    if (ask.press == CPressGuard::Press::Radio) {
        const QString caption = m_view->radioCaption(ask.index);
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
    // An index without a key on this box sends nothing.
    if (!hasPort() || antennaKey(index).isEmpty())
        return false;
    const CommandTurn turn(
        this, [this, index]() { toggleAntenna(index); }, antennaCommandKind());
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando TogleRX");
    sendCommand(turn, CReplyCodec::switchCommand(antennaKey(index)), CBoxLink::CommandWriteWaitMs);
    qDebug("%s", Hashes);
    return turn.end(true);
}

bool CVorlaneRemoteControl::toggleTxAntenna(int index)
{
    if (!hasPort() || txKey(index).isEmpty())
        return false;
    const CommandTurn turn(this, [this, index]() { toggleTxAntenna(index); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando TogleTX");
    qDebug("%s", Hashes);
    sendCommand(turn, CReplyCodec::switchCommand(txKey(index)), CBoxLink::CommandWriteWaitMs);
    return turn.end(true);
}

// Sends nothing and reports success, so callers carry on as they do after a sent command.
// toggleRadio does the same.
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
    if (!hasPort() || rotorKey().isEmpty())
        return false;
    const CommandTurn turn(this, [this]() { toggleRotor(); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando toggle Rotor");
    qDebug("%s", Hashes);
    m_lastAngle = -1.0;
    sendCommand(turn, CReplyCodec::switchCommand(rotorKey()), CBoxLink::CommandWriteWaitMs);
    waitAfterCommand(turn, protocol().gapMs.rotorToggle);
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
        qDebug("        >>> Ang.Lido[%s]", logQuoted(CReplyCodec::replyTextWithoutLineFeeds(accumulation)).constData());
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
    const CStatusQuery &query = CStatusQuery::of(withAngle);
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
    // "K0" as the model's row says; "KG" is the same on every box that has it.
    const CBoxModels::StatusQuery &timing = protocol().statusQuery;
    sendCommand(busy, CReplyCodec::switchCommand(query.command),
                withAngle ? CBoxLink::QueryWriteWaitMs : timing.writeWaitMs);
    const quint64 writes = m_link.writesTried();
    serveEvents(withAngle ? CBoxLink::QuerySleepMs : timing.sleepMs);

    bool error = false;
    const int tries = withAngle ? query.tries : timing.tries;
    const int tryMs = withAngle ? CBoxLink::ReplyTryMs : timing.tryMs;
    const QByteArray accumulation = m_link.collectReply(
        QString::fromLatin1(query.command), tries, true,
        [&](const QByteArray &received) {
            if (CReplyCodec::hasErrorMarker(received)) {
                passLog.release();
                qDebug("Comando [%s] receber status veio erro [%s]", query.command,
                       logQuoted(CReplyCodec::replyText(received)).constData());
                error = true;
                return true;
            }
            return received.size() > 5;
        },
        tryMs);
    if (error || closedUnder(generation)) {
        passLog.forgetLastReply();
        return busy.end(status);
    }
    // An operator's press (or a band switch) served during the wait went out after this query.
    m_statusPredatesCommand = m_link.writesTried() != writes;
    return busy.end(statusFromReply(query, accumulation, withAngle));
}

CDeviceStatus CVorlaneRemoteControl::statusFromReply(const CStatusQuery &query, const QByteArray &accumulation,
                                                     bool withAngle)
{
    CPassLog &passLog = m_link.passLog();
    CDeviceStatus status;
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
        qDebug("%s [%s]", query.contentError, logQuoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        qDebug("%s [%s]", query.shortReply, logQuoted(reply.text).constData());
        break;
    case CReplyCodec::StatusReplyKind::Empty:
        qDebug("%s", query.empty);
        break;
    }
    return status;
}

void CVorlaneRemoteControl::decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2)
{
    CReplyCodec::decodeGenericStatus(status, byte1, byte2);
}

// Gives 0 or 1 for the selected rotor and -1 when the status is invalid or names neither; with
// both bits set, rotor 0 wins. A null pointer makes it query the box, so the call then takes as
// long as getStatus and serves events meanwhile.
int CVorlaneRemoteControl::currentRotorFromStatus(const CDeviceStatus *status)
{
    // Declared outside the if because status goes on pointing at it until the end.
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

bool CVorlaneRemoteControl::handleArrowKey(int)
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// Antennas, map and panel

void CVorlaneRemoteControl::createAntennas(const CSettingsRecord &config)
{
    // Starts at the present size, so a second call adds only the antennas still to be made and
    // duplicates none.
    for (int i = m_antennas.size(); i < antennaCount(); ++i) {
        auto *antenna = new CVorlaneAntenna(QStringLiteral(":images/arrow2.svg"), i);
        antenna->setColor(Qt::blue);
        antenna->setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
        antenna->setAngle(0.0);
        antenna->setTarget(0.0);
        antenna->setName(QStringLiteral("Antena %1").arg(i + 1));
        antenna->setController(this);
        // An antenna beyond the slots of the settings record gets -1, which matches neither rotor
        // 0 nor rotor 1 in the lookups.
        antenna->setRotorIndex(i < CSettingsRecord::SlotCount ? config.rotorIds[i] : -1);
        m_antennas.append(antenna);
    }
}

void CVorlaneRemoteControl::applyRotorIds(const CSettingsRecord &config)
{
    // Three bounds apply: the model's count, the antennas made so far and the slots in the
    // settings.
    for (int i = 0; i < antennaCount() && i < m_antennas.size() && i < CSettingsRecord::SlotCount; ++i)
        m_antennas.at(i)->setRotorIndex(config.rotorIds[i]);
}

void CVorlaneRemoteControl::setView(std::unique_ptr<CControllerView> view)
{
    m_widgetView = nullptr;
    m_view = view ? std::move(view) : std::make_unique<CControllerView>();
}

void CVorlaneRemoteControl::setLabel(const QString &label)
{
    m_label = label;
    m_view->showTitle(titleText());
}

QString CVorlaneRemoteControl::titleText() const
{
    return m_label.isEmpty() ? modelName() : m_label;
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

CVorlaneAntenna *CVorlaneRemoteControl::antennaByRotor(int rotor) const
{
    // When several antennas share a rotor, the first in list order wins; antennasOfRotor returns
    // them all. Null when none matches.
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
    return turn.end(selectRotorWith(turn, rotor, rotorKey()));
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
    waitAfterCommand(turn, protocol().gapMs.rotorSelect);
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
    m_view->showRotation(truncated(antenna->target()), false);
}

void CVorlaneRemoteControl::finishRotation(CVorlaneAntenna *antenna, double heading)
{
    qDebug("................. finalizando tgt[%3.2f]ani[%3.2f]a[%3.2f]", heading, antenna->displayAngle(),
           antenna->angle());
    // Only the target moves to the heading reached. followRotor clears it and sets the angle
    // afterwards if the antenna was still marked as rotating.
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
    // The timer is not running yet, so monitore takes the initialSweep branch. Starting the timer
    // only afterwards is what turns later calls into timerPass.
    monitore();
    // The sweep serves events for a long time, so the port may have been closed or replaced
    // meanwhile; the timer must not start for a link that is gone.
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
    m_view->showUnknown();
    refuseWaitingPresses();
    return true;
}

void CVorlaneRemoteControl::monitore()
{
    const BusyScope busy(this);
    if (m_monitorTimer.isActive())
        timerPass();
    else
        m_rotors->sweep();
    busy.end();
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
        m_view->showPower(false);
        return;
    }
    noteValidStatus();
    m_view->showPower(true);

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

    if (!m_rotors->follow(status))
        return;

    m_useCachedAngle = false;
    m_view->refreshMap();
}

void CVorlaneRemoteControl::updateFromStatus(CDeviceStatus status)
{
    m_view->refreshDisplayStates();
    if (!status.valid)
        return;

    const int rotor = currentRotorFromStatus(&status);
    if (rotor >= 0 && rotor != m_currentRotor) {
        m_view->setCurrentAntenna(antennaByRotor(rotor));
        m_currentRotor = rotor;
    }

    // The heading is read for the panel's display only.
    if (m_view->hasPanel() && rotor >= 0) {
        const quint64 generation = m_link.generation();
        const double heading = readAngle();
        if (closedUnder(generation))
            return;
        CVorlaneAntenna *current = m_view->currentAntenna();
        if (heading > -1 && current && current->rotorIndex() == rotor)
            m_view->showCurrentHeading(truncated(heading));
    }
    // A reply from before a command the pass sent meanwhile would put the old state back on the
    // panel for a pass; the next pass shows what the command did.
    // A pass like the one before, with not every pass logged, leaves no lines.
    const bool logged = m_link.passLog().lastQueryLogged();
    if (m_statusPredatesCommand) {
        if (logged)
            m_view->logStatus(status);
    } else {
        m_pressGuard.noteStatus(status);
        m_view->showStatus(status, logged);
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
        if (!m_view->pressAntennaAgain(index))
            onAtennaButtonChange(index, state);
    };
    if (refusePress(again))
        return;
    m_view->setCurrentAntennaAt(index);
    if (m_view->takeDisabledAntenna(index)) {
        qDebug("CVorlaneRemoteControl::onAtennaButtonChange ----------> ignorado => %d index", index);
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
    whenIdle([this, index]() { m_rotors->selectRotor(index); });
}

void CVorlaneRemoteControl::onRadioButtonChange(int index, bool)
{
    // The box says which radio is selected: a click is the same press as the radio's key.
    pressRadio(index);
}

void CVorlaneRemoteControl::onRotationStarted()
{
    m_view->setRotationBusy(true);
}
void CVorlaneRemoteControl::onRotationTargetChanging(int value)
{
    m_rotors->targetChanging(value);
}
void CVorlaneRemoteControl::onRotationTargetChanged(int value)
{
    m_rotors->targetChanged(value);
}