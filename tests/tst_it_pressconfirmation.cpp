// The operator's presses on the switch model's real panel against the simulated switch box: a
// press shows as asked until a status of the box shows it done, goes back to what the box reports
// when two passes do not, and shows on the split indication while the split is armed. One failed
// pass is no lost link: presses go out; a press made before the box's first reply goes out after
// it. Every pass is made by the test.
#include <QtTest>

#include <QFile>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "mainwindow/cmainwindow.h"
#include "support/devicerig.h"
#include "support/faultwindow.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

const QString Refused = QStringLiteral("CVorlaneRemoteControl - Comando nao enviado");
const QString Unconfirmed = QStringLiteral("CVorlaneRemoteControl - Comando nao confirmado");

template <typename Button> QString checkedPattern(const QList<Button *> &buttons)
{
    QString pattern;
    for (Button *button : buttons)
        pattern += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

template <typename Button> QString askedPattern(const QList<Button *> &buttons)
{
    QString pattern;
    for (Button *button : buttons)
        pattern += button->isAsked() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

} // namespace

using namespace faultwindow;

class TestPressConfirmation : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup();

    void askedUntilTheBoxShowsIt_data();
    void askedUntilTheBoxShowsIt();
    void oneFailedPassLetsPressesGo_data();
    void oneFailedPassLetsPressesGo();
    void lossRuleRefusesPresses();
    void pressBeforeTheFirstReplyWaitsForIt_data();
    void pressBeforeTheFirstReplyWaitsForIt();
    void windowSaysWhenTheBoxDidNotSwitch();
    void everyModelSettlesAnAntennaPress_data();
    void everyModelSettlesAnAntennaPress();

private:
    bool start(const QStringList &arguments);

    BoxSimProcess *m_sim = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
    CMainWindow *m_window = nullptr;
    CVorlaneRemoteControl *m_model = nullptr;
};

void TestPressConfirmation::cleanup()
{
    // The window (and its retries of the port) goes before the simulator.
    destroyWindowAndAntennas(m_window);
    destroyDeviceRig(m_controller, m_panel, m_sim);
    if (m_model) {
        BoxSimProcess *none = nullptr;
        destroyDeviceRig(m_model, m_panel, none);
    }
    QFile::remove(CSettingsRecord::filePath());
}

// The box's initial sweep runs in open(); the timer never falls due after it.
bool TestPressConfirmation::start(const QStringList &arguments)
{
    m_sim = new BoxSimProcess(QStringList{"--model", "sw408k"} + arguments);
    if (!m_sim->start())
        return false;
    CSettingsRecord config;
    config.radioNames[1] = QStringLiteral("FT-991");
    m_controller = new CDeviceSW408KControl(config);
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    return m_controller->open(m_sim->portName());
}

void TestPressConfirmation::askedUntilTheBoxShowsIt_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("obeys");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("unconfirmed");

    QTest::newRow("antenna, box obeys") << "antenna" << true << QByteArray("K4") << QString();
    QTest::newRow("antenna, box ignores")
        << "antenna" << false << QByteArray("K4") << "The box did not switch to Antena 4";
    QTest::newRow("radio, box obeys") << "radio" << true << QByteArray("K8") << QString();
    QTest::newRow("radio, box ignores") << "radio" << false << QByteArray("K8")
                                        << "The box did not switch to radio FT-991";
    QTest::newRow("armed split, box obeys") << "split" << true << QByteArray("KD") << QString();
    QTest::newRow("armed split, box ignores")
        << "split" << false << QByteArray("KD") << "The box did not set the split on Antena 4";
}

