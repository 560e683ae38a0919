// The switch model without a box: its answers, the panel it builds and the panel layout.
#include <QtTest>

#include <QFile>
#include <QLabel>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

// Most tests call attach(), which gives a controller with a built panel, and then check texts,
// geometry or states directly; no port is ever opened. Two tests need only a controller: one keeps
// it in m_controller, the other handles its own. Whatever is left in the members is deleted by
// cleanup(), also when a check ends the test early.
class TestDeviceSW408KControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modelAnswers_data();
    void modelAnswers();
    void constructionAddsTheLastTwoAntennas();
    void buildPanelAddsCaptionsAndRadioNames();
    void layoutPanelRectangles();
    void antennaNamesSplitOverTwoLines_data();
    void antennaNamesSplitOverTwoLines();
    void titleLabel_data();
    void titleLabel();
    void splitArming();
    void indicatorsIgnoreClicks_data();
    void indicatorsIgnoreClicks();

private:
    void attach(const CSettingsRecord &config);

    CDeviceSW408KControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestDeviceSW408KControl::init()
{
    // The stored settings are removed before and after each test, so that none starts from what
    // another one left on disk.
    QFile::remove(CSettingsRecord::filePath());
}

void TestDeviceSW408KControl::cleanup()
{
    if (m_controller) {
        // The antennas are not deleted with the controller, so the list is copied while the
        // controller can still be asked and its objects are deleted afterwards.
        const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
        delete m_controller;
        qDeleteAll(antennas);
    }
    delete m_panel;
    m_controller = nullptr;
    m_panel = nullptr;
    QFile::remove(CSettingsRecord::filePath());
}

// Handing the panel over is what makes the controller build its buttons and captions in it, so
// both objects are complete when this returns.
void TestDeviceSW408KControl::attach(const CSettingsRecord &config)
{
    m_controller = new CDeviceSW408KControl(config);
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
}

void TestDeviceSW408KControl::modelAnswers_data()
{
    QTest::addColumn<bool>("switchModel");
    QTest::addColumn<QStringList>("texts"); // id, title, name, relay box model
    QTest::addColumn<QList<int>>("counts"); // antennas, rotors, TX LEDs, radios, interval
    QTest::addColumn<QList<bool>>("flags");

    // flags: hasRelayBoxId, usesStatusAndAngleQuery, allowsInterfaceModes, hasSendLed, hasSplitLed,
    // laysOutPanel, hasLogo, hasModelLabels, showsLabelTitle, hasSettingsDialog, hasLabelEditor,
    // boundedAnimation, handlesArrowKeys
    QTest::newRow("generic") << false << QStringList{"TRIDEXM", "Tridex Multi", "Tridex", "VRT-Tridex"}
                             << QList<int>{4, 2, 4, 0, 1500}
                             << QList<bool>{true,  false, true, false, false, false, false,
                                            false, false, true, false, true,  false};
    // The flags are matched by position only. For this model the first three (hasRelayBoxId,
    // usesStatusAndAngleQuery, allowsInterfaceModes) and the last (handlesArrowKeys) are false and
    // the nine between them true. A new flag has to go to the same place in both rows, in the
    // comment above and in the list that modelAnswers() builds.
    QTest::newRow("SW-408K") << true << QStringList{"SW408K", "SW-408K Remote Control", "SW-408K", "VRT-408"}
                             << QList<int>{6, 0, 0, 3, 50} << QList<bool>{false, false, false, true, true, true, true,
                                                                          true,  true,  true,  true, true, false};
}

