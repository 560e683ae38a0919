// The switch model with its real panel, watching the simulated switch box.
#include <QtTest>

#include <cstdio>

#include <QFile>
#include <QTimer>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "support/devicerig.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

// Which buttons of a row are checked, as a string of 0 and 1.
template <typename Button> QString checkedPattern(const QList<Button *> &buttons)
{
    // Character i stands for the button at index i, so "001000" means that index 2 alone is
    // checked. One comparison thus proves both that the right button is lit and that the others
    // are dark. An empty list gives an empty string.
    QString pattern;
    for (Button *button : buttons)
        pattern += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}
} // namespace

class TestSW408KWithBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void antennaPressSendsItsCommand();
    void armedSplitSendsSplitCommandInstead();
    void armingTwiceSendsNothing();
    void radiosAreExclusive();
    void boxStatusLightsThePanel();
    void silentBoxTurnsPowerOff();
    void passLinesFollowTheLogDetailKey_data();
    void passLinesFollowTheLogDetailKey();
    void relayNumberMismatchIsReported();
    void splitLedBlinksWhileArmed();
    void pressesDuringTheSplitsWaitFollowIt();
    void pressDuringAQueryIsNotUndoneByItsReply();
    void hammeredPressesLeaveThePollingGoing();
    void commandWaitsServeEvents_data();
    void commandWaitsServeEvents();

private:
    bool start(const QStringList &arguments, bool ownPasses = false);

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestSW408KWithBox::init()
{
    // Settings left by an earlier run that never reached its cleanup would otherwise be there when
    // this test starts.
    QFile::remove(CSettingsRecord::filePath());
}

void TestSW408KWithBox::cleanup()
{
    // Qt Test runs this after a failed test too, so the pointers may still be null when start()
    // gave up early. The settings file goes last, so that anything written while the rig closes is
    // removed as well.
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

// With ownPasses the timer runs with a period that never falls due, and the test makes each
// pass itself.
bool TestSW408KWithBox::start(const QStringList &arguments, bool ownPasses)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "sw408k"} + arguments);
    if (!m_sim->start())
        return false;
    CSettingsRecord config;
    config.radioNames[0] = "IC-7300";
    m_controller = new CDeviceSW408KControl(config);
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    if (ownPasses)
        m_controller->setMonitoringInterval(24 * 3600 * 1000);
    const bool opened = m_controller->open(m_sim->portName());
    m_controller->setMonitoringInterval(50);
    return opened;
}

void TestSW408KWithBox::antennaPressSendsItsCommand()
{
    QVERIFY2(start({"--antenna", "1"}), qPrintable(m_sim->errorString()));
    // Wait for the first status to light antenna 1 before pressing, so the later change to
    // "001000" can only come from the press.
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"), 10000);
    m_sim->clearReceived();
    // Button indexes start at 0 and antenna numbers at 1: index 2 goes out as K3 and ends as
    // antenna 3 in the box.
    m_panel->antennaButtons().at(2)->click();
    QVERIFY(m_sim->waitForReceived("K3\r\n"));
    // With true, commandsIn leaves the K0 polls out of its list, so the polling that goes on in
    // the background does not disturb the comparison.
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"K3"});
    QCOMPARE(m_controller->ignoredAntennaButton(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("3"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("001000"), 10000);
    // Only polls follow: no command is repeated.
    QTest::qWait(500);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"K3"});
}