void TestPressConfirmation::askedUntilTheBoxShowsIt()
{
    QFETCH(QString, press);
    QFETCH(bool, obeys);
    QFETCH(QByteArray, command);
    QFETCH(QString, unconfirmed);

    QVERIFY2(start({"--antenna", "2", "--radio", "1"}), qPrintable(m_sim->errorString()));
    m_controller->monitore();
    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    const QList<CAntennaButton *> radios = m_panel->radioButtons();
    CLedButton *split = m_panel->splitLed();
    QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
    QCOMPARE(checkedPattern(radios), QStringLiteral("100"));
    if (!obeys)
        QVERIFY(m_sim->sendControl("fault ignore"));

    QSignalSpy notConfirmed(m_controller, &CVorlaneRemoteControl::pressNotConfirmed);
    LogCapture log;
    m_sim->clearReceived();
    if (press == QLatin1String("antenna")) {
        antennas.at(3)->click();
    } else if (press == QLatin1String("radio")) {
        radios.at(1)->click();
    } else {
        split->click();
        QVERIFY(m_controller->isSplitArmed());
        antennas.at(3)->click();
    }
    QVERIFY(m_sim->waitForReceived(command + "\r\n"));
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{QString::fromLatin1(command)});

    // Asked, not done: the box's state as it last reported it, and the press in the asked look.
    const QString askedAntennas = press == QLatin1String("antenna") ? "000100" : "000000";
    const QString askedRadios = press == QLatin1String("radio") ? "010" : "000";
    const auto shownAsAsked = [&]() {
        QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
        QCOMPARE(checkedPattern(radios), QStringLiteral("100"));
        QCOMPARE(askedPattern(antennas), askedAntennas);
        QCOMPARE(askedPattern(radios), askedRadios);
        QCOMPARE(split->isAsked(), press == QLatin1String("split"));
    };
    shownAsAsked();
    if (QTest::currentTestFailed())
        return;

    m_controller->monitore();
    if (obeys) {
        QCOMPARE(askedPattern(antennas), QStringLiteral("000000"));
        QCOMPARE(askedPattern(radios), QStringLiteral("000"));
        QVERIFY(!split->isAsked());
        // Lit because the box says so.
        if (press == QLatin1String("antenna"))
            QCOMPARE(checkedPattern(antennas), QStringLiteral("000100"));
        else if (press == QLatin1String("radio"))
            QCOMPARE(checkedPattern(radios), QStringLiteral("010"));
        else
            QVERIFY(split->isChecked());
        // The split's antenna is never drawn as the main one.
        if (press != QLatin1String("antenna"))
            QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
        m_controller->monitore();
        QCOMPARE(notConfirmed.count(), 0);
        QCOMPARE(log.countStartingWith(Unconfirmed), 0);
        return;
    }

    // The first pass after the press does not show it: still asked.
    shownAsAsked();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(notConfirmed.count(), 0);
    // The second does not either: the press is given up, the panel shows the box, and says so.
    m_controller->monitore();
    QCOMPARE(askedPattern(antennas), QStringLiteral("000000"));
    QCOMPARE(askedPattern(radios), QStringLiteral("000"));
    QVERIFY(!split->isAsked());
    QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
    QCOMPARE(checkedPattern(radios), QStringLiteral("100"));
    QVERIFY(!split->isChecked());
    QCOMPARE(notConfirmed.count(), 1);
    QCOMPARE(notConfirmed.first().first().toString(), unconfirmed);
    QCOMPARE(log.count(Unconfirmed + QStringLiteral(": ") + unconfirmed), 1);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList{QString::fromLatin1(command)});
}

void TestPressConfirmation::oneFailedPassLetsPressesGo_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("one '?>' reply") << "fault error 1";
    QTest::newRow("one silent pass") << "fault silent 1";
    QTest::newRow("one garbled reply") << "fault garbage 1";
}

