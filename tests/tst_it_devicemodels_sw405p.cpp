// The switch with the single status byte, against the simulated SW-405 box.
#include <QtTest>

#include <QFile>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicesw405pcontrol.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

// Checks how the controller decodes one status byte, what it sends, and how it copes with a busy,
// silent or cut-off box. start() launches the simulator, attaches a panel and opens the port; a
// test then sets the box's state or a fault by sendControl(), clears the recorded traffic and
// calls getStatus() or monitore(). Results are read from the returned status, the received bytes,
// the log and the widgets. cleanup() destroys whatever the test has built.
class TestSW405PWithBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusByte_data();
    void statusByte();
    void commandBytes_data();
    void commandBytes();
    void retriesAfterBusyReply();
    void busyBoxLeavesTheWindowResponsiveAndPowerDark();
    void failedQueries_data();
    void failedQueries();
    void healthyPassShowsTheBox();
    void panelAdditions();

private:
    bool start(const QStringList &arguments);

    // Null until a test creates them; panelAdditions() never starts a simulator, so m_sim stays
    // null there.
    BoxSimProcess *m_sim = nullptr;
    CDeviceSW405PControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestSW405PWithBox::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestSW405PWithBox::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

// The timer never falls due: every pass is made by the test.
bool TestSW405PWithBox::start(const QStringList &arguments)
{
    // The model is always given first; the caller's arguments only add the starting state, such as
    // the antenna.
    m_sim = new BoxSimProcess(QStringList{"--model", "sw405p"} + arguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    m_controller = new CDeviceSW405PControl(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    return m_controller->open(m_sim->portName());
}

void TestSW405PWithBox::statusByte_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("antennas"); // spare[0..5]
    QTest::addColumn<bool>("spareFlag");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("antenna 1") << "set antenna 1"
                               << "100000" << false << false << "[1][0][0][0][0][0] [0][0]";
    QTest::newRow("antenna 6 with send") << "set send 1"
                                         << "000001" << false << true << "[0][0][0][0][0][1] [0][1]";
    // 0xC5 is 1100 0101 in binary. Bits 0 and 2 select antennas 1 and 3, hence 101000, and the two
    // top bits set spareFlag and send. The row also shows that several antennas may be reported at
    // once.
    QTest::newRow("raw 0xC5") << "set status 0xC5"
                              << "101000" << true << true << "[1][0][1][0][0][0] [1][1]";
    QTest::newRow("raw 0x00") << "set status 0x00"
                              << "000000" << false << false << "[0][0][0][0][0][0] [0][0]";
}

void TestSW405PWithBox::statusByte()
{
    QFETCH(QString, control);
    QFETCH(QString, antennas);
    QFETCH(bool, spareFlag);
    QFETCH(bool, send);
    QFETCH(QString, logLine);
    // The box starts on antenna 6, which the "set send 1" row relies on: it changes only the send
    // state and still expects 000001.
    QVERIFY(start({"--antenna", "6"}));
    QVERIFY(m_sim->sendControl(control));
    LogCapture log;
    m_sim->clearReceived();

    const CDeviceStatus status = m_controller->getStatus();
    QCOMPARE(m_sim->received(), QByteArray("K0\r\n"));
    QVERIFY(status.valid);
    QString spare;
    // spare[0] is antenna 1, so the string reads from left to right like the table.
    for (int i = 0; i < 6; ++i)
        spare += status.spare[i] ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(spare, antennas);
    QCOMPARE(status.spareFlag, spareFlag);
    QCOMPARE(status.send, send);
    QCOMPARE(status.transmitting, send);
    // The single byte never lands in the two-byte fields.
    for (int i = 0; i < 8; ++i)
        QVERIFY(!status.antennaSelected[i] && !status.radioSelected[i] && !status.txAntenna[i]);
    // Each query logs its decoded form once and the raw reply once.
    QCOMPARE(log.count(logLine), 1);
    QCOMPARE(log.countStartingWith("Dados recebidos [ST="), 1);
}

void TestSW405PWithBox::commandBytes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("antenna 3") << "antenna" << QByteArray("K3\r\n");
    // toggleSplit() takes an index from 0, so 4 means antenna 5 and sends KE. In the same way
    // button 2 below is antenna 3 and sends K3.
    QTest::newRow("split on antenna 5") << "split" << QByteArray("KE\r\n");
    QTest::newRow("status") << "status" << QByteArray("K0\r\n");
}

void TestSW405PWithBox::commandBytes()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, expected);
    QVERIFY(start({}));
    m_sim->clearReceived();
    if (action == "antenna")
        m_panel->antennaButtons().at(2)->click();
    else if (action == "split")
        QVERIFY(m_controller->toggleSplit(4));
    else
        QVERIFY(m_controller->getStatus().valid);
    QVERIFY(m_sim->waitForReceived(expected));
    // The expected bytes are there already; the pause lets a surplus command arrive, which the
    // exact comparison would then reveal.
    QTest::qWait(200);
    QCOMPARE(m_sim->received(), expected);
}

