// The four-antenna box with TX flags and a non-exclusive panel, against the simulated generic box.
#include <QtTest>

#include <QFile>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicetridexms.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

class TestTridexMSWithBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toggleReadsTheStatusTwice_data();
    void toggleReadsTheStatusTwice();
    void txBurstDuringPollingWaitsForEachQuery();
    void severalAntennasStayLit();
    void healthyPassShowsTheBox();
    void layoutKeepsEverythingInside_data();
    void layoutKeepsEverythingInside();

private:
    bool start(const QStringList &arguments, bool ownPasses);

    BoxSimProcess *m_sim = nullptr;
    CDeviceTridexMS *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestTridexMSWithBox::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestTridexMSWithBox::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

bool TestTridexMSWithBox::start(const QStringList &arguments, bool ownPasses)
{
    // No rotor selected on the box: the passes then talk only about status.
    m_sim = new BoxSimProcess(QStringList{"--model", "tridexms", "--rotor", "none", "--relay", "0"} + arguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    m_controller = new CDeviceTridexMS(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(600, 112);
    m_panel->show();
    if (ownPasses)
        m_controller->setMonitoringInterval(24 * 3600 * 1000);
    const bool opened = m_controller->open(m_sim->portName());
    m_controller->setMonitoringInterval(200);
    // The initial sweep's rotor toggles leave the simulated box with a rotor selected.
    return opened && m_sim->sendControl("set rotor none");
}

void TestTridexMSWithBox::toggleReadsTheStatusTwice_data()
{
    QTest::addColumn<bool>("tx");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("antenna 1") << false << 0 << QByteArray("K1\r\nK0\r\nK0\r\n");
    QTest::newRow("antenna 4") << false << 3 << QByteArray("K4\r\nK0\r\nK0\r\n");
    QTest::newRow("TX 1") << true << 0 << QByteArray("K5\r\nK0\r\nK0\r\n");
    QTest::newRow("TX 4") << true << 3 << QByteArray("K8\r\nK0\r\nK0\r\n");
}

void TestTridexMSWithBox::toggleReadsTheStatusTwice()
{
    QFETCH(bool, tx);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    QVERIFY(start({"--antenna", "0"}, true));
    m_sim->clearReceived();
    LogCapture log;
    const bool result = tx ? m_controller->toggleTxAntenna(index) : m_controller->toggleAntenna(index);
    QVERIFY(result);
    QVERIFY(m_sim->waitForReceived(expected));
    QCOMPARE(m_sim->received(), expected);
    QCOMPARE(log.count(tx ? "Comando TogleTX" : "Comando TogleRX"), 1);
    // Both reads got their answer, so the box had acted on the toggle before the call returned.
    QCOMPARE(log.count("Comando [K0] receber status"), 2);
    QCOMPARE(m_sim->state().value(tx ? "tx" : "antenna"), QString::number(index + 1));
}

void TestTridexMSWithBox::txBurstDuringPollingWaitsForEachQuery()
{
    QVERIFY(start({"--antenna", "1"}, false));
    // A selected rotor: the passes read its heading too, so a press may also land in a "C" query.
    QVERIFY(m_sim->sendControl("set rotor 0"));
    m_controller->setMonitoringInterval(1);
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->isLinkOk(), 10000);
    LogCapture log;
    m_sim->clearReceived();

    // Every press lands inside a running status query's wait, as a burst of clicks during polling does.
    const QList<CLedButton *> txLeds = m_panel->txButtons();
    int presses = 0;
    QTimer presser;
    presser.setInterval(3);
    connect(&presser, &QTimer::timeout, this, [&]() {
        if (presses >= 40 || !m_controller->isBusy())
            return;
        txLeds.at(presses % txLeds.size())->click();
        ++presses;
    });
    presser.start();
    QTRY_COMPARE_WITH_TIMEOUT(presses, 40, 60000);
    presser.stop();
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Comando TogleTX"), 40, 30000);
    // The two reads of each press follow it, once the query it landed in has its reply.
    QTRY_VERIFY_WITH_TIMEOUT(log.count("Comando [K0] receber status") >= 80, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 30000);

    QCOMPARE(log.lines().filter(QStringLiteral("content error")), QStringList());
    QCOMPARE(log.lines().filter(QStringLiteral("FALHA ao ler angulo")), QStringList());
    QCOMPARE(log.lines().filter(QStringLiteral("monitoring has fail")), QStringList());
    int txCommands = 0;
    for (const QString &command : commandsBesidesPolls(m_sim->received()))
        txCommands += QRegularExpression(QStringLiteral("^K[5-8]$")).match(command).hasMatch() ? 1 : 0;
    QCOMPARE(txCommands, 40);
    QVERIFY(m_controller->isLinkOk());
}

void TestTridexMSWithBox::severalAntennasStayLit()
{
    QVERIFY(start({"--antenna", "1,3"}, false));
    const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(buttons), QStringLiteral("1010"), 10000);

    m_sim->clearReceived();
    QSignalSpy notConfirmed(m_controller, &CVorlaneRemoteControl::pressNotConfirmed);
    buttons.at(1)->click();
    // The press asks for Ant 2 without putting out the others; the box lights it.
    QCOMPARE(checkedPattern(buttons), QStringLiteral("1010"));
    QVERIFY(buttons.at(1)->isAsked());
    QVERIFY(m_sim->waitForReceived("K2\r\n"));
    QCOMPARE(commandsBesidesPolls(m_sim->received()), QStringList{"K2"});
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->state().value("antenna"), QStringLiteral("1,2,3"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(buttons), QStringLiteral("1110"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!buttons.at(1)->isAsked(), 10000);

    // A press on a lit antenna toggles it off at the box; the next poll puts the button out, which
    // is what the press asked for.
    buttons.at(0)->click();
    QVERIFY(buttons.at(0)->isAsked());
    QVERIFY(m_sim->waitForReceived("K1\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(checkedPattern(buttons), QStringLiteral("0110"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!buttons.at(0)->isAsked(), 10000);
    QTest::qWait(500);
    QCOMPARE(notConfirmed.count(), 0);
}

void TestTridexMSWithBox::healthyPassShowsTheBox()
{
    QVERIFY(start({"--antenna", "2"}, true));
    QVERIFY(m_sim->sendControl("set tx 1,4"));
    QVERIFY(m_sim->sendControl("set relay 5"));
    QSignalSpy relay(m_controller, &CVorlaneRemoteControl::onRelayBoxIdChanged);
    m_sim->clearReceived();

    m_controller->monitore();
    QCOMPARE(commandLines(m_sim->received()), QStringList{"K0"});
    QVERIFY(m_controller->isLinkOk());
    QVERIFY(m_panel->powerLed()->isChecked());
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("0100"));
    QCOMPARE(checkedPattern(m_panel->txButtons()), QStringLiteral("1001"));
    // The generic decoding reports the box's number from the upper half of the first byte.
    QCOMPARE(relay.count(), 1);
    QCOMPARE(relay.first(), (QList<QVariant>{0, 5}));

    // While the box transmits the antenna buttons show the TX flags.
    QVERIFY(m_sim->sendControl("set status 0x52 0x19"));
    m_controller->monitore();
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QStringLiteral("1001"));
    QVERIFY(m_panel->antennaButtons().at(0)->transmitLook());
}

void TestTridexMSWithBox::layoutKeepsEverythingInside_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrow") << QSize(480, 112);
    QTest::newRow("wide") << QSize(900, 140);
}

