// A monitoring pass of every model of the registry (and of the two-antenna model the tests
// declare) whose link is closed while it waits for the box, as the program's end closes it: what
// is left of the pass logs nothing, so the exit's own line stays the last one.
#include <QtTest>

#include <QFile>

#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/devicemodeltesting.h"
#include "support/devicerig.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

class TestDeviceModelsClose : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup();

    void closeDuringAPassEndsItSilently_data();
    void closeDuringAPassEndsItSilently();

private:
    BoxSimProcess *m_sim = nullptr;
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestDeviceModelsClose::cleanup()
{
    destroyDeviceRig(m_controller, m_panel, m_sim);
    QFile::remove(CSettingsRecord::filePath());
}

void TestDeviceModelsClose::closeDuringAPassEndsItSilently_data()
{
    QTest::addColumn<int>("row");
    // The query whose wait the close falls into, by the line that starts it.
    QTest::addColumn<QString>("queryLine");
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    for (int i = 0; i < models.size(); ++i) {
        const CDeviceModel &model = models.at(i);
        QTest::newRow(qPrintable(model.key + QStringLiteral(", status"))) << i << "Comando [K0] receber status";
        if (model.answers.rotorCount > 0)
            QTest::newRow(qPrintable(model.key + QStringLiteral(", heading"))) << i << "Comando [C] receber angulo";
    }
}

void TestDeviceModelsClose::closeDuringAPassEndsItSilently()
{
    QFETCH(int, row);
    QFETCH(QString, queryLine);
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
    // Replies late but within the queries' time: every query of the pass has a wait to close in.
    QVERIFY(m_sim->sendControl("fault delay:150"));

    LogCapture log;
    int linesAtClose = -1;
    // Closed as soon as the query has gone out, before the box's reply is read.
    QTimer probe;
    probe.setInterval(1);
    connect(&probe, &QTimer::timeout, this, [&]() {
        if (linesAtClose >= 0 || log.lines().isEmpty() || log.lines().constLast() != queryLine)
            return;
        m_controller->close();
        linesAtClose = log.lines().size();
    });
    probe.start();
    m_controller->monitore();
    probe.stop();

    QVERIFY2(linesAtClose >= 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
    const QStringList after = log.lines().mid(linesAtClose);
    QVERIFY2(after.isEmpty(), qPrintable(after.join(QLatin1Char('\n'))));
    QVERIFY(!m_controller->isOpen());
}

QTEST_MAIN(TestDeviceModelsClose)
#include "tst_it_devicemodelsclose.moc"
