// Every device model of the registry, and one that only this test declares, built from its entry
// alone: the answers it gives, the antennas it makes and the panel it gets. No box is needed.
#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QMetaMethod>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicekt200x.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/models/cdevicert517mcontrol.h"
#include "device/models/cdevicesw405pcontrol.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/models/cdevicetridexms.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/devicemodeltesting.h"
#include "widgets/cantennabutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

// Lets a test table column hold a class's meta-object: QTest::addColumn and QFETCH need the
// pointer type known to the meta-type system. The macro has to stand at global scope, ahead of
// their use.
Q_DECLARE_METATYPE(const QMetaObject *)

namespace {
// Slots and signals a class declares itself, not those it inherits.
QStringList ownMethods(const QMetaObject *meta, QMetaMethod::MethodType type)
{
    QStringList methods;
    // Method indexes count the base classes' methods first, so starting at methodOffset() leaves
    // the inherited ones out.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == type)
            methods << QString::fromLatin1(method.methodSignature());
    }
    // The meta-object keeps the order of declaration. Sorting lets a header be rearranged without
    // failing the test, but the expected lists have to be in sorted order too.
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
    // Must cover the same fields as answersOf(). A new answer missing here is left out of the
    // comparison unnoticed; one missing there is compared without the controller's value.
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
            "exclusivePanel=" + yesNo(a.exclusivePanel)};
}

// What the controller answers through its virtuals; the panel's exclusive flag is read from the
// panel the controller has set up.
CDeviceModelAnswers answersOf(CVorlaneRemoteControl *c, const CVorlaneRemoteControlWidget &panel)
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
    a.exclusivePanel = panel.isExclusive();
    return a;
}

// The antennas are copied out first, because the controller cannot be asked once it is gone. They
// are deleted last, so they are still alive while the controller's destructor runs.
void destroy(CVorlaneRemoteControl *controller)
{
    const QList<CVorlaneAntenna *> antennas = controller->antennas();
    delete controller;
    qDeleteAll(antennas);
}

// The labels a panel shows besides its logo, model labels and title: the button captions.
QList<QLabel *> captionsOf(CVorlaneRemoteControlWidget *panel)
{
    // A label the model does not have is a null pointer in this list. It matches nothing, since
    // findChildren() returns existing labels.
    const QList<QLabel *> fixed{panel->logoLabel(), panel->modelLabel1(), panel->modelLabel2(), panel->titleLabel()};
    QList<QLabel *> captions;
    // A label nested inside one of the panel's child widgets is not a caption, hence the direct
    // children alone.
    for (QLabel *label : panel->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The tests do not show the panel, so isVisible() would be false for each label.
        // isVisibleTo() tells whether the label would appear once the panel did.
        if (label->isVisibleTo(panel) && !fixed.contains(label))
            captions << label;
    }
    // The order is that of the panel's children; twoAntennaModelFromItsEntryAlone compares texts
    // and picks captions by it.
    return captions;
}

// A caption belongs to a button when it lies within the button's width and sits on its top edge.
bool sitsOn(const QRect &caption, const QRect &button)
{
    // QRect's right and bottom are the last pixels inside. Caption (235, 41, 155, 18) spans
    // columns 235 to 389 and rows 41 to 58; the button at (235, 57, 155, 51) has the same columns
    // and top 57, so 41 < 57 and 58 >= 53 hold. The button to its left ends at column 234 and does
    // not match. The 4 lets a caption end slightly above the button.
    return caption.left() >= button.left() && caption.right() <= button.right() && caption.top() < button.top() &&
           caption.bottom() >= button.top() - 4;
}

