#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/paintcounter.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {

// The defaults describe a box with six antennas, three radios and no TX buttons. A test overrides
// just the fields it cares about, so changing a default here shifts the expectations of every test
// that attaches a plain ModelAnswers().
struct ModelAnswers
{
    int antennas = 6;
    int radios = 3;
    int txLeds = 0;
    bool sendLed = true;
    bool splitLed = true;
    bool logo = true;
    bool modelLabels = true;
    bool title = true;
    bool laysOut = true;
};

// A model that answers what a test asks for and lays the panel out in one row, so that
// real mouse clicks can reach every button.
class TestModel : public CVorlaneRemoteControl
{
public:
    // The answers are copied, so a test that edits its ModelAnswers afterwards does not change a
    // model already built.
    explicit TestModel(const ModelAnswers &answers) : CVorlaneRemoteControl(CSettingsRecord()), m_answers(answers) {}

    int antennaCount() const override { return m_answers.antennas; }
    int radioCount() const override { return m_answers.radios; }
    int txLedCount() const override { return m_answers.txLeds; }
    bool hasSendLed() const override { return m_answers.sendLed; }
    bool hasSplitLed() const override { return m_answers.splitLed; }
    bool hasLogo() const override { return m_answers.logo; }
    bool hasModelLabels() const override { return m_answers.modelLabels; }
    bool showsLabelTitle() const override { return m_answers.title; }
    bool laysOutPanel() const override { return m_answers.laysOut; }

    // Records the requested size before looking at the panel pointer, so a layout request is
    // counted even for a model that was never given a panel.
    void layoutPanel(int width, int height) override
    {
        layoutCalls.append(QSize(width, height));
        if (!panel)
            return;
        // Buttons are 40 wide on a 45 pixel pitch and never overlap. With the default answers the
        // antennas start at 0 to 225 and the radios at 270 to 360, so the row ends at 400; three
        // TX buttons extend it to 535, still inside the 600 pixels that attach() gives the panel.
        int x = 0;
        const auto place = [&x](QWidget *w) {
            w->setGeometry(x, 10, 40, 30);
            x += 45;
        };
        for (QWidget *w : panel->antennaButtons())
            place(w);
        for (QWidget *w : panel->radioButtons())
            place(w);
        for (QWidget *w : panel->txButtons())
            place(w);
    }

    // Not owned. It has to be set before the panel asks for a layout, or the buttons stay unplaced
    // and clicks cannot be aimed at them separately.
    CVorlaneRemoteControlWidget *panel = nullptr;
    QList<QSize> layoutCalls;

private:
    ModelAnswers m_answers;
};

// Keeps the order of the list, so entry i is the state of the button with index i and a whole
// selection can be compared in one step.
QList<bool> checkedStates(const QList<CAntennaButton *> &buttons)
{
    QList<bool> states;
    for (const CAntennaButton *b : buttons)
        states.append(b->isChecked());
    return states;
}

} // namespace

class TestRemoteControlWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructsOnlyHiddenDisplayAndDial();
    void buildsButtonsFromModel_data();
    void buildsButtonsFromModel();
    void indicatorsOfSwitchModel();
    void antennaPressRule_data();
    void antennaPressRule();
    void pressShowsTheAskedLookAtOnce_data();
    void pressShowsTheAskedLookAtOnce();
    void askedLookLeftToTheLoopIsPaintedOnItsNextTurn();
    void foreignButtonsAreIgnored();
    void radioTogglesAreIndependent();
    void txPressesCarryTheirIndex();
    void secondAttachIsIgnored();
    void resizeHandsLayoutToDevice();
    void headingDisplayCanBeReplaced();
    void paintsGradientAndShadows();

private:
    void attach(const ModelAnswers &answers);

    TestModel *m_model = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

// Runs before each test function and each data row, so a settings file left behind by an earlier
// or aborted run cannot influence the next one.
void TestRemoteControlWidget::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestRemoteControlWidget::cleanup()
{
    // The panel refers to the model, so it goes first. Both pointers are null for tests that never
    // call attach(), and deleting null does nothing. Resetting them keeps the next test from
    // freeing the same objects again.
    delete m_panel;
    m_panel = nullptr;
    delete m_model;
    m_model = nullptr;
    QFile::remove(CSettingsRecord::filePath());
}