void TestSW405PWithBox::retriesAfterBusyReply()
{
    QVERIFY(start({"--antenna", "2"}));
    // The 1 limits the fault to a single busy reply, so the second query gets a normal answer.
    QVERIFY(m_sim->sendControl("fault error 1"));
    LogCapture log;
    m_sim->clearReceived();
    const CDeviceStatus status = m_controller->getStatus();
    QVERIFY(status.valid);
    // Index 1 is antenna 2, the one the box was started on, so the status comes from the second
    // reply and not from the busy one.
    QVERIFY(status.spare[1]);
    QCOMPARE(m_sim->received(), QByteArray("K0\r\nK0\r\n"));
    QCOMPARE(log.count("Dados recebidos [?>]"), 1);
    QCOMPARE(log.count("Dados recebidos [ST=\\x02]"), 1);
    // The second query came a good second after the first.
    const QList<BoxSimProcess::Chunk> chunks = m_sim->receivedChunks();
    QVERIFY(chunks.size() >= 2);
    // The 900 leaves some room below a full second for timing differences. At least two chunks are
    // required first, since with one the difference would be 0.
    QVERIFY(chunks.last().ms - chunks.first().ms >= 900);
}

// A box that answers nothing but "?>" once froze the window for 31 pauses of a second per query.
void TestSW405PWithBox::busyBoxLeavesTheWindowResponsiveAndPowerDark()
{
    QVERIFY(start({"--antenna", "2"}));
    // A healthy pass lights the power LED first, so that finding it dark later proves a change.
    m_controller->monitore();
    QVERIFY(m_panel->powerLed()->isChecked());
    // Without a count the box goes on answering busy, unlike the single reply in the retry test.
    QVERIFY(m_sim->sendControl("fault error"));
    LogCapture log;
    m_sim->clearReceived();
    // Stands for an operator's click that comes in while the box is busy.
    bool handledDuringQuery = false;
    // A timer of 0 ms fires only when events are processed. Nothing else between here and the
    // check runs an event loop, so the flag turns true only if monitore() handles events while it
    // waits.
    QTimer::singleShot(0, this, [&handledDuringQuery]() { handledDuringQuery = true; });
    m_controller->monitore();
    QVERIFY(handledDuringQuery);
    QVERIFY(!m_controller->isLinkOk());
    QVERIFY(!m_panel->powerLed()->isChecked());
    QCOMPARE(log.count("Comando [K0] receber status veio erro [?>\\n]"), 1);
    QCOMPARE(log.count("CDeviceSW405PControl::monitore() ................. monitoring has fail"), 1);
    // One query asks again at most once within its budget.
    const int queries = commandLines(m_sim->received()).count(QStringLiteral("K0"));
    QVERIFY2(queries >= 1 && queries <= 2, qPrintable(QString::number(queries)));
}

void TestSW405PWithBox::failedQueries_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logLine");
    // Two different failures: silent brings no reply at all, while truncated brings the ST= prefix
    // without its status byte. Each has its own log line, and both leave the status invalid.
    QTest::newRow("silent") << "fault silent"
                            << "................. CDeviceSW405PControl::getStatus() empty";
    QTest::newRow("truncated") << "fault truncated"
                               << "................. CDeviceSW405PControl::getStatus() - error [ST=]";
}

void TestSW405PWithBox::failedQueries()
{
    QFETCH(QString, fault);
    QFETCH(QString, logLine);
    QVERIFY(start({}));
    QVERIFY(m_sim->sendControl(fault));
    LogCapture log;
    m_sim->clearReceived();
    QVERIFY(!m_controller->getStatus().valid);
    QCOMPARE(log.count(logLine), 1);
    // One query, no retry: only a busy reply asks again.
    QCOMPARE(m_sim->received(), QByteArray("K0\r\n"));
}

void TestSW405PWithBox::healthyPassShowsTheBox()
{
    // Antenna 4 lights the fourth button, 000100, and --send makes the box report sending from the
    // start.
    QVERIFY(start({"--antenna", "4", "--send"}));
    LogCapture log;
    m_sim->clearReceived();
    m_controller->monitore();
    QCOMPARE(m_sim->received(), QByteArray("K0\r\n"));
    QVERIFY(m_controller->isLinkOk());
    QVERIFY(m_panel->powerLed()->isChecked());
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("000100"));
    QVERIFY(m_panel->sendLed()->isChecked());
    QCOMPARE(log.count("CDeviceSW405PControl::monitore() - antenas [000100] send [1]"), 1);

    QVERIFY(m_sim->sendControl("set antenna 1"));
    QVERIFY(m_sim->sendControl("set send 0"));
    // The second pass must also clear what the first one lit: button 4 and the send LED go off as
    // antenna 1 comes on.
    m_controller->monitore();
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("100000"));
    QVERIFY(!m_panel->sendLed()->isChecked());
}

void TestSW405PWithBox::panelAdditions()
{
    // No box is needed, as attaching the panel is enough to set its minimum size, disable the
    // power LED and hide the radio captions.
    m_controller = new CDeviceSW405PControl(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    QCOMPARE(m_panel->minimumSize(), QSize(647, 112));
    QVERIFY(!m_panel->powerLed()->isEnabled());
    // This switch gets no radio buttons, so the captions that belong to them must be hidden too.
    QVERIFY(m_panel->radioButtons().isEmpty());
    QCOMPARE(m_controller->antennaLabels().size(), 6);
    for (QLabel *caption : m_controller->radioLabels())
        QVERIFY(caption->isHidden());
    QVERIFY(!m_controller->getStatus().valid); // no port yet
}

// Supplies main() with an application object, which the widgets need before they can be created.
QTEST_MAIN(TestSW405PWithBox)
#include "tst_it_devicemodels_sw405p.moc"