void TestSW408KWithBox::armedSplitSendsSplitCommandInstead()
{
    QVERIFY2(start({"--antenna", "1"}), qPrintable(m_sim->errorString()));
    LogCapture log;
    m_sim->clearReceived();
    m_panel->splitLed()->click();
    QCOMPARE(log.count("CDeviceSW408KControl::activateSplit()"), 1);
    // Arming is local to the controller: the click puts nothing but a mode in place, and the next
    // antenna press decides which command goes out.
    QVERIFY(m_controller->isSplitArmed());

    CAntennaButton *button = m_panel->antennaButtons().at(4);
    button->click();
    // Index 4 is sent as KE while armed, where the same button unarmed sends K5. The press also
    // uses up the arming and leaves 4 as the ignored index, which the next ordinary press sets
    // back to -1.
    QVERIFY(m_sim->waitForReceived("KE\r\n"));
    QCOMPARE(log.count("CVorlaneRemoteControl::onAtennaButtonChange ----------> ignorado => 4 index"), 1);
    QVERIFY(button->isEnabled());
    QVERIFY(!m_controller->isSplitArmed());
    QCOMPARE(m_controller->ignoredAntennaButton(), 4);
    // Time for a stray K5 to arrive; checking at once could pass before a wrongly sent second
    // command reached the box.
    QTest::qWait(300);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"KE"});
    QCOMPARE(m_sim->state().value("splitantenna"), QStringLiteral("5"));
    // Idle again: the SPLIT LED shows the box's flag, which the split command set.
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->splitLed()->isChecked(), 10000);

    // The next press is an ordinary antenna toggle.
    m_sim->clearReceived();
    button->click();
    QVERIFY(m_sim->waitForReceived("K5\r\n"));
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"K5"});
    QCOMPARE(m_controller->ignoredAntennaButton(), -1);
}

void TestSW408KWithBox::armingTwiceSendsNothing()
{
    QVERIFY2(start({}), qPrintable(m_sim->errorString()));
    m_sim->clearReceived();
    m_controller->activateSplit();
    m_controller->activateSplit();
    QVERIFY(!m_controller->isSplitArmed());
    // Five polls after the second call show that passes kept running with the split disarmed, so
    // the empty command list means nothing was sent, not that nothing had happened yet.
    QVERIFY(m_sim->waitForReceived("K0\r\n", 5000, 5));
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{});
}

void TestSW408KWithBox::radiosAreExclusive()
{
    QVERIFY2(start({"--radio", "1"}), qPrintable(m_sim->errorString()));
    const QList<CAntennaButton *> radios = m_panel->radioButtons();
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(radios), QStringLiteral("100"), 10000);
    LogCapture log;
    m_sim->clearReceived();
    radios.at(1)->click();
    QVERIFY(m_sim->waitForReceived("K8\r\n"));
    QCOMPARE(log.count("Comando enviado!"), 1);
    // Asked, not lit, until the box reports it; then radio 1 goes out as the box says.
    QVERIFY(radios.at(1)->isAsked());
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{"K8"});
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("radio"), QStringLiteral("2"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(radios), QStringLiteral("010"), 10000);
    QVERIFY(!radios.at(1)->isAsked());

    // Pressing the lit radio keeps it lit, and the toggle is still sent.
    radios.at(1)->click();
    QVERIFY(m_sim->waitForReceived("K8\r\n", 5000, 2));
    QCOMPARE(checkedPattern(radios), QStringLiteral("010"));
    QCOMPARE(radios.at(0)->text(), QStringLiteral("IC-7300"));
}

