// Every device model's answers, and the panel each one gets from them.
#include <QtTest>

#include <QFile>
#include <QMetaMethod>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cdevicekt200x.h"
#include "device/cdevicert517mcontrol.h"
#include "device/cdevicesw405pcontrol.h"
#include "device/cdevicesw408kcontrol.h"
#include "device/cdevicetridexms.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
using Factory = CVorlaneRemoteControl *(*)(const CSettingsRecord &);

// A constructor has no address to store, so each model is wrapped in a function. All
// instantiations share one signature, which lets &make<Model> convert to Factory and sit in a data
// column.
template <typename Model> CVorlaneRemoteControl *make(const CSettingsRecord &config)
{
    return new Model(config);
}

// Slots and signals a class declares itself, not those it inherits.
QStringList ownMethods(const QMetaObject *meta, QMetaMethod::MethodType type)
{
    QStringList methods;
    // methodOffset() is the index of the first method a class adds to those of its base, so
    // starting there leaves the inherited ones out. A class that adds none gives an empty list.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == type)
            methods << QString::fromLatin1(method.methodSignature());
    }
    // The result no longer depends on declaration order, but expected lists must be written in
    // sorted order: "onRotationChanged(int)" comes before "onRotationChanging(int)" because 'e'
    // sorts before 'i'.
    methods.sort();
    return methods;
}

void destroy(CVorlaneRemoteControl *controller)
{
    // The list is fetched first because the controller cannot be asked for it once it is deleted.
    // The antennas are then deleted here, which relies on the controller leaving them alive.
    const QList<CVorlaneAntenna *> antennas = controller->antennas();
    delete controller;
    qDeleteAll(antennas);
}
} // namespace

// Lets QTest keep the function pointer in a QVariant for addColumn and QFETCH. The macro has to
// stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Factory)

class TestDeviceModels : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, so a model is built without settings saved by an earlier row or
    // another test.
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup() { QFile::remove(CSettingsRecord::filePath()); }

    void modelAnswers_data();
    void modelAnswers();
    // Both tests share one table, so a new model row is checked for its answers and for its panel
    // at once.
    void panelFollowsTheAnswers_data() { modelAnswers_data(); }
    void panelFollowsTheAnswers();
};

void TestDeviceModels::modelAnswers_data()
{
    // Each row must stream its values in the order and with the types of these columns, while
    // QFETCH finds them by name.
    QTest::addColumn<Factory>("factory");
    QTest::addColumn<QStringList>("texts"); // id, title, name, relay box model
    // antennas, rotors, radios, TX LEDs, monitoring interval
    QTest::addColumn<QList<int>>("counts");
    // relay box id, interface modes, SEND, SPLIT, lays out, logo, model labels, label title,
    // label editor, bounded animation, arrow keys, status-and-angle query, settings dialog
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("ownSlots");
    QTest::addColumn<QStringList>("ownSignals");
    QTest::addColumn<bool>("exclusive");

    // Flags are read by position: 1100000001001 sets the first, second, tenth and thirteenth,
    // which are relay box id, interface modes, bounded animation and settings dialog.
    QTest::newRow("generic")
        << &make<CVorlaneRemoteControl> << QStringList{"TRIDEXM", "Tridex Multi", "Tridex", "VRT-Tridex"}
        << QList<int>{4, 2, 0, 4, 1500} << "1100000001001"
        << QStringList{"onAtennaButtonChange(int,bool)", "onAtennaTXButtonChange(int)",
                       "onRadioButtonChange(int,bool)",  "onRotationStarted()",
                       "onRotationTargetChanged(int)",   "onRotationTargetChanging(int)",
                       "onToggleRotorButtonChange(int)"}
        << QStringList{"onRelayBoxIdChanged(int,int)", "onStartRotating(double)", "onStopRotating()"} << true;
    QTest::newRow("SW-408K")
        << &make<CDeviceSW408KControl> << QStringList{"SW408K", "SW-408K Remote Control", "SW-408K", "VRT-408"}
        << QList<int>{6, 0, 3, 0, 50} << "0011111111001"
        << QStringList{"onAtennaButtonClicked(int,bool)", "onSplitLedClick(bool)"} << QStringList{} << true;
    // The one row with the eleventh flag, arrow keys, set. It also leaves the tenth at 0, so its
    // animation is not bounded.
    QTest::newRow("KT200X") << &make<CDeviceKT200X> << QStringList{"KT200X", "KT200X", "KT200X", "KT200X"}
                            << QList<int>{1, 1, 0, 0, 500} << "1100100000101"
                            << QStringList{"applyCCWandCW(CAntennaButton*)",
                                           "onCCWAndCWButtonsDown()",
                                           "onCCWAndCWButtonsUp()",
                                           "onDialRotationChanged(int)",
                                           "onDialRotationChanging(int)",
                                           "onDialRotationStarted()",
                                           "onRotationChanged(int)",
                                           "onRotationChanging(int)",
                                           "onRotationStarted()",
                                           "onStopButtonPressed()",
                                           "onStopButtonUp()"}
                            << QStringList{} << true;
    // The one row whose panel is not exclusive. Its empty slot and signal lists mean the class
    // declares none itself, whatever it inherits.
    QTest::newRow("TridexM-S")
        << &make<CDeviceTridexMS> << QStringList{"TridexM-S", "TridexM-S", "TridexM-S", "TridexM-S"}
        << QList<int>{4, 0, 0, 4, 1500} << "1010111101001" << QStringList{} << QStringList{} << false;
    QTest::newRow("RT-517M") << &make<CDeviceRT517MControl> << QStringList{"RT517M", "RT-517M", "RT-517M", "RT-517"}
                             << QList<int>{6, 2, 3, 0, 50} << "0011111111001"
                             << QStringList{"onRotationChanged(int)", "onRotationChanging(int)", "onRotationStarted()"}
                             << QStringList{} << true;
    // SEND and SPLIT are set although there are no radios, so those LEDs must not be derived from
    // the radio count. The flags equal those of RT-517M, while the rotor and radio counts differ.
    QTest::newRow("RT-509P") << &make<CDeviceSW405PControl> << QStringList{"RT509P", "RT-509P", "RT-509P", "SW-405"}
                             << QList<int>{6, 0, 0, 0, 50} << "0011111111001" << QStringList{} << QStringList{} << true;
}