// Same order as QRect's constructor, so a reported fault can be held against the rectangles
// expected in the tests.
QString describeRect(const QRect &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What is wrong with the captions of a laid-out panel, or nothing: every caption sits on exactly
// one button, and a panel that captions its buttons captions every one of them once.
QString captionFault(CVorlaneRemoteControlWidget *panel)
{
    QList<CAntennaButton *> buttons;
    // TX buttons are not collected, so a caption placed over one of them alone counts as sitting
    // on no button.
    for (CAntennaButton *button : panel->antennaButtons() + panel->radioButtons()) {
        if (button->isVisibleTo(panel))
            buttons << button;
    }
    const QList<QLabel *> captions = captionsOf(panel);
    QHash<CAntennaButton *, int> perButton;
    for (QLabel *caption : captions) {
        QList<CAntennaButton *> under;
        for (CAntennaButton *button : buttons) {
            if (sitsOn(caption->geometry(), button->geometry()))
                under << button;
        }
        // None is as wrong as two: the caption is either adrift or ambiguous. Returning here also
        // guarantees that under.first() below has an element.
        if (under.size() != 1)
            return QStringLiteral("caption \"%1\" at %2 sits on %3 buttons")
                .arg(caption->text(), describeRect(caption->geometry()))
                .arg(under.size());
        ++perButton[under.first()];
    }
    // A model without captions is accepted. Without this return, the loop below would report its
    // first visible button as having 0 captions.
    if (captions.isEmpty())
        return QString();
    // The first loop proves each caption has one button; this one proves the reverse. value()
    // gives 0 for a button that got no caption, and two captions on one button give 2.
    for (CAntennaButton *button : buttons) {
        if (perButton.value(button) != 1)
            return QStringLiteral("button at %1 has %2 captions")
                .arg(describeRect(button->geometry()))
                .arg(perButton.value(button));
    }
    return QString();
}

// Lays the panel out as its resize does.
void layOut(CVorlaneRemoteControl *controller, CVorlaneRemoteControlWidget *panel, const QSize &size)
{
    // Qt holds back the resize event of a widget that is not shown, so resizing alone would not
    // run the layout; it is called directly below.
    panel->resize(size);
    // The layout gets the requested size, not panel->size(), which Qt keeps at or above the
    // panel's minimum. Models that do not lay out their panel get the resize alone.
    if (controller->laysOutPanel())
        controller->layoutPanel(size.width(), size.height());
}
} // namespace

// The two tests that go through the models share one table, whose rows are positions in
// registryModelsAndTwoAntennaSwitch(). A model added to that list is therefore tested without a
// change here, while a change to a class's slots or signals needs its expected list updated.
class TestDeviceModels : public QObject
{
    Q_OBJECT

private slots:
    // A CSettingsRecord made without arguments reads this file, so one left by an earlier run
    // would put its values into the controllers built here.
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup() { QFile::remove(CSettingsRecord::filePath()); }

    void modelAnswers_data();
    void modelAnswers();
    void panelFollowsTheAnswers_data() { modelAnswers_data(); }
    void panelFollowsTheAnswers();
    void twoAntennaModelFromItsEntryAlone();
    void classesDeclareTheirSlotsAndSignals_data();
    void classesDeclareTheirSlotsAndSignals();
    void registryLookups();
};

void TestDeviceModels::modelAnswers_data()
{
    // The row carries a position, and each test builds the list again to look it up. This works as
    // long as the list comes out in the same order on each call.
    QTest::addColumn<int>("row");
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    for (int i = 0; i < models.size(); ++i)
        QTest::newRow(qPrintable(models.at(i).key)) << i;
}

// The controller answers what its entry declares and makes one antenna object per antenna: a
// class that typed an answer again would differ here.
void TestDeviceModels::modelAnswers()
{
    QFETCH(int, row);
    // Taken by value, because the list it comes from is a temporary that ends with this statement.
    const CDeviceModel model = registryModelsAndTwoAntennaSwitch().at(row);
    CVorlaneRemoteControl *controller = model.build(CSettingsRecord());
    // metaObject() is virtual and gives the class of the object actually built, so an entry whose
    // modelClass and factory disagree fails here.
    QCOMPARE(controller->metaObject(), model.modelClass);
    // The panel is on the stack and outlives the controller, which destroy() deletes before the
    // function ends. panelFollowsTheAnswers takes them down the other way round.
    CVorlaneRemoteControlWidget panel;
    controller->setRemoteControlWidget(&panel);
    QCOMPARE(describe(answersOf(controller, panel)), describe(model.answers));

    const QList<CVorlaneAntenna *> antennas = controller->antennas();
    QCOMPARE(antennas.size(), model.answers.antennaCount);
    for (int i = 0; i < antennas.size(); ++i) {
        // Indexes count from 0 and default names from 1: the antenna with index 5 is called
        // "Antena 6".
        QCOMPARE(antennas.at(i)->index(), i);
        QCOMPARE(antennas.at(i)->name(), QStringLiteral("Antena %1").arg(i + 1));
    }
    destroy(controller);
}