void TestPressConfirmation::oneFailedPassLetsPressesGo()
{
    QFETCH(QString, fault);
    QVERIFY2(start({"--antenna", "2"}), qPrintable(m_sim->errorString()));
    m_controller->monitore();
    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));

    QVERIFY(m_sim->sendControl(fault));
    LogCapture log;
    QSignalSpy refused(m_controller, &CVorlaneRemoteControl::pressRefused);
    m_controller->monitore();
    QVERIFY(!m_controller->isLinkOk());
    QVERIFY(!m_panel->powerLed()->isChecked());
    // The panel keeps the box's last state: no unknown look, antenna 2 still lit.
    QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
    for (CAntennaButton *button : antennas + m_panel->radioButtons())
        QVERIFY(!button->isUnknown());
    QCOMPARE(m_controller->linkProblem().isNone(), true);

    m_sim->clearReceived();
    antennas.at(3)->click();
    QVERIFY(m_sim->waitForReceived("K4\r\n"));
    QCOMPARE(refused.count(), 0);
    QCOMPARE(log.countStartingWith(Refused), 0);
    QVERIFY(antennas.at(3)->isAsked());

    // The next pass has a good reply: the press shows done.
    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    QCOMPARE(checkedPattern(antennas), QStringLiteral("000100"));
    QVERIFY(!antennas.at(3)->isAsked());
}

// The box falls silent for good: the loss rule's run of failed passes draws the panel unknown and
// refuses presses; the box's answer brings both back.
void TestPressConfirmation::lossRuleRefusesPresses()
{
    QVERIFY2(start({"--antenna", "2"}), qPrintable(m_sim->errorString()));
    m_controller->monitore();
    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    QVERIFY(m_sim->sendControl("fault silent"));
    QSignalSpy linkChanged(m_controller, &CVorlaneRemoteControl::linkStateChanged);
    for (int pass = 1; pass < CPressGuard::LostAfterFailedPasses; ++pass) {
        m_controller->monitore();
        QVERIFY(!antennas.first()->isUnknown());
        QVERIFY(m_controller->pressRefusal().isEmpty());
    }
    m_controller->monitore();
    QVERIFY(antennas.first()->isUnknown());
    QCOMPARE(checkedPattern(antennas), QStringLiteral("000000"));
    QCOMPARE(m_controller->linkProblem().kind(), CLinkProblem::Kind::Silent);
    QVERIFY(linkChanged.count() >= 2);

    LogCapture log;
    QSignalSpy refused(m_controller, &CVorlaneRemoteControl::pressRefused);
    m_sim->clearReceived();
    antennas.at(3)->click();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(log.count(Refused + QStringLiteral(": Not sent: no link to ") + m_sim->portName()), 1);
    QVERIFY(!antennas.at(3)->isAsked());

    QVERIFY(m_sim->sendControl("fault none"));
    m_controller->monitore();
    QVERIFY(!antennas.first()->isUnknown());
    QCOMPARE(checkedPattern(antennas), QStringLiteral("010000"));
    // Only polls went out: the refused press sent nothing.
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList());
}

void TestPressConfirmation::pressBeforeTheFirstReplyWaitsForIt_data()
{
    QTest::addColumn<bool>("boxAnswers");
    QTest::newRow("the first reply comes") << true;
    QTest::newRow("the box stays silent") << false;
}

void TestPressConfirmation::pressBeforeTheFirstReplyWaitsForIt()
{
    QFETCH(bool, boxAnswers);
    // The port opens, the sweep's query finds the box silent: its first reply has not come.
    QVERIFY2(start({"--antenna", "2", "--fault", "silent"}), qPrintable(m_sim->errorString()));
    QVERIFY(m_controller->isOpen());
    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    QVERIFY(antennas.first()->isUnknown());

    LogCapture log;
    QSignalSpy refused(m_controller, &CVorlaneRemoteControl::pressRefused);
    m_sim->clearReceived();
    antennas.at(3)->click();
    QCOMPARE(refused.count(), 0);
    QCOMPARE(log.countStartingWith(Refused), 0);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList());

    if (boxAnswers) {
        QVERIFY(m_sim->sendControl("fault none"));
        m_controller->monitore();
        // Made once the pass with the first reply had returned, before any further pass.
        QVERIFY(m_sim->waitForReceived("K4\r\n"));
        QCOMPARE(commandsIn(m_sim->received()), (QStringList{"K0", "K4"}));
        QCOMPARE(refused.count(), 0);
        QVERIFY(antennas.at(3)->isAsked());
        m_controller->monitore();
        QCOMPARE(checkedPattern(antennas), QStringLiteral("000100"));
        QVERIFY(!antennas.at(3)->isAsked());
        return;
    }

    // The box never answers: the loss rule refuses the press that waited, and it is never sent.
    for (int pass = 0; pass < CPressGuard::LostAfterFailedPasses; ++pass)
        m_controller->monitore();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(log.count(Refused + QStringLiteral(": Not sent: no link to ") + m_sim->portName()), 1);
    QVERIFY(m_sim->sendControl("fault none"));
    m_controller->monitore();
    QTest::qWait(200);
    QCOMPARE(commandsIn(m_sim->received(), true), QStringList());
}