void TestSW408KWithBox::boxStatusLightsThePanel()
{
    QVERIFY2(start({"--antenna", "1", "--radio", "3"}), qPrintable(m_sim->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->powerLed()->isChecked(), 10000);
    QVERIFY(m_controller->isLinkOk());
    // These change the box behind the controller's back, so only the status replies to its polls
    // can carry the new values to the panel.
    QVERIFY(m_sim->sendControl("set antenna 4"));
    QVERIFY(m_sim->sendControl("set radio 1"));
    QVERIFY(m_sim->sendControl("set send 1"));
    QVERIFY(m_sim->sendControl("set split 1"));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("000100"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->radioButtons()), QStringLiteral("100"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->sendLed()->isChecked() && m_panel->splitLed()->isChecked(), 10000);
    QVERIFY(m_panel->powerLed()->isChecked());

    QVERIFY(m_sim->sendControl("set send 0"));
    QVERIFY(m_sim->sendControl("set split 0"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->sendLed()->isChecked() && !m_panel->splitLed()->isChecked(), 10000);
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("000100"));
}

void TestSW408KWithBox::silentBoxTurnsPowerOff()
{
    QVERIFY2(start({}), qPrintable(m_sim->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->powerLed()->isChecked(), 10000);
    LogCapture log;
    // In this fault the box still takes in the polls but does not answer them, which is why K0 can
    // be awaited further down. Clearing the fault brings the link back without reopening the port.
    QVERIFY(m_sim->sendControl("fault silent"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->powerLed()->isChecked(), 10000);
    QVERIFY(!m_controller->isLinkOk());
    QTRY_VERIFY_WITH_TIMEOUT(log.count("................. monitoring has fail") > 0, 10000);
    // A silent pass sends its poll and nothing else.
    m_sim->clearReceived();
    QVERIFY(m_sim->waitForReceived("K0\r\n", 10000, 3));
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{});

    QVERIFY(m_sim->sendControl("fault none"));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->powerLed()->isChecked(), 10000);
    QVERIFY(m_controller->isLinkOk());
}

void TestSW408KWithBox::passLinesFollowTheLogDetailKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("steadyPassesLogged");
    QTest::newRow("every pass (no key)") << QByteArray() << true;
    QTest::newRow("every pass") << QByteArray("[Log]\neveryPass=true\n") << true;
    QTest::newRow("changes and failures only") << QByteArray("[Log]\neveryPass=false\n") << false;
}