void TestDeviceModels::panelFollowsTheAnswers()
{
    QFETCH(int, row);
    const CDeviceModel model = registryModelsAndTwoAntennaSwitch().at(row);
    CVorlaneRemoteControl *controller = model.build(CSettingsRecord());
    auto *panel = new CVorlaneRemoteControlWidget();
    controller->setRemoteControlWidget(panel);

    const CDeviceModelAnswers &a = model.answers;
    QCOMPARE(panel->antennaButtons().size(), a.antennaCount);
    QCOMPARE(panel->txButtons().size(), a.txLedCount);
    QCOMPARE(panel->radioButtons().size(), a.radioCount);
    // A part the model does not have must be absent, that is null, and not merely hidden.
    QCOMPARE(panel->sendLed() != nullptr, a.hasSendLed);
    // The power LED has no answer of its own: it is expected exactly where the send LED is.
    QCOMPARE(panel->powerLed() != nullptr, a.hasSendLed);
    QCOMPARE(panel->splitLed() != nullptr, a.hasSplitLed);
    QCOMPARE(panel->logoLabel() != nullptr, a.hasLogo);
    QCOMPARE(panel->modelLabel1() != nullptr, a.hasModelLabels);
    QCOMPARE(panel->titleLabel() != nullptr, a.showsLabelTitle);
    QCOMPARE(panel->isExclusive(), a.exclusivePanel);
    QCOMPARE(controller->remoteControlWidget(), panel);

    // The switch panel's size in the compact window, the size its layout is specified at, and
    // twice the first.
    const QSize compact = panel->minimumSize().expandedTo(QSize(369, 129));
    // expandedTo() takes the larger value of each dimension, so a minimum of 300x150 would give
    // 369x150, doubled to 738x300. The same panel goes through all three sizes, which also shows
    // that a second layout moves the captions along with their buttons.
    for (const QSize &size : {compact, QSize(700, 120), compact * 2}) {
        layOut(controller, panel, size);
        const QString fault = captionFault(panel);
        QVERIFY2(fault.isEmpty(),
                 qPrintable(QStringLiteral("%1x%2: %3").arg(size.width()).arg(size.height()).arg(fault)));
    }

    // The panel goes first here, while its controller still exists.
    delete panel;
    destroy(controller);
}

// The recipe's promise: a model is its behaviour class and an entry. This one reuses the switch
// box's class with two antennas and one radio, and its panel is made and laid out for them.
void TestDeviceModels::twoAntennaModelFromItsEntryAlone()
{
    CSettingsRecord config;
    config.radioNames[0] = QStringLiteral("IC-7300");
    // The model has one radio, so this second name has no button to appear on.
    config.radioNames[1] = QStringLiteral("never shown");

    const CDeviceModel model = twoAntennaSwitch();
    CVorlaneRemoteControl *controller = model.build(config);
    QCOMPARE(controller->antennas().size(), 2);
    auto *panel = new CVorlaneRemoteControlWidget();
    controller->setRemoteControlWidget(panel);
    // Renamed after the panel was attached, so the text checked below has to reach a button that
    // already exists.
    controller->antennas().at(1)->setName(QStringLiteral("Yagi/20m"));
    layOut(controller, panel, QSize(700, 120));

    const QList<CAntennaButton *> buttons = panel->antennaButtons();
    const QList<CAntennaButton *> radios = panel->radioButtons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(radios.size(), 1);
    QCOMPARE(radios.at(0)->text(), QStringLiteral("IC-7300"));
    // The slash in an antenna's name becomes a line break on its button.
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("Yagi\n20m"));
    // Four cells of (700 - 80) / 4 = 155: two antennas, the gap, one radio.
    QCOMPARE(buttons.at(0)->geometry(), QRect(80, 57, 155, 51));
    QCOMPARE(buttons.at(1)->geometry(), QRect(235, 57, 155, 51));
    // The cells start at 80, 235, 390 and 545. The one at 390 is the gap, and the radio's ends at
    // 545 + 155 = 700, the panel's full width.
    QCOMPARE(radios.at(0)->geometry(), QRect(545, 57, 155, 51));

    const QList<QLabel *> captions = captionsOf(panel);
    QStringList texts;
    for (QLabel *caption : captions)
        texts << caption->text();
    QCOMPARE(texts, (QStringList{"Ant. 1", "Ant. 2", "Radio 1"}));
    // A caption shares its button's left edge and width. It covers rows 41 to 58 and so overlaps
    // the button, which starts at row 57, by two rows.
    QCOMPARE(captions.at(1)->geometry(), QRect(235, 41, 155, 18));
    QCOMPARE(captions.at(2)->geometry(), QRect(545, 41, 155, 18));
    QVERIFY2(captionFault(panel).isEmpty(), qPrintable(captionFault(panel)));
    QCOMPARE(panel->modelLabel1()->text(), QStringLiteral("VRT-402"));
    QCOMPARE(panel->titleLabel()->text(), QStringLiteral("SW-402"));

    delete panel;
    destroy(controller);
}