void TestRemoteControlWidget::attach(const ModelAnswers &answers)
{
    m_model = new TestModel(answers);
    m_panel = new CVorlaneRemoteControlWidget;
    // Set before setRemoteControl(), so a layout requested from that call onwards already finds
    // the panel whose buttons it must place.
    m_model->panel = m_panel;
    m_panel->setRemoteControl(m_model);
    m_panel->resize(600, 120);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void TestRemoteControlWidget::constructsOnlyHiddenDisplayAndDial()
{
    CVorlaneRemoteControlWidget panel;
    QVERIFY(panel.digitalDisplay());
    QVERIFY(panel.dial());
    // isHidden() is used because the panel itself is not shown yet: isVisible() would be false for
    // every child, whereas isHidden() is true for a child of an unshown parent just when it was
    // hidden explicitly.
    QVERIFY(panel.digitalDisplay()->isHidden());
    QVERIFY(panel.dial()->isHidden());
    QCOMPARE(panel.digitalDisplay()->parentWidget(), &panel);
    QVERIFY(panel.isExclusive());
    QVERIFY(!panel.remoteControl());
    QVERIFY(panel.antennaButtons().isEmpty());
    QVERIFY(panel.radioButtons().isEmpty());
    QVERIFY(!panel.powerLed());
    QVERIFY(!panel.titleLabel());
    // Unattached: a resize must place nothing and not crash.
    panel.resize(300, 100);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
}

// Qt Test calls this before the test of the same name and then runs that test once per row. The
// column names and types have to match the QFETCH lines there.
void TestRemoteControlWidget::buildsButtonsFromModel_data()
{
    QTest::addColumn<int>("antennas");
    QTest::addColumn<int>("radios");
    QTest::addColumn<int>("txLeds");
    // One flag drives five model answers at once: send LED, split LED, logo, model labels and
    // title.
    QTest::addColumn<bool>("leds");

    QTest::newRow("switch box") << 6 << 3 << 0 << true;
    QTest::newRow("generic box") << 4 << 0 << 4 << false;
}

void TestRemoteControlWidget::buildsButtonsFromModel()
{
    QFETCH(int, antennas);
    QFETCH(int, radios);
    QFETCH(int, txLeds);
    QFETCH(bool, leds);

    ModelAnswers answers;
    answers.antennas = antennas;
    answers.radios = radios;
    answers.txLeds = txLeds;
    answers.sendLed = answers.splitLed = answers.logo = answers.modelLabels = answers.title = leds;
    attach(answers);

    QCOMPARE(m_panel->remoteControl(), m_model);
    const QList<CAntennaButton *> ants = m_panel->antennaButtons();
    QCOMPARE(ants.size(), antennas);
    for (int i = 0; i < ants.size(); ++i) {
        // Captions count from one while list positions count from zero: the button at index 0
        // reads "Ant 1", the sixth "Ant 6". The radio captions below follow the same rule.
        QCOMPARE(ants.at(i)->text(), QStringLiteral("Ant %1").arg(i + 1));
        QCOMPARE(ants.at(i)->parentWidget(), m_panel);
        QVERIFY(ants.at(i)->isCheckable());
    }
    const QList<CAntennaButton *> rads = m_panel->radioButtons();
    QCOMPARE(rads.size(), radios);
    for (int j = 0; j < rads.size(); ++j) {
        QCOMPARE(rads.at(j)->text(), QStringLiteral("Radio %1").arg(j + 1));
        QCOMPARE(rads.at(j)->color(), QColor(Qt::yellow));
    }
    const QList<CLedButton *> tx = m_panel->txButtons();
    QCOMPARE(tx.size(), txLeds);
    for (const CLedButton *b : tx)
        QCOMPARE(b->text(), QStringLiteral("TX"));

    // Elements the model lacks stay null.
    QCOMPARE(m_panel->sendLed() != nullptr, leds);
    // The model has no separate answer for the power LED. Here it is expected to come and go with
    // the rest of the group, and comparing against the flag checks both its presence and its
    // absence.
    QCOMPARE(m_panel->powerLed() != nullptr, leds);
    QCOMPARE(m_panel->splitLed() != nullptr, leds);
    QCOMPARE(m_panel->sendLabel() != nullptr, leds);
    QCOMPARE(m_panel->powerLabel() != nullptr, leds);
    QCOMPARE(m_panel->splitLabel() != nullptr, leds);
    QCOMPARE(m_panel->logoLabel() != nullptr, leds);
    QCOMPARE(m_panel->modelLabel1() != nullptr, leds);
    QCOMPARE(m_panel->modelLabel2() != nullptr, leds);
    QCOMPARE(m_panel->titleLabel() != nullptr, leds);
}

void TestRemoteControlWidget::indicatorsOfSwitchModel()
{
    attach(ModelAnswers());

    const QString captionStyle = QStringLiteral("background-color: transparent; font-size: 10px;");
    const struct
    {
        QLabel *label;
        const char *text;
    } captions[] = {{m_panel->sendLabel(), "Send"}, {m_panel->powerLabel(), "Power"}, {m_panel->splitLabel(), "Split"}};
    for (const auto &c : captions) {
        QCOMPARE(c.label->text(), QString::fromLatin1(c.text));
        QCOMPARE(c.label->styleSheet(), captionStyle);
        // The panel is already on screen at this point, so a hidden caption was hidden on purpose
        // and not merely waiting for its parent.
        QVERIFY(c.label->isHidden());
    }

    // SEND is the indicator expected to be disabled. Qt delivers no mouse clicks to a disabled
    // widget, which is what the click further down relies on.
    const struct
    {
        CLedButton *led;
        const char *text;
        bool enabled;
    } leds[] = {{m_panel->sendLed(), "SEND", false},
                {m_panel->powerLed(), "POWER", true},
                {m_panel->splitLed(), "SPLIT", true}};
    for (const auto &l : leds) {
        QCOMPARE(l.led->text(), QString::fromLatin1(l.text));
        QCOMPARE(l.led->borderRadius(), 4);
        QCOMPARE(l.led->fontSize(), 8);
        QCOMPARE(l.led->isEnabled(), l.enabled);
    }
    QCOMPARE(m_panel->powerLed()->checkedBackgroundColor(), QColor(Qt::green));
    QCOMPARE(m_panel->powerLed()->checkedTextColor(), QColor(Qt::black));
    QCOMPARE(m_panel->splitLed()->checkedBackgroundColor(), QColor(Qt::red));

    // The operator cannot toggle SEND.
    QTest::mouseClick(m_panel->sendLed(), Qt::LeftButton);
    QVERIFY(!m_panel->sendLed()->isChecked());

    QCOMPARE(m_panel->logoLabel()->pixmap(Qt::ReturnByValue).size(), QSize(80, 36));
    QCOMPARE(m_panel->modelLabel1()->styleSheet(),
             QStringLiteral("background-color: transparent; font-size: 16px; color: white;"));
    QCOMPARE(m_panel->modelLabel2()->styleSheet(),
             QStringLiteral("background-color: transparent; font-size: 11px; color: white;"));
    QCOMPARE(m_panel->titleLabel()->styleSheet(),
             QStringLiteral("background-color: transparent; font-size: 20px; color: white;"));
}

// Each row: the antenna the box was last shown to select (-1: none), a sequence of antenna clicks
// (button indexes) and, after it, the expected signals of the last click and the checked state of
// every button. Only the box lights a button: a press asks for its antenna (also the lit one again:
// the box must not be left without a selection) and leaves the lit buttons as the box showed them.
void TestRemoteControlWidget::antennaPressRule_data()
{
    QTest::addColumn<bool>("laysOut");
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<int>>("lastSignalIndexes");
    QTest::addColumn<QList<bool>>("lastSignalStates");
    QTest::addColumn<QList<bool>>("checked");

    QTest::newRow("first press lights nothing")
        << true << true << -1 << QList<int>{2} << QList<int>{2} << QList<bool>{true}
        << QList<bool>{false, false, false, false, false, false};
    QTest::newRow("lit one pressed again stays lit")
        << true << true << 2 << QList<int>{2, 2} << QList<int>{2} << QList<bool>{true}
        << QList<bool>{false, false, true, false, false, false};
    QTest::newRow("another press leaves the lit one to the box")
        << true << true << 2 << QList<int>{2, 4} << QList<int>{4} << QList<bool>{true}
        << QList<bool>{false, false, true, false, false, false};
    QTest::newRow("not exclusive, the same")
        << true << false << 2 << QList<int>{4, 1} << QList<int>{1} << QList<bool>{true}
        << QList<bool>{false, false, true, false, false, false};
    QTest::newRow("model without layout toggles freely")
        << false << true << -1 << QList<int>{2, 4, 2} << QList<int>{2} << QList<bool>{false}
        << QList<bool>{false, false, false, false, true, false};
}

void TestRemoteControlWidget::antennaPressRule()
{
    QFETCH(bool, laysOut);
    QFETCH(bool, exclusive);
    QFETCH(int, shown);
    QFETCH(QList<int>, clicks);
    QFETCH(QList<int>, lastSignalIndexes);
    QFETCH(QList<bool>, lastSignalStates);
    QFETCH(QList<bool>, checked);

    ModelAnswers answers;
    answers.laysOut = laysOut;
    attach(answers);
    if (!laysOut)
        m_model->layoutPanel(m_panel->width(), m_panel->height()); // the panel itself won't ask
    m_panel->setExclusive(exclusive);
    if (shown >= 0) {
        CDeviceStatus status;
        status.valid = true;
        status.antennaSelected[shown] = true;
        m_panel->showStatus(status, false);
    }

    const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
    QSignalSpy spy(m_panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange);
    for (int i = 0; i < clicks.size(); ++i) {
        spy.clear();
        QTest::mouseClick(buttons.at(clicks.at(i)), Qt::LeftButton);
    }

    QCOMPARE(spy.count(), lastSignalIndexes.size());
    for (int i = 0; i < spy.count(); ++i) {
        QCOMPARE(spy.at(i).at(0).toInt(), lastSignalIndexes.at(i));
        QCOMPARE(spy.at(i).at(1).toBool(), lastSignalStates.at(i));
    }
    QCOMPARE(checkedStates(buttons), checked);
}

// A press by mouse or key leaves the lit button to the box: nothing is lit or put out when the
// signal goes, so nothing that changed needs painting. The asked look the controller then gives
// the pressed button is on screen at once (the command that follows may wait behind another),
// and only that button is painted for it.
void TestRemoteControlWidget::pressShowsTheAskedLookAtOnce_data()
{
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("mouse") << false;
    // The main window's antenna keys toggle the button and hand it to the panel: no click of Qt's
    // paints anything then.
    QTest::newRow("shortcut") << true;
}

void TestRemoteControlWidget::pressShowsTheAskedLookAtOnce()
{
    QFETCH(bool, byShortcut);
    attach(ModelAnswers());
    m_panel->setExclusive(true);
    CDeviceStatus status;
    status.valid = true;
    status.antennaSelected[2] = true;
    m_panel->showStatus(status, false);
    const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
    const QList<bool> lit{false, false, true, false, false, false};
    // Nothing left to paint when the counting starts.
    m_panel->repaint();
    QCoreApplication::processEvents();

    QList<bool> atSignal;
    connect(m_panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange, this,
            [&]() { atSignal = checkedStates(buttons); });
    if (byShortcut) {
        buttons.at(4)->setChecked(!buttons.at(4)->isChecked());
        m_panel->processAntennaButton(buttons.at(4));
    } else {
        QTest::mouseClick(buttons.at(4), Qt::LeftButton);
    }
    QCOMPARE(atSignal, lit);
    QCOMPARE(checkedStates(buttons), lit);

    PaintCounter painted(m_panel);
    m_panel->showAsked({CPressGuard::Ask{CPressGuard::Press::Antenna, 4}});
    const QList<int> counts = painted.counts(buttons);
    QVERIFY2(counts.at(4) >= 1, "the asked button was not painted at once");
    for (int i : {0, 1, 2, 3, 5})
        QVERIFY2(counts.at(i) == 0, qPrintable(QStringLiteral("unchanged button %1 painted").arg(i)));
    QVERIFY(buttons.at(4)->isAsked());
    QVERIFY(!buttons.at(4)->isChecked());
    QCOMPARE(checkedStates(buttons), lit);

    // The box's next status: the ask is over, the box lights what it reports.
    status.antennaSelected[2] = false;
    status.antennaSelected[4] = true;
    m_panel->showStatus(status, false);
    m_panel->showAsked({});
    QVERIFY(!buttons.at(4)->isAsked());
    QCOMPARE(checkedStates(buttons), (QList<bool>{false, false, false, false, true, false}));
}

// A press's command goes out before the asked look is painted: the buttons take the look at once,
// and the next turn of the event loop (the wait after the command) paints them, and only them.
void TestRemoteControlWidget::askedLookLeftToTheLoopIsPaintedOnItsNextTurn()
{
    attach(ModelAnswers());
    const QList<CAntennaButton *> buttons = m_panel->antennaButtons();
    m_panel->repaint();
    QCoreApplication::processEvents();

    PaintCounter painted(m_panel);
    m_panel->showAsked({CPressGuard::Ask{CPressGuard::Press::Antenna, 1}}, false);
    QVERIFY(buttons.at(1)->isAsked());
    QCOMPARE(painted.counts(buttons), (QList<int>{0, 0, 0, 0, 0, 0}));
    QTRY_VERIFY_WITH_TIMEOUT(painted.count(buttons.at(1)) >= 1, 5000);
    for (int i : {0, 2, 3, 4, 5})
        QVERIFY2(painted.count(buttons.at(i)) == 0, qPrintable(QStringLiteral("unchanged button %1 painted").arg(i)));
}

void TestRemoteControlWidget::foreignButtonsAreIgnored()
{
    ModelAnswers answers;
    answers.txLeds = 2;
    attach(answers);
    QSignalSpy antennaSpy(m_panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange);
    QSignalSpy txSpy(m_panel, &CVorlaneRemoteControlWidget::onAtennaTXButtonChange);

    QPushButton stranger;
    // Without this the final check would prove nothing, since a button that is not checkable can
    // never become checked.
    stranger.setCheckable(true);
    m_panel->processAntennaButton(&stranger);
    m_panel->processTxButton(&stranger);
    // A radio button is an antenna-button type but not in the antenna list; an antenna
    // button is not a TX button.
    m_panel->processAntennaButton(m_panel->radioButtons().at(0));
    m_panel->processTxButton(m_panel->antennaButtons().at(0));

    QCOMPARE(antennaSpy.count(), 0);
    QCOMPARE(txSpy.count(), 0);
    QVERIFY(!stranger.isChecked());
}

// A radio press asks the box for that radio (its signal carries the state the press toggled the
// button to) and lights or puts out nothing: every radio stays as the box was last shown.
void TestRemoteControlWidget::radioTogglesAreIndependent()
{
    attach(ModelAnswers());
    const QList<CAntennaButton *> radios = m_panel->radioButtons();
    CDeviceStatus status;
    status.valid = true;
    status.radioSelected[0] = true;
    m_panel->showStatus(status, false);
    QSignalSpy spy(m_panel, &CVorlaneRemoteControlWidget::onRadioButtonChange);
    QSignalSpy antennaSpy(m_panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange);

    QTest::mouseClick(radios.at(1), Qt::LeftButton);
    QTest::mouseClick(radios.at(1), Qt::LeftButton);
    QTest::mouseClick(radios.at(0), Qt::LeftButton);

    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0), (QList<QVariant>{1, true}));
    QCOMPARE(spy.at(1), (QList<QVariant>{1, true}));
    QCOMPARE(spy.at(2), (QList<QVariant>{0, false}));
    QCOMPARE(checkedStates(radios), (QList<bool>{true, false, false}));
    QCOMPARE(antennaSpy.count(), 0);
}