void TestDeviceModels::modelAnswers()
{
    QFETCH(Factory, factory);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, counts);
    QFETCH(QString, flags);
    QFETCH(QStringList, ownSlots);
    QFETCH(QStringList, ownSignals);

    CSettingsRecord config;
    CVorlaneRemoteControl *controller = factory(config);

    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE((QStringList{controller->modelId(), controller->modelTitle(), controller->modelName(),
                          controller->relayBoxModel()}),
             texts);
    QCOMPARE((QList<int>{controller->antennaCount(), controller->rotorCount(), controller->radioCount(),
                         controller->txLedCount(), controller->monitoringInterval()}),
             counts);
    // This order must match the flags column position by position. Two swapped getters would go
    // unnoticed in rows where both give the same answer.
    const QList<bool> answers{
        controller->hasRelayBoxId(),    controller->allowsInterfaceModes(), controller->hasSendLed(),
        controller->hasSplitLed(),      controller->laysOutPanel(),         controller->hasLogo(),
        controller->hasModelLabels(),   controller->showsLabelTitle(),      controller->hasLabelEditor(),
        controller->boundedAnimation(), controller->handlesArrowKeys(),     controller->usesStatusAndAngleQuery(),
        controller->hasSettingsDialog()};
    QString actual;
    // Joining the answers into one string makes a failure print both patterns, so the differing
    // position shows which answer changed.
    for (bool answer : answers)
        actual += answer ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, flags);

    // metaObject() is virtual, so this inspects the concrete model even through the base pointer.
    QCOMPARE(ownMethods(controller->metaObject(), QMetaMethod::Slot), ownSlots);
    QCOMPARE(ownMethods(controller->metaObject(), QMetaMethod::Signal), ownSignals);
    // Every model keeps at least as many antenna objects as it uses.
    QVERIFY(controller->antennas().size() >= controller->antennaCount());
    destroy(controller);
}

void TestDeviceModels::panelFollowsTheAnswers()
{
    QFETCH(Factory, factory);
    QFETCH(bool, exclusive);

    CSettingsRecord config;
    CVorlaneRemoteControl *controller = factory(config);
    auto *panel = new CVorlaneRemoteControlWidget();
    // The panel starts out without a controller, and the checks below compare what it holds after
    // this call with the controller's own answers.
    controller->setRemoteControlWidget(panel);

    QCOMPARE(panel->antennaButtons().size(), controller->antennaCount());
    QCOMPARE(panel->txButtons().size(), controller->txLedCount());
    QCOMPARE(panel->radioButtons().size(), controller->radioCount());
    QCOMPARE(panel->sendLed() != nullptr, controller->hasSendLed());
    // The power LED has no answer of its own and comes and goes with the SEND LED: TridexM-S has
    // both, KT200X neither.
    QCOMPARE(panel->powerLed() != nullptr, controller->hasSendLed());
    QCOMPARE(panel->splitLed() != nullptr, controller->hasSplitLed());
    QCOMPARE(panel->logoLabel() != nullptr, controller->hasLogo());
    QCOMPARE(panel->modelLabel1() != nullptr, controller->hasModelLabels());
    QCOMPARE(panel->titleLabel() != nullptr, controller->showsLabelTitle());
    // Exclusivity is compared with the table, unlike the checks above, which take their
    // expectation from the controller.
    QCOMPARE(panel->isExclusive(), exclusive);
    QCOMPARE(controller->remoteControlWidget(), panel);

    delete panel;
    destroy(controller);
}

QTEST_MAIN(TestDeviceModels)
#include "tst_it_devicemodels.moc"