void TestDeviceSW408KControl::modelAnswers()
{
    QFETCH(bool, switchModel);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, counts);
    QFETCH(QList<bool>, flags);

    const CSettingsRecord config;
    // Both models are asked through the base class pointer, so the switch model's answers have to
    // come through the common interface.
    CVorlaneRemoteControl *c = switchModel ? new CDeviceSW408KControl(config) : new CVorlaneRemoteControl(config);
    const QList<CVorlaneAntenna *> antennas = c->antennas();
    QCOMPARE((QStringList{c->modelId(), c->modelTitle(), c->modelName(), c->relayBoxModel()}), texts);
    QCOMPARE(
        (QList<int>{c->antennaCount(), c->rotorCount(), c->txLedCount(), c->radioCount(), c->monitoringInterval()}),
        counts);
    QCOMPARE((QList<bool>{c->hasRelayBoxId(), c->usesStatusAndAngleQuery(), c->allowsInterfaceModes(), c->hasSendLed(),
                          c->hasSplitLed(), c->laysOutPanel(), c->hasLogo(), c->hasModelLabels(), c->showsLabelTitle(),
                          c->hasSettingsDialog(), c->hasLabelEditor(), c->boundedAnimation(), c->handlesArrowKeys()}),
             flags);
    // Nothing but the constructor has run so far, so it must have created all the antennas itself.
    QCOMPARE(antennas.size(), counts.at(0));
    // The global pointer is set by constructing a controller and is null again after the delete
    // below.
    QCOMPARE(g_remoteControl, c);
    QVERIFY(!c->handleArrowKey(0));
    // Commands that the model does not have answer true without a port.
    QVERIFY(c->toggleSplit(0) == !switchModel);
    QVERIFY(c->toggleRadio(0) == !switchModel);
    QCOMPARE(c->toggleRotor(), switchModel);
    QCOMPARE(c->toggleTxAntenna(0), switchModel);
    delete c;
    QVERIFY(!g_remoteControl);
    qDeleteAll(antennas);
}

void TestDeviceSW408KControl::constructionAddsTheLastTwoAntennas()
{
    CSettingsRecord config;
    // A different id for each antenna shows which entry was used: the last antenna, index 5, must
    // get 10 + 5 = 15.
    for (int i = 0; i < 6; ++i)
        config.rotorIds[i] = 10 + i;
    config.radioNames[0] = "IC-7300";
    m_controller = new CDeviceSW408KControl(config);
    const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
    QCOMPARE(antennas.size(), 6);
    // The default names count from 1, while index() counts from 0.
    QCOMPARE(antennas.at(4)->name(), QStringLiteral("Antena 5"));
    QCOMPARE(antennas.at(5)->name(), QStringLiteral("Antena 6"));
    QCOMPARE(antennas.at(5)->rotorIndex(), 15);
    QCOMPARE(antennas.at(5)->index(), 5);
    // Creating again adds nothing once the count is reached.
    m_controller->createAntennas(config);
    // The lists hold pointers, so this compares the objects themselves: antennas made anew with
    // the same names would fail.
    QCOMPARE(m_controller->antennas(), antennas);
}

void TestDeviceSW408KControl::buildPanelAddsCaptionsAndRadioNames()
{
    CSettingsRecord config;
    config.radioNames[0] = "IC-7300";
    config.radioNames[1] = "FT-991";
    // An empty name still gets its button, only without text. The fourth name has no button to go
    // to, since the model has three radios.
    config.radioNames[2] = "";
    config.radioNames[3] = "not used";
    attach(config);

    QCOMPARE(m_panel->minimumHeight(), 112);
    QCOMPARE(m_panel->antennaButtons().size(), 6);
    QCOMPARE(m_panel->radioButtons().size(), 3);
    QVERIFY(m_panel->txButtons().isEmpty());
    QCOMPARE(m_panel->radioButtons().at(0)->text(), QStringLiteral("IC-7300"));
    QCOMPARE(m_panel->radioButtons().at(1)->text(), QStringLiteral("FT-991"));
    QCOMPARE(m_panel->radioButtons().at(2)->text(), QString());

    const QList<QLabel *> antennaLabels = m_controller->antennaLabels();
    const QList<QLabel *> radioLabels = m_controller->radioLabels();
    QCOMPARE(antennaLabels.size(), 6);
    QCOMPARE(radioLabels.size(), 3);
    // One loop covers both lists: i from 0 to 5 are the antennas, 6 to 8 the radios. For i = 6 the
    // label is the first radio's and its number is 6 - 5 = 1.
    for (int i = 0; i < 9; ++i) {
        QLabel *label = i < 6 ? antennaLabels.at(i) : radioLabels.at(i - 6);
        QCOMPARE(label->text(), i < 6 ? QStringLiteral("Ant. %1").arg(i + 1) : QStringLiteral("Radio %1").arg(i - 5));
        QCOMPARE(label->parentWidget(), m_panel);
        QCOMPARE(label->styleSheet(), QStringLiteral("background-color: transparent; font-size: 11px"));
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
    }

    // A second panel is refused: nothing is built twice.
    CVorlaneRemoteControlWidget other;
    m_controller->setRemoteControlWidget(&other);
    QCOMPARE(m_controller->remoteControlWidget(), m_panel);
    QVERIFY(other.antennaButtons().isEmpty());
    QCOMPARE(m_controller->antennaLabels().size(), 6);
}

