#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "device/link/cboxconnection.h"
#include "device/ccontrollerview.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/protocol/cdevicestatus.h"
#include "device/link/cportfactory.h"
#include "device/cpressguard.h"

class CRotorTracking;
class CSettingsRecord;
struct CStatusQuery;
class CVorlaneAntenna;
class CVorlaneAntennaUI;
class CVorlaneAzimuthalWidget;
class CVorlaneRemoteControlWidget;
class CWidgetView;

// The one object that talks to the relay box: the protocol, the rotors and the monitoring over
// the link that CBoxConnection keeps up. Its virtual operations are the generic two-rotor model;
// model classes override the behaviour that differs. The model answers (modelId() to
// hasAntennaProperties()) are the registry entry's, given to the constructor: a model class does
// not override them.
class CVorlaneRemoteControl : public QObject
{
    Q_OBJECT

public:
    // Without answers, those of the registry's entry for this class.
    explicit CVorlaneRemoteControl(
        const CSettingsRecord &config,
        const CDeviceModelAnswers &answers = CDeviceModelRegistry::answersOf(&staticMetaObject));
    ~CVorlaneRemoteControl() override;

    virtual bool open(const QString &portName);
    virtual bool close();
    virtual bool isOpen() const;
    virtual QString modelId() const { return m_answers.modelId; }
    virtual QString modelTitle() const { return m_answers.modelTitle; }
    virtual QString modelName() const { return m_answers.modelName; }
    virtual QString relayBoxModel() const { return m_answers.relayBoxModel; }
    virtual bool hasRelayBoxId() const { return m_answers.hasRelayBoxId; }
    virtual int currentRotorFromStatus(const CDeviceStatus *status);
    virtual int antennaCount() const { return protocol().antennas; }
    virtual int rotorCount() const { return protocol().rotorCount; }
    virtual double readAngle();
    virtual bool setCurrentRotor(int rotor);
    virtual bool turnTo(double heading);
    virtual bool turnCCW();
    virtual bool turnCW();
    virtual bool stopRotation();
    virtual bool toggleAntenna(int index);
    virtual bool toggleTxAntenna(int index);
    virtual bool toggleSplit(int index);
    virtual bool toggleRadio(int index);
    virtual bool toggleRotor();
    virtual void createAntennas(const CSettingsRecord &config);
    virtual CDeviceStatus getStatusAndCurrentAngle();
    virtual CDeviceStatus getStatus();
    virtual bool usesStatusAndAngleQuery() const { return m_answers.usesStatusAndAngleQuery; }
    virtual void updateFromStatus(CDeviceStatus status);
    virtual bool startMonitoring();
    virtual bool stopMonitoring();
    virtual void monitore();
    virtual void turnAntennaFromCurrentToTarget(CVorlaneAntenna *antenna);
    virtual bool allowsInterfaceModes() const { return m_answers.allowsInterfaceModes; }
    virtual void activateSplit() {}
    virtual bool hasSendLed() const { return m_answers.hasSendLed; }
    virtual bool hasSplitLed() const { return m_answers.hasSplitLed; }
    virtual void afterInitialSweep() {}
    virtual int txLedCount() const { return protocol().txFlags; }
    virtual int radioCount() const { return protocol().radios; }
    virtual bool laysOutPanel() const { return m_answers.laysOutPanel; }
    virtual void layoutPanel(int /*width*/, int /*height*/) {}
    virtual bool hasLogo() const { return m_answers.hasLogo; }
    virtual bool hasModelLabels() const { return m_answers.hasModelLabels; }
    virtual bool showsLabelTitle() const { return m_answers.showsLabelTitle; }
    virtual bool hasSettingsDialog() const { return m_answers.hasSettingsDialog; }
    virtual bool hasLabelEditor() const { return m_answers.hasLabelEditor; }
    virtual bool boundedAnimation() const { return m_answers.boundedAnimation; }
    virtual void applyRotorIds(const CSettingsRecord &config);
    virtual void attachAntennaPanel(CVorlaneAntennaUI * /*panel*/) {}
    virtual bool handleArrowKey(int direction);
    virtual bool handlesArrowKeys() const { return m_answers.handlesArrowKeys; }
    virtual void finishRotation(CVorlaneAntenna *antenna, double heading);
    virtual void beforeInterfaceMode(int /*mode*/) {}
    virtual void afterShortcutsCreated() {}
    virtual void afterInterfaceMode(int /*mode*/) {}
    virtual void decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2);
    virtual void buildPanel(CVorlaneRemoteControlWidget * /*panel*/) {}
    // How the main window fits itself to the model, asked once it has made its keys and on every
    // interface mode: F9 toggles the rotor, F1... press antenna buttons, and the "+" button opens
    // the antenna properties panel. A model without those controls answers false.
    virtual bool hasRotorToggleKey() const { return m_answers.hasRotorToggleKey; }
    virtual bool hasAntennaKeys() const { return m_answers.hasAntennaKeys; }
    virtual bool hasAntennaProperties() const { return m_answers.hasAntennaProperties; }

    // The window's map and switch panel: what the controller shows goes to them through the view
    // these install (see CWidgetView).
    void setAzimuthalWiget(CVorlaneAzimuthalWidget *map);
    CVorlaneAzimuthalWidget *azimuthalWidget() const;
    void setRemoteControlWidget(CVorlaneRemoteControlWidget *panel);
    CVorlaneRemoteControlWidget *remoteControlWidget() const;
    // What the controller shows goes to `view` instead (null: nowhere); the widgets set before are
    // no longer told.
    void setView(std::unique_ptr<CControllerView> view);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // What the panel's title shows: the label, or the model name while there is none.
    QString titleText() const;
    void setRelayBoxName(const QString &name) { m_relayBoxName = name; }
    QString relayBoxName() const { return m_relayBoxName; }
    void setRelayBoxId(int id) { m_relayBoxId = id; }
    int relayBoxId() const { return m_relayBoxId; }
    void setMonitoringInterval(int milliseconds) { m_monitoringInterval = milliseconds; }
    int monitoringInterval() const { return m_monitoringInterval; }

    bool isLinkOk() const { return m_linkOk; }
    // Why the link is down, for the operator; None while the box answers.
    CLinkProblem linkProblem() const;

    // Empty: the press may go out (or, before the box's first reply, wait for it). Otherwise the
    // reason, shown to the operator and logged once per press. The link comes first, then the gate
    // (see CPressGuard).
    QString pressRefusal() const;
    // A further condition for the operator's presses (the transmit lock, for instance): it answers
    // the reason a press may not go out, or an empty text.
    void setPressGate(std::function<QString()> gate);
    // The operator's press of radio `index` (its key or its button): refused, or sent.
    void pressRadio(int index);
    // toggleAntenna for a switch nobody pressed: once the command's turn has come (after a command
    // that waits out its gap), `stillDue` is asked right before the bytes would go out, and false
    // sends nothing.
    bool toggleAntennaIf(int index, std::function<bool()> stillDue);
    // A press from outside the window (a sharing client): antenna `index` switched in, or the
    // split command for it. Refused as the operator's presses are; the window's armed split does
    // not apply, since the client names the command itself.
    void pressAntenna(int index);
    void pressSplit(int index);
    // The port name given to open() (a serial port or a network name); empty after close().
    QString portName() const;
    // Makes the devices that open() and the retries open; a test hands in its own. The default
    // makes serial ports and TCP connections.
    void setPortFactory(std::unique_ptr<CPortFactory> factory);
    // The link's timings (see CBoxConnection).
    static constexpr int ReconnectIntervalMs = CBoxConnection::ReconnectIntervalMs;
    static constexpr int ConnectTimeoutMs = CBoxConnection::ConnectTimeoutMs;
    static constexpr int NetworkSilenceMs = CBoxConnection::NetworkSilenceMs;
    // True while the link is down and the next try is waiting.
    bool isRetrying() const;
    // The link itself, for its state and its signals.
    CBoxConnection &link() { return m_link; }
    double lastAngle() const { return m_lastAngle; }
    int ignoredAntennaButton() const { return m_ignoredAntennaButton; }

    QList<CVorlaneAntenna *> antennas() const { return m_antennas; }
    CVorlaneAntenna *antennaByRotor(int rotor) const;
    QList<CVorlaneAntenna *> antennasOfRotor(int rotor) const;

    // Runs `call` at once when no monitoring pass or query is running; otherwise keeps it until
    // the running one has returned. For handlers that query the box: the waits of a pass serve
    // input, and a query that started inside another query's wait would read its reply.
    void whenIdle(std::function<void()> call);
    // The same for a call of `guard`'s, dropped if `guard` is gone by the time the link is idle.
    void whenIdle(QObject *guard, std::function<void()> call)
    {
        const QPointer<QObject> alive(guard);
        whenIdle([alive, call = std::move(call)]() {
            if (alive)
                call();
        });
    }
    // True while a monitoring pass, a query, a command or a call given to whenIdle is running.
    bool isBusy() const;
    // When set, startMonitoring leaves the initial sweep to the next turn of the event loop, so
    // that a window opening the link in its constructor is on screen before the box is swept.
    void setStartOnNextTurn(bool deferred);

    // The model's protocol row: its keys, gaps and status query (device/protocol/cboxmodels.h).
    const CBoxModels::Row &protocol() const { return *m_answers.protocol; }

    // The last valid status of the box since the link came up; invalid before the first and while
    // the link is down.
    CDeviceStatus lastStatus() const { return m_pressGuard.lastStatus(); }