void TestRemoteControlWidget::txPressesCarryTheirIndex()
{
    ModelAnswers answers;
    answers.txLeds = 3;
    attach(answers);
    QSignalSpy spy(m_panel, &CVorlaneRemoteControlWidget::onAtennaTXButtonChange);

    QTest::mouseClick(m_panel->txButtons().at(1), Qt::LeftButton);
    QTest::mouseClick(m_panel->txButtons().at(2), Qt::LeftButton);

    QCOMPARE(spy.count(), 2);
    // The index counts within the TX buttons and not within the whole row: this button is the
    // eleventh one placed, after six antennas and three radios, yet it reports 1.
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toInt(), 2);
}

void TestRemoteControlWidget::secondAttachIsIgnored()
{
    attach(ModelAnswers());
    ModelAnswers other;
    other.antennas = 2;
    other.radios = 1;
    TestModel second(other);

    m_panel->setRemoteControl(&second);

    QCOMPARE(m_panel->remoteControl(), m_model);
    QCOMPARE(m_panel->antennaButtons().size(), 6);
    QCOMPARE(m_panel->radioButtons().size(), 3);
    // Counts the real child widgets and not the lists the panel returns, so buttons left over or
    // created unlisted would show. Six antennas and three radios make 9; adding those of the
    // second model would give 12.
    QCOMPARE(m_panel->findChildren<CAntennaButton *>().size(), 9);
}