void TestDeviceSW408KControl::layoutPanelRectangles()
{
    attach(CSettingsRecord());
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);

    const QList<CAntennaButton *> antennas = m_panel->antennaButtons();
    const QList<CAntennaButton *> radios = m_panel->radioButtons();
    // top = trunc(120 / 151 * 10 + 40) = 47, cell = (700 - 80) / 10 = 62, b = 61.
    for (int i = 0; i < 6; ++i) {
        // The button starts 10 below top (47 + 10 = 57) and is b - 10 = 51 high, where b = 120 -
        // 12 - 47 = 61. Its caption starts 6 above top, at 41.
        QCOMPARE(antennas.at(i)->geometry(), QRect(80 + i * 62, 57, 62, 51));
        QCOMPARE(m_controller->antennaLabels().at(i)->geometry(), QRect(80 + i * 62, 41, 62, 18));
    }
    QCOMPARE(antennas.at(5)->geometry(), QRect(390, 57, 62, 51));
    for (int j = 0; j < 3; ++j) {
        // The radios start at the eighth cell, 80 + 7 * 62 = 514, so one cell stays empty between
        // the last antenna and the first radio.
        QCOMPARE(radios.at(j)->geometry(), QRect(514 + j * 62, 57, 62, 51));
        QCOMPARE(m_controller->radioLabels().at(j)->geometry(), QRect(514 + j * 62, 41, 62, 18));
    }
    // The LED is 35 narrower than the left column (80 - 35 = 45) and starts 5 below top. The SEND
    // LED is placed around the middle of the button area: 47 + 61 / 2 + 1 - 15 / 2 = 71 in whole
    // numbers. The SPLIT LED ends 15 above the panel's bottom: 120 - 15 - 15 = 90.
    QCOMPARE(m_panel->powerLed()->geometry(), QRect(20, 52, 45, 15));
    QCOMPARE(m_panel->sendLed()->geometry(), QRect(20, 71, 45, 15));
    QCOMPARE(m_panel->splitLed()->geometry(), QRect(20, 90, 45, 15));
    const QPixmap logo = m_panel->logoLabel()->pixmap(Qt::ReturnByValue);
    QVERIFY(!logo.isNull());
    // The logo keeps its own size, so the expected rectangle is taken from the pixmap and not
    // written as numbers.
    QCOMPARE(m_panel->logoLabel()->geometry(), QRect(10, 4, logo.width(), logo.height()));
    QCOMPARE(m_panel->modelLabel1()->text(), QStringLiteral("VRT-408"));
    QCOMPARE(m_panel->modelLabel1()->geometry(), QRect(600, 5, 100, 20));
    QCOMPARE(m_panel->modelLabel2()->text(), QStringLiteral("Remote Control"));
    // Below the first label, not on its last row.
    QCOMPARE(m_panel->modelLabel2()->geometry(), QRect(600, 25, 100, 14));
    // Centred, clear of the logo and of the model labels.
    const int margin = qMax(106, 10 + logo.width() + 6);
    QCOMPARE(m_panel->titleLabel()->geometry(), QRect(margin, 10, 700 - 2 * margin, 30));
    QCOMPARE(m_panel->titleLabel()->alignment(), Qt::AlignHCenter | Qt::AlignBottom);

    // The top offset follows the panel's own height, the button height the given one.
    m_panel->resize(700, 151);
    m_controller->layoutPanel(700, 151);
    QCOMPARE(antennas.at(0)->geometry(), QRect(80, 60, 62, 79)); // top 50, b = 151 - 12 - 50 = 89

    // Wider and taller, the LED column and the LEDs grow with the buttons.
    m_panel->resize(1440, 300);
    m_controller->layoutPanel(1440, 300);
    // left = 1440 / 9 = 160, top = trunc(300 / 151 * 10 + 40) = 59, b = 300 - 12 - 59 = 229.
    QCOMPARE(antennas.at(0)->geometry(), QRect(160, 69, 128, 219));
    QCOMPARE(m_panel->powerLed()->geometry(), QRect(20, 64, 125, 32));
    // The same rule as in the small layout: top, plus half of b (229 / 2 = 114), plus 1, less half
    // of the LED's height (32 / 2 = 16), which gives 158.
    QCOMPARE(m_panel->sendLed()->geometry(), QRect(20, 59 + 114 + 1 - 16, 125, 32));
    QCOMPARE(m_panel->splitLed()->geometry(), QRect(20, 300 - 15 - 32, 125, 32));
}