signals:
    // A press was refused: nothing was sent and the panel shows what it showed before.
    void pressRefused(const QString &reason);
    // A press the box did not carry out within CPressGuard::ConfirmWithinPasses passes: the panel
    // shows what the box reports again, and `text` says so for the operator.
    void pressNotConfirmed(const QString &text);
    // isLinkOk() or linkProblem() changed.
    void linkStateChanged();
    void onRelayBoxIdChanged(int currentValue, int newValue);
    void onStopRotating();
    void onStartRotating(double angle);
    // Every valid status a pass decoded, after the panel shows it.
    void statusDecoded(const CDeviceStatus &status);
    // The operator's press of an antenna or a radio passed the guard; its command follows at once.
    void antennaPressSent(int index);
    void radioPressSent(int index);

public slots:
    void onRotationStarted();
    void onRotationTargetChanging(int value);
    void onRotationTargetChanged(int value);

private slots:
    void onAtennaButtonChange(int index, bool state);
    void onAtennaTXButtonChange(int index);
    void onToggleRotorButtonChange(int index);
    void onRadioButtonChange(int index, bool state);

protected:
    // Writes a command (program bytes) as its wire bytes and waits up to waitMs for them to
    // leave. False without writing when no port exists yet; otherwise the wait's result. `turn` is
    // the running command's CommandTurn or the query's BusyScope; one that does not hold the link
    // (deferred, not the innermost, or opened outside the wait whose events are being served)
    // breaks a rule (see CWaitRules).
    bool sendCommand(const CLinkScheduler::Scope &turn, const QByteArray &programBytes, int waitMs,
                     const CWaitRules::Site &site = CWaitRules::Site::here());
    // One line from the port's buffer (one CR before the LF dropped); false while no whole line
    // (or no more than the line cap without a line end) has arrived.
    bool readReplyLine(QByteArray *line);
    // Closes a port whose device went away, keeping the object (open then answers false until
    // close()), and starts the retries.
    void handlePortFailure();
    // The reply collection of the three queries, for a model's own query: up to `tries` waits for
    // a line, one line read per try and appended; check() sees the whole accumulation after every
    // line and answers true to stop. A try lasts tryMs at most; emptyTry is called for every try
    // that read no line.
    QByteArray collectModelReply(const QString &command, int tries, bool runEventLoop,
                                 const std::function<bool(const QByteArray &)> &check,
                                 int tryMs = CBoxLink::ReplyTryMs, const std::function<void()> &emptyTry = {},
                                 const CWaitRules::Site &site = CWaitRules::Site::here());

    // A pass got a valid status: the link is up, and the return is logged once after a loss.
    void noteValidStatus();
    // Waits `ms` while serving input, paint and timer events. With untilBytes it returns true as
    // soon as bytes have arrived since the last such wait. False when the time ran out or the
    // port was closed or replaced meanwhile (the caller then stops using it).
    bool serveEvents(int ms, bool untilBytes = false, const CWaitRules::Site &site = CWaitRules::Site::here());

    // Marks a pass, a query or an idle call as running; the last one to end (end(), before every
    // return) runs what was left for whenIdle and lets a timer pass that fell due meanwhile follow at once.
    class BusyScope : public CLinkScheduler::Busy
    {
    public:
        explicit BusyScope(CVorlaneRemoteControl *controller, const CWaitRules::Site &site = CWaitRules::Site::here())
            : Busy(controller->m_link.scheduler(), site)
        {}
    };
    // Opened at the top of every command, with the call that asks for it again, and handed to its
    // writes and its gap:
    //     const CommandTurn turn(this, [this, index]() { toggleSplit(index); });
    //     if (turn.deferred())
    //         return true;
    //     sendCommand(turn, ...);
    //     waitAfterCommand(turn, 230);
    //     return turn.end(true);
    // Asked for while another command waits out its gap, the command is kept and goes out, log
    // lines and all, once that one has returned.
    class CommandTurn : public CLinkScheduler::Command
    {
    public:
        CommandTurn(CVorlaneRemoteControl *controller, std::function<void()> again,
                    CLinkScheduler::Kind kind = CLinkScheduler::Kind::Other,
                    const CWaitRules::Site &site = CWaitRules::Site::here())
            : Command(controller->m_link.scheduler(), std::move(again), kind, site)
        {
            // A command inside a query's wait: the query's held lines come first, as they happened.
            controller->m_link.passLog().release();
        }
    };
    // An antenna command on a box whose panel keeps one antenna lit selects that antenna, so a newer
    // one makes a kept one pointless; where the antenna keys toggle, every press counts.
    CLinkScheduler::Kind antennaCommandKind() const;
    // The pause the box needs after a command before the next one: the window serves its events
    // meanwhile, and a command asked for then waits for the running one. `turn` is that command's
    // own; a turn that does not hold the link breaks a rule (see CWaitRules).
    void waitAfterCommand(const CommandTurn &turn, int ms, const CWaitRules::Site &site = CWaitRules::Site::here());
    // The row's key for antenna, TX flag, radio or split `index`, and its rotor key; empty where the
    // box has none.
    QByteArray antennaKey(int index) const { return QByteArray(protocol().antennaKey(index)); }
    QByteArray txKey(int index) const { return QByteArray(protocol().txKey(index)); }
    QByteArray radioKey(int index) const { return QByteArray(protocol().radioKey(index)); }
    QByteArray splitKey(int index) const { return QByteArray(protocol().splitKey(index)); }
    QByteArray rotorKey() const { return QByteArray(protocol().rotorKey); }

    // For a model's own monitoring pass.
    bool hasPort() const { return m_link.hasDevice(); }
    // The device a pass or query starts on; closedUnder() tells whether close() gave it up while
    // the pass waited. What is left of such a pass has nothing to tell: logging its empty reply
    // would put a failure that never happened after the exit's last line.
    quint64 linkGeneration() const { return m_link.generation(); }
    bool closedUnder(quint64 generation) const;
    bool isMonitoringTimerActive() const { return m_monitorTimer.isActive(); }
    void setLinkOk(bool ok);
    // A pass without a good status: POWER goes dark, and once CPressGuard's loss rule says the box
    // is lost, the panel is drawn unknown and presses are refused.
    void noteFailedPass();
    // A press that may not go out now: refused (logged once, the panel put back, pressRefused
    // emitted), or, while the box has not answered since the port opened, kept and made again by
    // `again` once it has (a press without `again` then goes out at once). True then.
    bool refusePress(std::function<void()> again = nullptr);
    // Presses wait for the box's first reply (see refusePress).
    bool pressesWait() const;
    // The box has been asked for a press: the panel shows it as asked until a status confirms it.
    void noteAsked(CPressGuard::Press press, int index, bool on = true);
    // A pass's status from after the presses, as the panel now shows it: the asks it shows done
    // end, those given up go back to it and are said. Without a split flag in the status
    // (reportsSplit false) a split's ask ends with the status, unsaid.
    void settleAsks(const CDeviceStatus &shown, bool reportsSplit = true);
    // An antenna press that passed the guard: its ask, the band follower told, the command.
    void askAntenna(int index);
    void setUseCachedAngle(bool use) { m_useCachedAngle = use; }
    // setCurrentRotor's work once its turn has come: the status, the checks and, where the rotor
    // must change, `command` (program bytes without the line end), its pause and the status that
    // confirms it, with the lines a rotor change has always logged.
    bool selectRotorWith(const CommandTurn &turn, int rotor, const QByteArray &command);