// The whole window: a function key's press that the box ignores is asked on the panel, then the
// line over the panel says that the box did not switch, for a moment, and the panel shows the box.
void TestPressConfirmation::windowSaysWhenTheBoxDidNotSwitch()
{
    m_sim = new BoxSimProcess({"--model", "sw408k", "--antenna", "2", "--radio", "3"});
    QVERIFY(startWindow(*m_sim, m_window));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(expectedView({2}, 3, true)) && viewOf(panel).power, 20000);
    QVERIFY(m_sim->sendControl(QStringLiteral("fault ignore")));
    QLabel *line = m_window->linkLine();
    QVERIFY(line);

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F4);
    QVERIFY(m_sim->waitForReceived("K4\r\n"));
    QVERIFY(panel->antennaButtons().at(3)->isAsked());
    QVERIFY(!panel->antennaButtons().at(3)->isChecked());

    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->property("emphasised").toBool(), 10000);
    QCOMPARE(line->text(), QStringLiteral("The box did not switch to ") + g_device->antennas().at(3)->name());
    QVERIFY(!panel->antennaButtons().at(3)->isAsked());
    QVERIFY(viewOf(panel).sameButtons(expectedView({2}, 3, true)));
    // Said for a moment; then the line goes, as the link is fine.
    QTRY_VERIFY_WITH_TIMEOUT(line->isHidden(), CMainWindow::RefusalShownMs + 10000);
}

// Every model of the registry with antenna keys, whatever its pass and its status layout: a press
// of antenna 2 is asked until the box's status shows it, then lit, and nothing is said.
void TestPressConfirmation::everyModelSettlesAnAntennaPress_data()
{
    QTest::addColumn<QString>("key");
    for (const CDeviceModel &model : CDeviceModelRegistry::models()) {
        if (model.answers.hasAntennaKeys && model.answers.antennaCount >= 2)
            QTest::newRow(qPrintable(model.key)) << model.key;
    }
}

void TestPressConfirmation::everyModelSettlesAnAntennaPress()
{
    QFETCH(QString, key);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);
    m_sim = new BoxSimProcess(model->simulatorArguments + QStringList{"--antenna", "1"});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_model = model->build(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_model->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_model->layoutPanel(700, 120);
    m_model->setRelayBoxId(model->relayBoxId);
    m_model->setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(m_model->open(m_sim->portName()));
    m_model->monitore();
    QVERIFY(m_model->isLinkOk());
    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    QVERIFY(!antennas.at(1)->isChecked());

    QSignalSpy notConfirmed(m_model, &CVorlaneRemoteControl::pressNotConfirmed);
    m_sim->clearReceived();
    antennas.at(1)->click();
    QVERIFY(m_sim->waitForReceived("K2\r\n"));
    QVERIFY(antennas.at(1)->isAsked());
    // A model that lays out no panel lets its buttons toggle freely; the asked look covers that.
    if (m_model->laysOutPanel())
        QVERIFY(!antennas.at(1)->isChecked());
    for (int pass = 0; pass < CPressGuard::ConfirmWithinPasses + 1; ++pass)
        m_model->monitore();
    QVERIFY(!antennas.at(1)->isAsked());
    QVERIFY(antennas.at(1)->isChecked());
    QCOMPARE(notConfirmed.count(), 0);
}

QTEST_MAIN(TestPressConfirmation)
#include "tst_it_pressconfirmation.moc"