void TestRemoteControlWidget::resizeHandsLayoutToDevice()
{
    attach(ModelAnswers());
    // Attaching has already led to layout requests, which must not be mistaken for the answer to
    // the resize below.
    m_model->layoutCalls.clear();
    m_panel->resize(700, 121);
    // The window system may deliver a resize late or in several steps. The test therefore waits
    // for a first request and then compares the last size, not the number of calls.
    QTRY_VERIFY_WITH_TIMEOUT(!m_model->layoutCalls.isEmpty(), 5000);
    QCOMPARE(m_model->layoutCalls.last(), QSize(700, 121));

    // Without the layout capability the panel asks nothing.
    delete m_panel;
    // cleanup() deletes this member again, so it must be null once the panel has been freed here.
    m_panel = nullptr;
    ModelAnswers answers;
    answers.laysOut = false;
    // Declared before the panel, so it outlives it. Its own panel pointer stays null, which does
    // not weaken the check because layoutPanel() records the size first.
    TestModel model(answers);
    CVorlaneRemoteControlWidget panel;
    panel.setRemoteControl(&model);
    panel.resize(500, 100);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(model.layoutCalls.isEmpty());
}

void TestRemoteControlWidget::headingDisplayCanBeReplaced()
{
    CVorlaneRemoteControlWidget panel;
    // Declared after the panel and so destroyed before it. Were it a child of a panel destroyed
    // first, the panel would delete an object that lives on the stack.
    CRotationDigitalDisplayWidget own;
    panel.setDigitalDisplay(&own);
    QCOMPARE(panel.digitalDisplay(), &own);
}