private:
    friend class CRotorTracking;

    const CDeviceModelAnswers m_answers;
    // Never null: without a window, a view that shows nothing.
    std::unique_ptr<CControllerView> m_view;
    // The view over the widgets once a setter has installed it, owned by m_view.
    CWidgetView *m_widgetView = nullptr;
    // The passes' and the operator's handling of the antennas on rotors.
    std::unique_ptr<CRotorTracking> m_rotors;
    double m_cachedAngle = -1.0;
    bool m_useCachedAngle = false;
    QList<CVorlaneAntenna *> m_antennas;
    QString m_label;
    int m_ignoredAntennaButton = -1;
    double m_lastAngle = -1.0;
    bool m_linkOk = false;
    int m_relayBoxId = 0;
    QString m_relayBoxName;
    int m_monitoringInterval = 0;
    int m_currentRotor = -1;
    QTimer m_monitorTimer;

    void onMonitorTimeout();
    // The status query of both getStatus ("K0") and getStatusAndCurrentAngle ("KG"): writes it,
    // collects and parses the reply; the status is valid for a good reply.
    CDeviceStatus queryStatus(bool withAngle);
    // The status a query's reply gives, with the lines it logs; valid for a good reply.
    CDeviceStatus statusFromReply(const CStatusQuery &query, const QByteArray &accumulation, bool withAngle);
    // The link's notices: the sweep starts when the device opens, POWER goes dark when it is lost.
    void linkOpened();
    void linkLost();
    void timerPass();
    CControllerView &view() const { return *m_view; }
    CWidgetView &widgetView();
    void connectPanel(CVorlaneRemoteControlWidget *panel);
    // The initial sweep and the start of the timer, for the port of the given generation.
    void beginMonitoring(quint64 generation);

    // The presses made again once the box has answered (the first reply after the port opened).
    void makeWaitingPresses();
    // The port closed or the box counts as lost: the kept presses are refused.
    void refuseWaitingPresses();
    // The panel's asked look, from the guard's asks; painted at once, or with `paintNow` false on
    // the next turn of the event loop.
    void showAsks(bool paintNow = true);
    void reportUnconfirmed(const QList<CPressGuard::Ask> &asks);
    // What an ask is for the operator: the antenna's name, the radio's caption.
    QString askedName(const CPressGuard::Ask &ask) const;

    // The operator's presses: the gate, whether the box answers (the initial sweep's queries count)
    // and the loss rule, the asks, and the last status, which a refused press puts back on the panel.
    CPressGuard m_pressGuard;
    QList<std::function<void()>> m_waitingPresses;
    // The last status query's reply was on its way before a command went out during its wait: it
    // tells what the box was before that command, so the panel does not show it.
    bool m_statusPredatesCommand = false;
    bool m_startOnNextTurn = false;
    // Set while a pass tells of another relay box number: a link reopened then starts at once.
    bool m_reopenSweepsAtOnce = false;
    // The device, its upkeep and every wait for the box.
    CBoxConnection m_link;
};

// Process-wide pointer to the controller: set by its constructor, cleared by its destructor.
extern CVorlaneRemoteControl *g_remoteControl;