void TestDeviceSW408KControl::antennaNamesSplitOverTwoLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Yagi/20m") << "Yagi/20m"
                              << "Yagi\n20m";
    QTest::newRow("no slash") << "Dipole"
                              << "Dipole";
    // Each slash becomes a line break, not just the first, so this name takes three lines.
    QTest::newRow("two slashes") << "A/B/C"
                                 << "A\nB\nC";
}

void TestDeviceSW408KControl::antennaNamesSplitOverTwoLines()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    attach(CSettingsRecord());
    m_controller->antennas().at(3)->setName(name);
    // The name changes after the panel was built, so the button is checked after a new layout.
    m_controller->layoutPanel(700, 120);
    QCOMPARE(m_panel->antennaButtons().at(3)->text(), text);
    QCOMPARE(m_controller->antennas().at(3)->name(), name); // the name itself is kept
}

void TestDeviceSW408KControl::titleLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("title");
    QTest::newRow("with a label") << "Box A"
                                  << "Box A";
    // Without a label the title falls back to modelName(), not to the longer modelTitle().
    QTest::newRow("without a label") << ""
                                     << "SW-408K";
}

void TestDeviceSW408KControl::titleLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, title);
    attach(CSettingsRecord());
    m_controller->layoutPanel(700, 120);
    // setLabel and the layout give the same title, in either order.
    m_controller->setLabel(label);
    QCOMPARE(m_panel->titleLabel()->text(), title);
    m_controller->layoutPanel(700, 120);
    QCOMPARE(m_panel->titleLabel()->text(), title);
    // Going over another label, with no layout after it, shows that setLabel() alone renews the
    // title, also when it goes back to the empty label.
    m_controller->setLabel(QStringLiteral("Other"));
    m_controller->setLabel(label);
    QCOMPARE(m_panel->titleLabel()->text(), title);
    // The fallback is only for display: an empty label is still returned as empty.
    QCOMPARE(m_controller->label(), label);
}

// Arming is a state of the controller itself and changes without a link. Each call or click turns
// it over, so the test leaves it disarmed before it goes on to the LED.
void TestDeviceSW408KControl::splitArming()
{
    attach(CSettingsRecord());
    QVERIFY(!m_controller->isSplitArmed());
    m_controller->activateSplit();
    QVERIFY(m_controller->isSplitArmed());
    m_controller->activateSplit();
    QVERIFY(!m_controller->isSplitArmed());

    // The SPLIT LED arms it too.
    m_panel->splitLed()->click();
    QVERIFY(m_controller->isSplitArmed());
    m_panel->splitLed()->click();
    QVERIFY(!m_controller->isSplitArmed());
}

void TestDeviceSW408KControl::indicatorsIgnoreClicks_data()
{
    QTest::addColumn<QString>("led");
    QTest::addColumn<bool>("lit");
    // Each LED is tried dark and lit, since a click that turned the state over would show in
    // either direction.
    QTest::newRow("POWER dark") << "POWER" << false;
    QTest::newRow("POWER lit") << "POWER" << true;
    QTest::newRow("SPLIT dark") << "SPLIT" << false;
    QTest::newRow("SPLIT lit") << "SPLIT" << true;
}

// The LEDs show what the box reported; a click must not make them show something else until the
// next poll. The SPLIT LED's click still arms the split.
void TestDeviceSW408KControl::indicatorsIgnoreClicks()
{
    QFETCH(QString, led);
    QFETCH(bool, lit);
    attach(CSettingsRecord());
    m_panel->resize(760, 150);
    m_panel->show();
    // The clicks below are sent as mouse events to the button, so the panel has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
    // Any text but "POWER" selects the SPLIT LED, so a row for another LED needs a change here
    // too.
    CLedButton *button = led == QLatin1String("POWER") ? m_panel->powerLed() : m_panel->splitLed();
    button->setChecked(lit);

    QTest::mouseClick(button, Qt::LeftButton);
    // The state is checked after each click: two clicks that each turned it over would cancel out
    // and go unseen at the end.
    QCOMPARE(button->isChecked(), lit);
    // Only the SPLIT LED's click arms the split; a click on POWER leaves it disarmed. The second
    // click then disarms it again.
    QCOMPARE(m_controller->isSplitArmed(), led == QLatin1String("SPLIT"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->isChecked(), lit);
    QVERIFY(!m_controller->isSplitArmed());
}

// The tests create real widgets, so they need the full application object that this macro sets up.
QTEST_MAIN(TestDeviceSW408KControl)
#include "tst_cdevicesw408kcontrol.moc"