void TestRemoteControlWidget::paintsGradientAndShadows()
{
    CVorlaneRemoteControlWidget panel;
    panel.resize(300, 120);
    // grab() renders the widget without showing it, so no window has to be exposed and no model is
    // attached.
    const QImage image = panel.grab().toImage();

    // Well inside, away from both shadows, the vertical gradient runs from (25,25,25) to (40,40,40).
    const QColor upper = image.pixelColor(200, 60);
    // At a height of 120 a linear run over 15 grey steps gives about 32 at row 60 and 39 at row
    // 117. Column 200 lies well beyond the 50 pixel shadow on the left.
    const QColor lower = image.pixelColor(200, 117);
    QVERIFY2(upper.red() >= 25 && upper.red() <= 40, qPrintable(upper.name()));
    QVERIFY2(lower.red() > upper.red(), qPrintable(lower.name() + " " + upper.name()));
    // The antialiased one-pixel outline in (70,70,70) lightens the very edge against the shadow.
    QVERIFY(image.pixelColor(0, 60).red() > image.pixelColor(2, 60).red());

    // The shadows darken the left and top edges, and fade out after 50 pixels.
    QVERIFY(image.pixelColor(4, 90).red() < image.pixelColor(100, 90).red());
    QVERIFY(image.pixelColor(200, 4).red() < image.pixelColor(200, 60).red());
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included below; without it the program does not link.
QTEST_MAIN(TestRemoteControlWidget)
#include "tst_cvorlaneremotecontrolwidget.moc"