void TestTridexMSWithBox::layoutKeepsEverythingInside()
{
    QFETCH(QSize, size);
    m_controller = new CDeviceTridexMS(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_controller->setLabel(QStringLiteral("Shack"));
    m_panel->resize(size);
    m_controller->layoutPanel(size.width(), size.height());

    const QRect inside(QPoint(0, 0), size);
    QList<QWidget *> placed{m_panel->logoLabel(),   m_panel->powerLed(),    m_panel->sendLed(),
                            m_panel->modelLabel1(), m_panel->modelLabel2(), m_panel->titleLabel()};
    const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
    for (CAntennaButton *button : buttons)
        placed << button;
    for (CLedButton *led : m_panel->txButtons())
        placed << led;
    for (QWidget *widget : placed) {
        QVERIFY(widget);
        QVERIFY2(inside.contains(widget->geometry()), qPrintable(widget->metaObject()->className()));
        QVERIFY(!widget->geometry().isEmpty());
    }
    for (int i = 0; i + 1 < buttons.size(); ++i) {
        QVERIFY(!buttons.at(i)->geometry().intersects(buttons.at(i + 1)->geometry()));
        QVERIFY(buttons.at(i)->x() < buttons.at(i + 1)->x());
    }
    // Each TX LED belongs to the button below it.
    for (int i = 0; i < buttons.size(); ++i)
        QVERIFY(m_panel->txButtons().at(i)->geometry().center().x() > buttons.at(i)->geometry().center().x());
    QCOMPARE(m_panel->modelLabel1()->text(), QStringLiteral("TridexM-S"));
    QCOMPARE(m_panel->modelLabel2()->text(), QStringLiteral("Remote Control"));
    QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("Shack"));
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Antena 1"));
}

QTEST_MAIN(TestTridexMSWithBox)
#include "tst_it_devicemodels_tridexms.moc"