// Signatures are written as the meta-object normalizes them, without parameter names or spaces,
// and in the sorted order ownMethods() returns. The spelling has to match the code, odd names
// included.
void TestDeviceModels::classesDeclareTheirSlotsAndSignals_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QStringList>("ownSlots");
    QTest::addColumn<QStringList>("ownSignals");
    // The prefix "on" does not tell slots from signals in this class: onRelayBoxIdChanged,
    // onStartRotating and onStopRotating are signals.
    QTest::newRow("CVorlaneRemoteControl")
        << &CVorlaneRemoteControl::staticMetaObject
        << QStringList{"onAtennaButtonChange(int,bool)", "onAtennaTXButtonChange(int)",
                       "onRadioButtonChange(int,bool)",  "onRotationStarted()",
                       "onRotationTargetChanged(int)",   "onRotationTargetChanging(int)",
                       "onToggleRotorButtonChange(int)"}
        << QStringList{"antennaPressSent(int)",       "linkStateChanged()",
                       "onRelayBoxIdChanged(int,int)", "onStartRotating(double)",
                       "onStopRotating()",            "pressNotConfirmed(QString)",
                       "pressRefused(QString)",       "radioPressSent(int)",
                       "statusDecoded(CDeviceStatus)"};
    QTest::newRow("CDeviceSW408KControl")
        << &CDeviceSW408KControl::staticMetaObject
        << QStringList{"onAtennaButtonClicked(int,bool)", "onSplitLedClick(bool)"} << QStringList();
    QTest::newRow("CDeviceKT200X") << &CDeviceKT200X::staticMetaObject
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
                                   << QStringList();
    // Empty lists are a check as well: the first slot or signal declared in this class fails the
    // row.
    QTest::newRow("CDeviceTridexMS") << &CDeviceTridexMS::staticMetaObject << QStringList() << QStringList();
    // onRotationStarted() and the two beside it repeat signatures of the base class
    // CVorlaneRemoteControl. Redeclared slots count as the class's own, so they belong in this
    // list.
    QTest::newRow("CDeviceRT517MControl")
        << &CDeviceRT517MControl::staticMetaObject
        << QStringList{"onRotationChanged(int)", "onRotationChanging(int)", "onRotationStarted()"} << QStringList();
    QTest::newRow("CDeviceSW405PControl") << &CDeviceSW405PControl::staticMetaObject << QStringList() << QStringList();
}

// The slots and signals each class declares itself: the connections by signature rely on them.
void TestDeviceModels::classesDeclareTheirSlotsAndSignals()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, ownSlots);
    QFETCH(QStringList, ownSignals);
    // Invokable methods that are neither slot nor signal have a method type of their own, and
    // neither comparison sees them.
    QCOMPARE(ownMethods(meta, QMetaMethod::Slot), ownSlots);
    QCOMPARE(ownMethods(meta, QMetaMethod::Signal), ownSignals);
}

void TestDeviceModels::registryLookups()
{
    QCOMPARE(CDeviceModelRegistry::inUse().key, QStringLiteral("sw408k"));
    // An unknown key gives a null pointer, which callers have to check before they use the entry.
    QCOMPARE(CDeviceModelRegistry::find(QStringLiteral("no such model")), nullptr);
    // Keys name files and command-line arguments: each one once.
    const QStringList keys = CDeviceModelRegistry::keys();
    // A set drops repeats: three keys with one used twice would leave 2 against 3.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    QList<const QMetaObject *> classes;
    // Taken by reference because the addresses of the answers are compared below; a copy of the
    // entry would have another address.
    for (const CDeviceModel &model : CDeviceModelRegistry::models()) {
        // value(0) gives an empty string when an entry has no arguments, so such an entry fails
        // with its key shown instead of reading past the end.
        QVERIFY2(model.simulatorArguments.value(0) == QLatin1String("--model"), qPrintable(model.key));
        QVERIFY(model.create);
        QVERIFY(model.modelClass);
        // A class constructed on its own answers as the first entry that builds it.
        if (!classes.contains(model.modelClass))
            QCOMPARE(&CDeviceModelRegistry::answersOf(model.modelClass), &model.answers);
        // Added after the check, so a class's first entry is compared and later entries of the
        // same class are skipped; they may answer differently.
        classes << model.modelClass;
    }
    // Built by its constructor and not through an entry's build(), so the class has to find its
    // answers and make its antennas without being handed an entry.
    CVorlaneRemoteControl *alone = new CDeviceRT517MControl(CSettingsRecord());
    QCOMPARE(alone->modelId(), CDeviceModelRegistry::find(QStringLiteral("rt517m"))->answers.modelId);
    QCOMPARE(alone->antennas().size(), 6);
    destroy(alone);
}

// The tests create widgets, which need the QApplication this macro sets up.
QTEST_MAIN(TestDeviceModels)
#include "tst_devicemodels.moc"
