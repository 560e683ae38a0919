// Every device model of the registry against its declared answers, and the panel each one gets
// from them. No box is needed: the answers are constants of the model.
#include <QtTest>

#include <QFile>
#include <QMetaMethod>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
// Slots and signals a class declares itself, not those it inherits.
QStringList ownMethods(const QMetaObject *meta, QMetaMethod::MethodType type)
{
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == type)
            methods << QString::fromLatin1(method.methodSignature());
    }
    methods.sort();
    return methods;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Every answer as "name=value", so that a failure names the answer that differs.
QStringList describe(const CDeviceModelAnswers &a)
{
    return {"modelId=" + a.modelId,
            "modelTitle=" + a.modelTitle,
            "modelName=" + a.modelName,
            "relayBoxModel=" + a.relayBoxModel,
            "antennaCount=" + QString::number(a.antennaCount),
            "rotorCount=" + QString::number(a.rotorCount),
            "radioCount=" + QString::number(a.radioCount),
            "txLedCount=" + QString::number(a.txLedCount),
            "monitoringInterval=" + QString::number(a.monitoringInterval),
            "hasRelayBoxId=" + yesNo(a.hasRelayBoxId),
            "allowsInterfaceModes=" + yesNo(a.allowsInterfaceModes),
            "hasSendLed=" + yesNo(a.hasSendLed),
            "hasSplitLed=" + yesNo(a.hasSplitLed),
            "laysOutPanel=" + yesNo(a.laysOutPanel),
            "hasLogo=" + yesNo(a.hasLogo),
            "hasModelLabels=" + yesNo(a.hasModelLabels),
            "showsLabelTitle=" + yesNo(a.showsLabelTitle),
            "hasLabelEditor=" + yesNo(a.hasLabelEditor),
            "boundedAnimation=" + yesNo(a.boundedAnimation),
            "handlesArrowKeys=" + yesNo(a.handlesArrowKeys),
            "usesStatusAndAngleQuery=" + yesNo(a.usesStatusAndAngleQuery),
            "hasSettingsDialog=" + yesNo(a.hasSettingsDialog),
            "hasRotorToggleKey=" + yesNo(a.hasRotorToggleKey),
            "hasAntennaKeys=" + yesNo(a.hasAntennaKeys),
            "hasAntennaProperties=" + yesNo(a.hasAntennaProperties),
            "ownSlots=" + a.ownSlots.join(QLatin1Char(' ')),
            "ownSignals=" + a.ownSignals.join(QLatin1Char(' '))};
}

CDeviceModelAnswers answersOf(CVorlaneRemoteControl *c)
{
    CDeviceModelAnswers a;
    a.modelId = c->modelId();
    a.modelTitle = c->modelTitle();
    a.modelName = c->modelName();
    a.relayBoxModel = c->relayBoxModel();
    a.antennaCount = c->antennaCount();
    a.rotorCount = c->rotorCount();
    a.radioCount = c->radioCount();
    a.txLedCount = c->txLedCount();
    a.monitoringInterval = c->monitoringInterval();
    a.hasRelayBoxId = c->hasRelayBoxId();
    a.allowsInterfaceModes = c->allowsInterfaceModes();
    a.hasSendLed = c->hasSendLed();
    a.hasSplitLed = c->hasSplitLed();
    a.laysOutPanel = c->laysOutPanel();
    a.hasLogo = c->hasLogo();
    a.hasModelLabels = c->hasModelLabels();
    a.showsLabelTitle = c->showsLabelTitle();
    a.hasLabelEditor = c->hasLabelEditor();
    a.boundedAnimation = c->boundedAnimation();
    a.handlesArrowKeys = c->handlesArrowKeys();
    a.usesStatusAndAngleQuery = c->usesStatusAndAngleQuery();
    a.hasSettingsDialog = c->hasSettingsDialog();
    a.hasRotorToggleKey = c->hasRotorToggleKey();
    a.hasAntennaKeys = c->hasAntennaKeys();
    a.hasAntennaProperties = c->hasAntennaProperties();
    a.ownSlots = ownMethods(c->metaObject(), QMetaMethod::Slot);
    a.ownSignals = ownMethods(c->metaObject(), QMetaMethod::Signal);
    return a;
}

void destroy(CVorlaneRemoteControl *controller)
{
    const QList<CVorlaneAntenna *> antennas = controller->antennas();
    delete controller;
    qDeleteAll(antennas);
}
} // namespace

class TestDeviceModels : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup() { QFile::remove(CSettingsRecord::filePath()); }

    void modelAnswers_data();
    void modelAnswers();
    void panelFollowsTheAnswers_data() { modelAnswers_data(); }
    void panelFollowsTheAnswers();
    void registryLookups();
};

void TestDeviceModels::modelAnswers_data()
{
    QTest::addColumn<QString>("key");
    for (const CDeviceModel &model : CDeviceModelRegistry::models())
        QTest::newRow(qPrintable(model.key)) << model.key;
}

void TestDeviceModels::modelAnswers()
{
    QFETCH(QString, key);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);
    CVorlaneRemoteControl *controller = model->create(CSettingsRecord());
    QCOMPARE(describe(answersOf(controller)), describe(model->answers));
    // Every model keeps at least as many antenna objects as it uses.
    QVERIFY(controller->antennas().size() >= controller->antennaCount());
    destroy(controller);
}

void TestDeviceModels::panelFollowsTheAnswers()
{
    QFETCH(QString, key);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);
    CVorlaneRemoteControl *controller = model->create(CSettingsRecord());
    auto *panel = new CVorlaneRemoteControlWidget();
    controller->setRemoteControlWidget(panel);

    const CDeviceModelAnswers &a = model->answers;
    QCOMPARE(panel->antennaButtons().size(), a.antennaCount);
    QCOMPARE(panel->txButtons().size(), a.txLedCount);
    QCOMPARE(panel->radioButtons().size(), a.radioCount);
    QCOMPARE(panel->sendLed() != nullptr, a.hasSendLed);
    QCOMPARE(panel->powerLed() != nullptr, a.hasSendLed);
    QCOMPARE(panel->splitLed() != nullptr, a.hasSplitLed);
    QCOMPARE(panel->logoLabel() != nullptr, a.hasLogo);
    QCOMPARE(panel->modelLabel1() != nullptr, a.hasModelLabels);
    QCOMPARE(panel->titleLabel() != nullptr, a.showsLabelTitle);
    QCOMPARE(panel->isExclusive(), a.exclusivePanel);
    QCOMPARE(controller->remoteControlWidget(), panel);

    delete panel;
    destroy(controller);
}

void TestDeviceModels::registryLookups()
{
    QCOMPARE(CDeviceModelRegistry::inUse().key, QStringLiteral("sw408k"));
    QCOMPARE(CDeviceModelRegistry::find(QStringLiteral("no such model")), nullptr);
    // Keys name files and command-line arguments: each one once.
    const QStringList keys = CDeviceModelRegistry::keys();
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    for (const CDeviceModel &model : CDeviceModelRegistry::models()) {
        QVERIFY2(model.simulatorArguments.value(0) == QLatin1String("--model"), qPrintable(model.key));
        QVERIFY(model.create);
    }
}

QTEST_MAIN(TestDeviceModels)
#include "tst_devicemodels.moc"