// With the key false a pass like the one before leaves no lines; a changed status, a failed pass and
// the first pass after it are logged whole, and command lines stay as they are.
void TestSW408KWithBox::passLinesFollowTheLogDetailKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, steadyPassesLogged);
    if (!ini.isEmpty()) {
        QFile file(CSettingsRecord::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    QVERIFY2(start({"--antenna", "1"}), qPrintable(m_sim->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"), 10000);
    const QString title = QStringLiteral("Comando [K0] receber status");
    const auto waitForPolls = [this](int count) {
        m_sim->clearReceived();
        return m_sim->waitForReceived("K0\r\n", 10000, count);
    };

    // A steady box.
    LogCapture steady;
    QVERIFY(waitForPolls(10));
    if (steadyPassesLogged) {
        QVERIFY2(steady.count(title) >= 9, qPrintable(steady.lines().join('\n')));
        QVERIFY(steady.countStartingWith(QStringLiteral("Byte [")) >= 9 * 6);
    } else {
        QCOMPARE(steady.count(title), 0);
        QCOMPARE(steady.countStartingWith(QStringLiteral("Resposta de [K0]")), 0);
        QCOMPARE(steady.countStartingWith(QStringLiteral("ANTENA [")), 0);
    }

    // The box changes: that pass is logged whole, in its order.
    LogCapture changed;
    QVERIFY(m_sim->sendControl("set antenna 3"));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("001000"), 10000);
    QVERIFY(waitForPolls(10));
    QVERIFY(changed.containsInOrder({title, QStringLiteral("Resposta de [K0]: 6 bytes"),
                                     QStringLiteral("ANTENA [2] = > 1")}));
    if (!steadyPassesLogged)
        QCOMPARE(changed.count(QStringLiteral("ANTENA [2] = > 1")), 1);

    // A press: its command lines whatever the key says.
    LogCapture pressed;
    m_panel->antennaButtons().at(4)->click();
    QVERIFY(m_sim->waitForReceived("K5\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("000010"), 10000);
    QCOMPARE(pressed.count(QStringLiteral("Comando TogleRX")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(QStringLiteral("ANTENA [4] = > 1")) >= 1, true, 10000);

    // Failed passes are logged with their query, and so is the first good one after them.
    LogCapture silent;
    QVERIFY(m_sim->sendControl("fault silent"));
    QTRY_VERIFY_WITH_TIMEOUT(silent.count(QStringLiteral("................. monitoring has fail")) >= 3, 10000);
    QVERIFY(silent.containsInOrder({title, QStringLiteral("................. CVorlaneRemoteControl::getStatus() empty"),
                                    QStringLiteral("................. monitoring has fail"), title,
                                    QStringLiteral("................. CVorlaneRemoteControl::getStatus() empty")}));
    LogCapture back;
    QVERIFY(m_sim->sendControl("fault none"));
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->powerLed()->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(back.containsInOrder({title, QStringLiteral("ANTENA [4] = > 1")}), 10000);
}

void TestSW408KWithBox::relayNumberMismatchIsReported()
{
    QVERIFY2(start({}), qPrintable(m_sim->errorString()));
    QSignalSpy changed(m_controller, &CVorlaneRemoteControl::onRelayBoxIdChanged);
    m_controller->setRelayBoxId(1);
    // The mismatch is signalled repeatedly rather than once. Each signal carries the number set
    // here and then the one the box reports, so 1 against 0 gives {1, 0}.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 3, 10000);
    for (const QList<QVariant> &arguments : changed)
        QCOMPARE(arguments, (QList<QVariant>{1, 0}));
    QCOMPARE(m_controller->relayBoxId(), 1); // the controller leaves the decision to the receiver

    m_controller->setRelayBoxId(0);
    // Cleared after the number is set to match, with no events served in between, so mismatches
    // already signalled are not counted against the five polls that follow.
    changed.clear();
    m_sim->clearReceived();
    QVERIFY(m_sim->waitForReceived("K0\r\n", 10000, 5));
    QCOMPARE(changed.count(), 0);
}

void TestSW408KWithBox::splitLedBlinksWhileArmed()
{
    QVERIFY2(start({}, true), qPrintable(m_sim->errorString()));
    CLedButton *led = m_panel->splitLed();
    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    QVERIFY(!led->isChecked()); // the box's split flag is off

    m_controller->activateSplit();
    QString pattern;
    for (int pass = 0; pass < 12; ++pass) {
        m_controller->monitore();
        pattern += led->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    // One character per pass: four lit, five dark, then lit again from the tenth. The box's split
    // flag is off throughout, so the lit passes come from the arming and not from the status.
    QCOMPARE(pattern, QStringLiteral("111100000111"));

    // Disarmed, the LED follows the box again.
    m_controller->activateSplit();
    m_controller->monitore();
    QVERIFY(!led->isChecked());
    QVERIFY(m_sim->sendControl("set split 1"));
    m_controller->monitore();
    QVERIFY(led->isChecked());
}

void TestSW408KWithBox::pressesDuringTheSplitsWaitFollowIt()
{
    QVERIFY2(start({"--antenna", "1"}), qPrintable(m_sim->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"), 10000);
    m_panel->splitLed()->click();
    QVERIFY(m_controller->isSplitArmed());

    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    tick.start(1);
    // The first events served after the press are the split's wait's: a second antenna and a
    // radio pressed during it.
    QTimer::singleShot(20, m_panel, [this]() { m_panel->antennaButtons().at(1)->click(); });
    QTimer::singleShot(60, m_panel, [this]() { m_panel->radioButtons().at(0)->click(); });
    LogCapture log;
    m_sim->clearReceived();
    const int before = ticks;
    m_panel->antennaButtons().at(4)->click();
    const int during = ticks - before;
    QVERIFY(m_sim->waitForReceived("K7\r\n"));

    // The window went on serving events through the waits of the three commands.
    QVERIFY2(during >= 10, qPrintable(QString::number(during)));
    // The two presses went out after the split's wait, in order; the poll that fell due during that
    // wait went before them.
    const QStringList sent = commandsIn(m_sim->received());
    QStringList presses = sent;
    presses.removeAll(QStringLiteral("K0"));
    QCOMPARE(presses.mid(0, 3), (QStringList{"KE", "K2", "K7"}));
    const int poll = sent.indexOf(QStringLiteral("K0"), sent.indexOf(QStringLiteral("KE")));
    QVERIFY2(poll >= 0 && poll < sent.indexOf(QStringLiteral("K2")), qPrintable(sent.join(QLatin1Char(' '))));
    qint64 split = -1;
    qint64 antenna = -1;
    for (const BoxSimProcess::Chunk &chunk : m_sim->receivedChunks()) {
        if (split < 0 && chunk.bytes.contains("KE"))
            split = chunk.ms;
        if (antenna < 0 && chunk.bytes.contains("K2"))
            antenna = chunk.ms;
    }
    QVERIFY(split >= 0 && antenna >= 0);
    // 230 ms on the box's side, less what its own read of the first command may have lagged.
    QVERIFY2(antenna - split >= 200, qPrintable(QString::number(antenna - split)));
    // Each command's log lines in one piece, the kept ones when they were sent.
    const QString h = QStringLiteral("############################################");
    const QStringList lines = log.lines();
    const int splitLine = lines.indexOf(QStringLiteral("Comando Toggle Split"));
    const int antennaLine = lines.indexOf(QStringLiteral("Comando TogleRX"));
    const int radioLine = lines.indexOf(QStringLiteral("Comando [K] Toggle Radio"));
    QVERIFY(splitLine > 0 && antennaLine > splitLine && radioLine > antennaLine);
    QCOMPARE(lines.mid(splitLine - 1, 3), (QStringList{h, "Comando Toggle Split", h}));
    QCOMPARE(lines.mid(antennaLine - 1, 3), (QStringList{h, "Comando TogleRX", h}));
    QCOMPARE(lines.mid(radioLine - 1, 4), (QStringList{h, "Comando [K] Toggle Radio", "Comando enviado!", h}));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("2"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("radio"), QStringLiteral("1"), 10000);
}

void TestSW408KWithBox::hammeredPressesLeaveThePollingGoing()
{
    // Antennas and radios pressed every millisecond by several timers, far faster than their gaps
    // (a timer does not fire inside its own handler, so the others press during the gap of the
    // command one of them started): the polls go on while the presses keep coming, and what the box
    // ends with is the last press of each kind.
    QVERIFY2(start({"--antenna", "1", "--radio", "1"}), qPrintable(m_sim->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"), 10000);
    m_sim->clearReceived();
    int presses = 0;
    int lastAntenna = -1;
    int lastRadio = -1;
    QTimer hammers[4];
    for (QTimer &hammer : hammers) {
        hammer.setTimerType(Qt::PreciseTimer);
        connect(&hammer, &QTimer::timeout, this, [&]() {
            ++presses;
            if (presses % 2) {
                lastAntenna = (presses / 2) % 6;
                m_panel->antennaButtons().at(lastAntenna)->click();
            } else {
                lastRadio = (presses / 2) % 3;
                m_panel->radioButtons().at(lastRadio)->click();
            }
        });
        hammer.start(1);
    }
    // The hammer ends by itself after a minute: kept presses that never let a poll through come
    // undone then, and the test fails instead of hanging.
    bool hammering = true;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [&]() {
        hammering = false;
        for (QTimer &hammer : hammers)
            hammer.stop();
    });
    deadline.start(60000);
    const auto polls = [this]() { return commandsIn(m_sim->received()).count(QStringLiteral("K0")); };
    // Twenty polls answered while the hammer goes on.
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 20, 90000);
    QVERIFY(hammering);
    for (QTimer &hammer : hammers)
        hammer.stop();
    const QStringList sent = commandsIn(m_sim->received(), true);
    std::fprintf(stderr, "hammer: %d presses, %d commands, %d polls\n", presses, int(sent.size()), int(polls()));
    QVERIFY2(sent.size() < presses / 2,
             qPrintable(QStringLiteral("%1 commands for %2 presses").arg(sent.size()).arg(presses)));

    // Once the kept ones are out: the last press of each kind went out after every other of its kind.
    const QString antenna = QStringLiteral("K%1").arg(lastAntenna + 1);
    const QString radio = QStringLiteral("K%1").arg(lastRadio + 7);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QString::number(lastAntenna + 1), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("radio"), QString::number(lastRadio + 1), 10000);
    const int pollsNow = polls();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= pollsNow + 3, 10000);
    const QStringList all = commandsIn(m_sim->received(), true);
    QStringList antennas;
    QStringList radios;
    for (const QString &command : all)
        (command >= QLatin1String("K7") && command <= QLatin1String("K9") ? radios : antennas) << command;
    QCOMPARE(antennas.last(), antenna);
    QCOMPARE(radios.last(), radio);
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(m_panel->antennaButtons()),
                              QString(6, QLatin1Char('0')).replace(lastAntenna, 1, QLatin1Char('1')), 10000);
}

// A press served during a status query's sleep goes out at once; the query's reply was on its way
// before it and tells the box's state from before the press. The press stays asked until a reply
// from after it.
void TestSW408KWithBox::pressDuringAQueryIsNotUndoneByItsReply()
{
    QVERIFY2(start({"--antenna", "1"}, true), qPrintable(m_sim->errorString()));
    m_controller->monitore();
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"));

    QStringList shown;
    connect(m_controller, &CVorlaneRemoteControl::statusDecoded, this,
            [this, &shown]() { shown << checkedPattern(m_panel->antennaButtons()); });
    QTimer::singleShot(40, m_panel, [this]() { m_panel->antennaButtons().at(2)->click(); });
    LogCapture log;
    m_sim->clearReceived();
    m_controller->monitore();
    // The press went out inside the pass, after its query.
    QCOMPARE(commandsIn(m_sim->received()).mid(0, 2), (QStringList{"K0", "K3"}));
    // The panel shows the box as it last answered after the press, with the press asked.
    QCOMPARE(shown, QStringList{QStringLiteral("100000")});
    QVERIFY(m_panel->antennaButtons().at(2)->isAsked());
    // The reply is logged all the same: it is the box's answer.
    QCOMPARE(log.lines().filter(QStringLiteral("ANTENA [0] = > 1")).size(), 1);

    // Nor does it count as the box's first pass after the press: the next one confirms it.
    m_controller->monitore();
    QCOMPARE(shown, (QStringList{QStringLiteral("100000"), QStringLiteral("001000")}));
    QVERIFY(!m_panel->antennaButtons().at(2)->isAsked());
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - Comando nao confirmado")), 0);
    QCOMPARE(m_sim->state().value("antenna"), QStringLiteral("3"));
}

void TestSW408KWithBox::commandWaitsServeEvents_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    // The wire text matches the zero-based arguments used in the test: toggleSplit(4) gives KE,
    // toggleAntenna(2) gives K3 and toggleRadio(1) gives K8.
    QTest::newRow("split") << "split" << QByteArray("KE\r\n");
    QTest::newRow("antenna") << "antenna" << QByteArray("K3\r\n");
    QTest::newRow("radio") << "radio" << QByteArray("K8\r\n");
}

void TestSW408KWithBox::commandWaitsServeEvents()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    QVERIFY2(start({}, true), qPrintable(m_sim->errorString()));
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    tick.start(1);
    QTest::qWait(5);
    m_sim->clearReceived();
    // No events are served between this sample and the command, so a higher count afterwards can
    // only come from inside the toggle call itself.
    const int before = ticks;
    if (command == "split")
        QVERIFY(m_controller->toggleSplit(4));
    else if (command == "antenna")
        QVERIFY(m_controller->toggleAntenna(2));
    else
        QVERIFY(m_controller->toggleRadio(1));
    QVERIFY2(ticks > before, "no event was served during the command's wait");
    QVERIFY(m_sim->waitForReceived(wire));
}

// The panel is made of real widgets, which need a QApplication; the guiless main would not create
// one.
QTEST_MAIN(TestSW408KWithBox)
#include "tst_it_cdevicesw408kcontrol.moc"
