// A monitoring pass of each further model against its simulated box falling silent: only the
// status query goes out, the link goes down with the model's own log line, POWER goes dark, the
// panel and the antennas keep the box's last state, and the next answered pass brings it back.
#include <QtTest>

#include <QFile>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

class TestDeviceModelsSilentPass : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup();

    void silentPassMarksTheLinkDown_data();
    void silentPassMarksTheLinkDown();

private:
    BoxSimProcess *m_sim = nullptr;
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestDeviceModelsSilentPass::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

void TestDeviceModelsSilentPass::silentPassMarksTheLinkDown_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("logLine");
    const QString generic = QStringLiteral("................. monitoring has fail");
    QTest::newRow("RT-517M") << "rt517m" << generic;
    QTest::newRow("TridexM-S") << "tridexms" << generic;
    QTest::newRow("RT-509P") << "sw405p"
                             << "CDeviceSW405PControl::monitore() ................. monitoring has fail";
    QTest::newRow("KT200X")
        << "kt200x"
        << "......................................>> CDeviceKT200X::monitore() - monitoring has fail";
}

void TestDeviceModelsSilentPass::silentPassMarksTheLinkDown()
{
    QFETCH(QString, key);
    QFETCH(QString, logLine);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);

    m_sim = new BoxSimProcess(model->simulatorArguments);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_controller = model->create(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    m_controller->setRelayBoxId(model->relayBoxId);
    // The timer never falls due: every pass is made by the test.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(m_controller->open(m_sim->portName()));

    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    CLedButton *power = m_panel->powerLed();
    if (power)
        QVERIFY(power->isChecked());
    const QString lit = checkedPattern(m_panel->antennaButtons());
    QList<double> headings;
    for (CVorlaneAntenna *antenna : m_controller->antennas())
        headings << antenna->angle();

    QVERIFY(m_sim->sendControl("fault silent"));
    LogCapture log;
    m_sim->clearReceived();
    m_controller->monitore();
    QCOMPARE(commandLines(m_sim->received()), QStringList{"K0"});
    QVERIFY(!m_controller->isLinkOk());
    if (power)
        QVERIFY(!power->isChecked());
    QCOMPARE(log.count(logLine), 1);
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), lit);
    QList<double> headingsAfter;
    for (CVorlaneAntenna *antenna : m_controller->antennas())
        headingsAfter << antenna->angle();
    QCOMPARE(headingsAfter, headings);

    QVERIFY(m_sim->sendControl("fault none"));
    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    if (power)
        QVERIFY(power->isChecked());
}

QTEST_MAIN(TestDeviceModelsSilentPass)
#include "tst_it_devicemodelssilentpass.moc"
