// A monitoring pass of every model of the registry (and of the two-antenna model the tests
// declare) against its simulated box falling silent: only the status query goes out, the pass
// fails with the model's own log line and POWER goes dark, but the panel keeps the box's last
// state and presses go out: one failed pass is no lost link. Only the loss rule's run of failed
// passes draws the panel unknown; the antennas keep their headings throughout, and the next
// answered pass brings it all back.
#include <QtTest>

#include <QFile>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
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
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("logLine");
    // The models whose pass is their own log their own line; the others the controller's.
    const QHash<QString, QString> ownLines{
        {"sw405p", "CDeviceSW405PControl::monitore() ................. monitoring has fail"},
        {"kt200x", "......................................>> CDeviceKT200X::monitore() - monitoring has fail"}};
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    for (int i = 0; i < models.size(); ++i) {
        const QString key = models.at(i).key;
        QTest::newRow(qPrintable(key)) << i
                                       << ownLines.value(key, QStringLiteral("................. monitoring has fail"));
    }
}

void TestDeviceModelsSilentPass::silentPassMarksTheLinkDown()
{
    QFETCH(int, row);
    QFETCH(QString, logLine);
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    const CDeviceModel *model = &models.at(row);

    m_sim = new BoxSimProcess(model->simulatorArguments);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_controller = model->build(CSettingsRecord());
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
    // One failed pass: the buttons show the box as it last answered, and a press may go out.
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), lit);
    for (CAntennaButton *button : m_panel->antennaButtons() + m_panel->radioButtons())
        QVERIFY(!button->isUnknown());
    QCOMPARE(m_controller->pressRefusal(), QString());

    // The loss rule's last failed pass: nothing is known of the box now, no button lit, none
    // showing the last state, and presses are refused.
    for (int pass = 1; pass < CPressGuard::LostAfterFailedPasses; ++pass) {
        QVERIFY(!m_panel->antennaButtons().first()->isUnknown());
        m_controller->monitore();
    }
    QCOMPARE(log.count(logLine), CPressGuard::LostAfterFailedPasses);
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), QString(lit.size(), QLatin1Char('0')));
    for (CAntennaButton *button : m_panel->antennaButtons() + m_panel->radioButtons())
        QVERIFY(button->isUnknown());
    QVERIFY(!m_controller->pressRefusal().isEmpty());
    QList<double> headingsAfter;
    for (CVorlaneAntenna *antenna : m_controller->antennas())
        headingsAfter << antenna->angle();
    QCOMPARE(headingsAfter, headings);

    QVERIFY(m_sim->sendControl("fault none"));
    m_controller->monitore();
    QVERIFY(m_controller->isLinkOk());
    if (power)
        QVERIFY(power->isChecked());
    QCOMPARE(checkedPattern(m_panel->antennaButtons()), lit);
    for (CAntennaButton *button : m_panel->antennaButtons() + m_panel->radioButtons())
        QVERIFY(!button->isUnknown());
}

QTEST_MAIN(TestDeviceModelsSilentPass)
#include "tst_it_devicemodelssilentpass.moc"
