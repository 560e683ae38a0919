/*
 * Drives the antenna properties panel as an operator would, with clicks and key presses, and
 * checks what reaches the antenna, the map's displays and the settings file. An edit goes from a
 * form widget through the panel to the bound antenna, and a confirmed or immediate edit is also
 * written to the file under keys numbered from 1. A shared fixture supplies a map, three antennas
 * and a panel bound to the third. The settings file is removed around each test, so its mere
 * absence proves that nothing was saved. The later tests exercise the spin box and the rotor
 * selector on their own.
 */
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "antenna/ccolorwidget.h"
#include "antenna/crotorselectorwidget.h"
#include "antenna/cspinbox.h"
#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"

namespace {

// Reads the raw key rather than a settings record, so a test can check the exact key name that was
// written.
QVariant iniValue(const QString &key)
{
    QSettings s(CSettingsRecord::filePath(), QSettings::IniFormat);
    return s.value(key);
}

void setIniValue(const QString &key, const QVariant &value)
{
    // The local QSettings object writes its changes out when it is destroyed at the end of the
    // function, so the value is in the file once this returns.
    QSettings s(CSettingsRecord::filePath(), QSettings::IniFormat);
    s.setValue(key, value);
}

// Where the operator clicks a check box: on its box. Qt 6 takes a click only on the box and its text,
// not on the rest of the width the form gives the check box, as Qt 5 did.
void clickCheckBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    // The rectangle comes from the widget's current style, so the click lands correctly whatever
    // style the test runs under.
    const QRect onBox = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, onBox.center());
}

double savedAngle(int index)
{
    // Builds a new record on each call, which reads the file again. The result is therefore what
    // was saved, not what the antenna currently holds.
    return CSettingsRecord().angles[index];
}

// The form's widgets, found by their object names.
struct Form
{
    explicit Form(QWidget *panel)
        : enabledCheckBox(panel->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))),
          nameEdit(panel->findChild<QLineEdit *>(QStringLiteral("nameEdit"))),
          angleSpinBox(panel->findChild<QSpinBox *>(QStringLiteral("angleSpinBox"))),
          turnToSpinBox(panel->findChild<CSpinBox *>(QStringLiteral("turnToSpinBox"))),
          colorWidget(panel->findChild<CColorWidget *>(QStringLiteral("colorWidget"))),
          rotorSelector(panel->findChild<CRotorSelectorWidget *>(QStringLiteral("rotorSelector")))
    {}
    // Tests check this once, because a widget missing from the form leaves a null pointer that
    // would otherwise crash at first use.
    bool complete() const
    {
        return enabledCheckBox && nameEdit && angleSpinBox && turnToSpinBox && colorWidget && rotorSelector;
    }
    // Lets a temporary be used as if it were a pointer, as in station.form()->nameEdit. The
    // widgets belong to the panel; a Form only points at them and must not outlive it.
    const Form *operator->() const { return this; }

    QCheckBox *enabledCheckBox;
    QLineEdit *nameEdit;
    QSpinBox *angleSpinBox;
    CSpinBox *turnToSpinBox;
    CColorWidget *colorWidget;
    CRotorSelectorWidget *rotorSelector;
};

// Three fixed antennas on a map; the panel edits the third (index 2, "...3" keys).
struct Station
{
    Station()
    {
        for (int i = 0; i < 3; ++i) {
            // Each antenna is allocated separately, so the raw pointers given to the map stay
            // valid while the vector grows.
            antennas.emplace_back(new CVorlaneAntenna(QStringLiteral(":images/arrow2.svg"), i));
            antennas.back()->setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
            antennas.back()->setColor(Qt::blue);
            antennas.back()->setEnabled(true);
            map.addAntenna(antennas.back().get());
        }
        // The 2 is the number of rotors offered by the selector, not an antenna index. The
        // container becomes the parent and deletes the panel.
        panel = new CVorlaneAntennaUI(2, &container);
        // The name is set before binding, so the panel picks it up when it is attached.
        antenna()->setName(QStringLiteral("Dipole"));
        antenna()->setPanel(panel);
    }

    CVorlaneAntenna *antenna() const { return antennas.at(2).get(); }
    Form form() const { return Form(panel); }
    // Keyboard and mouse tests need a window that is really on screen. Callers verify the result,
    // because exposure can time out. Showing the panel also makes its antenna the current one on
    // the map.
    bool show()
    {
        container.resize(360, 360);
        panel->resize(357, 350);
        container.show();
        return QTest::qWaitForWindowExposed(&container);
    }

    CVorlaneAzimuthalWidget map;
    // Declared before the container, so at destruction the container and its panel go first, while
    // the antennas the panel edits still exist.
    std::vector<std::unique_ptr<CVorlaneAntenna>> antennas;
    QWidget container;
    CVorlaneAntennaUI *panel = nullptr;
};

// The generic model (two rotors), whose third antenna is fixed by default.
class TestModel : public CVorlaneRemoteControl
{
public:
    // Reads the settings when it is constructed, so a test that needs other settings must write
    // them before creating the model.
    TestModel() : CVorlaneRemoteControl(CSettingsRecord()) {}
};

} // namespace

class TestAntennaUI : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAndBinding();
    void showingPanelMakesAntennaCurrent();
    void typingMovesAtOnceSavesOnConfirm_data();
    void typingMovesAtOnceSavesOnConfirm();
    void confirmModeOneSavesEveryChange();
    void turnToWrapsBelowZero();
    void editsWithoutMapAreIgnored();
    void sameRotorCellSavesNothing();
    void rotorChangeUpdatesMapDisplays();
    void colourDialog_data();
    void colourDialog();
    void enabledCheckBoxSavesAtOnce();
    void nameSavedOnReturn();

    void spinBoxConfirms_data();
    void spinBoxConfirms();
    void rotorSelectorClicks_data();
    void rotorSelectorClicks();
    void rotorSelectorWithoutRotors();
};

void TestAntennaUI::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestAntennaUI::cleanup()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestAntennaUI::formAndBinding()
{
    Station station;
    QCOMPARE(station.panel->container(), &station.container);
    QCOMPARE(station.panel->antenna(), station.antenna());
    QCOMPARE(station.panel->objectName(), QStringLiteral("CVorlaneAntennaUI"));
    QVERIFY(station.form().complete());
    QVERIFY(station.form()->angleSpinBox->isReadOnly());
    QCOMPARE(station.form()->angleSpinBox->maximum(), 359);
    QCOMPARE(station.form()->nameEdit->text(), QStringLiteral("Dipole"));
    QCOMPARE(station.form()->rotorSelector->rotorCount(), 2);
    // Wrapping and confirm mode 0 are the state the later tests rely on: stepping below 0 goes to
    // 359, and changes wait for Return or Enter before they are saved.
    QVERIFY(station.form()->turnToSpinBox->wrapping());
    QCOMPARE(station.form()->turnToSpinBox->confirmMode(), 0);
    QCOMPARE(station.form()->turnToSpinBox->maximum(), 359);
    QCOMPARE(station.form()->colorWidget->color(), QColor(Qt::blue));

    station.panel->setRotorSelectorEnabled(false);
    QVERIFY(!station.form()->rotorSelector->isEnabled());
}

void TestAntennaUI::showingPanelMakesAntennaCurrent()
{
    Station station;
    // The first antenna added to the map starts as the current one, so the change to the third is
    // visible.
    QCOMPARE(station.map.currentAntenna(), station.antennas.at(0).get());
    QVERIFY(station.show());
    QCOMPARE(station.map.currentAntenna(), station.antenna());
}

void TestAntennaUI::typingMovesAtOnceSavesOnConfirm_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestAntennaUI::typingMovesAtOnceSavesOnConfirm()
{
    QFETCH(int, key);
    {
        // Saves a known 10 degrees in its own scope, so the test can tell "not saved yet" from
        // "saved as 0".
        CSettingsRecord record;
        record.angles[2] = 10;
        record.save();
    }
    Station station;
    QVERIFY(station.show());
    CSpinBox *turnTo = station.form()->turnToSpinBox;
    CRotationDigitalDisplayWidget *display = station.map.displays().at(2);
    QList<double> headings;
    // Slots run in the order they were connected. The panel's own handler is connected earlier, so
    // this one reads the heading after the panel has changed it.
    connect(turnTo, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [&headings, &station](int) { headings.append(station.antenna()->angle()); });

    turnTo->setFocus();
    // With the old 0 selected, the first key replaces it. The value then goes to 9 and on to 90,
    // which gives the two recorded headings.
    turnTo->selectAll();
    QTest::keyClicks(turnTo, QStringLiteral("90"));

    QCOMPARE(headings, (QList<double>{9, 90})); // the antenna follows every keystroke
    QCOMPARE(station.antenna()->angle(), 90.0);
    QCOMPARE(display->rotation(), 90);
    // The antenna and its display have already moved, but the file still holds the earlier 10
    // until the value is confirmed.
    QCOMPARE(savedAngle(2), 10.0);

    QTest::keyClick(turnTo, Qt::Key(key));
    QCOMPARE(savedAngle(2), 90.0);
    QCOMPARE(station.antenna()->angle(), 90.0);
    // After confirming, target and heading are equal, so no turn is left pending for this fixed
    // antenna.
    QCOMPARE(station.antenna()->target(), 90.0);
    QCOMPARE(station.map.currentAntenna(), station.antenna());
}

void TestAntennaUI::confirmModeOneSavesEveryChange()
{
    Station station;
    QVERIFY(station.show());
    CSpinBox *turnTo = station.form()->turnToSpinBox;
    turnTo->setConfirmMode(1);

    // In mode 1 each change confirms itself: the two steps from 0 save 1 and then 2, and
    // setValue() from code saves as well.
    QTest::keyClick(turnTo, Qt::Key_Up);
    QCOMPARE(savedAngle(2), 1.0);
    QTest::keyClick(turnTo, Qt::Key_Up);
    QCOMPARE(savedAngle(2), 2.0);
    turnTo->setValue(200);
    QCOMPARE(savedAngle(2), 200.0);
    QCOMPARE(station.antenna()->angle(), 200.0);

    // Switched back, changes move the antenna but are not saved.
    turnTo->setConfirmMode(0);
    turnTo->setValue(210);
    QCOMPARE(station.antenna()->angle(), 210.0);
    // The file keeps 200 while the antenna stands at 210, so the mode decides only whether a
    // change is saved, not whether the antenna moves.
    QCOMPARE(savedAngle(2), 200.0);
}

void TestAntennaUI::turnToWrapsBelowZero()
{
    Station station;
    QVERIFY(station.show());
    CSpinBox *turnTo = station.form()->turnToSpinBox;
    QCOMPARE(turnTo->value(), 0);

    QTest::keyClick(turnTo, Qt::Key_Down);

    QCOMPARE(turnTo->value(), 359);
    QCOMPARE(station.antenna()->angle(), 359.0);
    QVERIFY(!QFile::exists(CSettingsRecord::filePath())); // not confirmed yet
}

void TestAntennaUI::editsWithoutMapAreIgnored()
{
    QWidget container;
    CVorlaneAntennaUI *panel = new CVorlaneAntennaUI(2, &container);
    // No antenna at all: nothing may happen.
    Form(panel)->turnToSpinBox->setConfirmMode(1);
    // Mode 1 would save any accepted change at once, so the missing file checked further down
    // covers this edit as well as the next one.
    Form(panel)->turnToSpinBox->setValue(30);

    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    antenna.setPanel(panel);
    // An antenna is bound now, but it is on no map. The turn-to edit must still be dropped, so the
    // heading stays 0.
    Form(panel)->turnToSpinBox->setValue(40);
    QCOMPARE(antenna.angle(), 0.0);
    QVERIFY(!QFile::exists(CSettingsRecord::filePath()));

    // Name and enabled edits need only the antenna.
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    clickCheckBox(Form(panel)->enabledCheckBox);
    QVERIFY(antenna.isEnabled());
    // The key is the antenna's index plus one, so index 0 gives "Enabled1". The 2 passed to the
    // panel plays no part in it.
    QCOMPARE(iniValue(QStringLiteral("Enabled1")).toBool(), true);
}

void TestAntennaUI::sameRotorCellSavesNothing()
{
    Station station;
    QVERIFY(station.show());
    station.antenna()->setAngle(33);
    CRotorSelectorWidget *selector = station.form()->rotorSelector;
    QSignalSpy spy(selector, &CRotorSelectorWidget::onCurrentIndexChanged);

    // The cells are 20 pixels wide, starting with "X". So x = 10 selects no rotor, x = 30 selects
    // rotor 0 and x = 50 selects rotor 1.
    QTest::mouseClick(selector, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); // "X": already no rotor
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), -1);
    QVERIFY(!QFile::exists(CSettingsRecord::filePath()));

    QTest::mouseClick(selector, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    QCOMPARE(station.antenna()->rotorIndex(), 0);
    QCOMPARE(iniValue(QStringLiteral("RotorID_3")).toInt(), 0);
    QCOMPARE(station.antenna()->angle(), 33.0);
    // Choosing a rotor sets the target to the present heading, 33, so the antenna does not start
    // turning merely because it was assigned.
    QCOMPARE(station.antenna()->target(), 33.0);

    // Plants a marker in the file. Clicking the cell that is already selected must leave the 7 in
    // place; a save would overwrite it with 0.
    setIniValue(QStringLiteral("RotorID_3"), 7);
    QTest::mouseClick(selector, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    // The selector signals every click on a cell, even one that changes nothing. It is the panel
    // that compares the index and skips the save.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(iniValue(QStringLiteral("RotorID_3")).toInt(), 7);
}

void TestAntennaUI::rotorChangeUpdatesMapDisplays()
{
    TestModel model;
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    CVorlaneAntenna *antenna = model.antennas().at(2);
    QVERIFY(!antenna->hasRotor());
    antenna->setEnabled(true);
    antenna->setAngle(250.7);
    QWidget container;
    CVorlaneAntennaUI *panel = new CVorlaneAntennaUI(model.rotorCount(), &container);
    antenna->setPanel(panel);
    CRotationDigitalDisplayWidget *display = map.displays().at(2);
    // An antenna without a rotor has a locked display, and choosing a rotor has to unlock it.
    QVERIFY(display->isLocked());
    // The busy state is set to prove that a rotor change writes the heading to the display
    // regardless. The display gets 250, cut off from 250.7.
    display->setBusy(true);

    QTest::mouseClick(Form(panel)->rotorSelector, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));

    QCOMPARE(antenna->rotorIndex(), 1);
    QVERIFY(antenna->hasRotor());
    QVERIFY(!display->isLocked());
    QVERIFY(display->isEnabled());
    QCOMPARE(display->rotation(), 250); // forced, although busy
    QCOMPARE(iniValue(QStringLiteral("RotorID_3")).toInt(), 1);
}

void TestAntennaUI::colourDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled") << false;
    QTest::newRow("chosen") << true;
}

void TestAntennaUI::colourDialog()
{
    QFETCH(bool, accept);
    Station station;
    QVERIFY(station.show());
    QSignalSpy spy(station.form()->colorWidget, &CColorWidget::onColorChanged);

    QString title;
    QTimer closer;
    closer.setInterval(50);
    // The click below does not return until the colour dialog closes, so the dialog has to be
    // answered from a timer that fires in the dialog's own event loop. The timer is therefore
    // started before the click.
    connect(&closer, &QTimer::timeout, this, [&]() {
        QColorDialog *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        // The dialog may not be up yet at this tick. Returning without stopping the timer means
        // another try 50 ms later.
        if (!dialog)
            return;
        closer.stop();
        title = dialog->windowTitle();
        if (accept) {
            dialog->setCurrentColor(Qt::red);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    closer.start();
    QTest::mouseClick(station.form()->colorWidget, Qt::LeftButton);
    // Stops the timer in case no dialog ever opened. The title then stays empty and the next check
    // fails.
    closer.stop();

    QCOMPARE(title, QStringLiteral("Escolha uma cor para esta antena"));
    const QColor expected = accept ? QColor(Qt::red) : QColor(Qt::blue);
    QCOMPARE(station.antenna()->color(), expected);
    QCOMPARE(station.form()->colorWidget->color(), expected);
    // Cancelling must be silent: no signal, no new colour on the antenna or the form, and no
    // settings file.
    QCOMPARE(spy.count(), accept ? 1 : 0);
    if (accept)
        QCOMPARE(CSettingsRecord().colors[2], QColor(Qt::red));
    else
        QVERIFY(!QFile::exists(CSettingsRecord::filePath()));
}

void TestAntennaUI::enabledCheckBoxSavesAtOnce()
{
    Station station;
    // Starts from a disabled antenna, so the first click has to switch it on and the second off.
    // Both directions are then checked in the file.
    station.antenna()->setEnabled(false);
    QVERIFY(station.show());
    QCheckBox *box = station.form()->enabledCheckBox;

    clickCheckBox(box);
    QVERIFY(station.antenna()->isEnabled());
    QCOMPARE(iniValue(QStringLiteral("Enabled3")).toBool(), true);

    clickCheckBox(box);
    QVERIFY(!station.antenna()->isEnabled());
    QCOMPARE(iniValue(QStringLiteral("Enabled3")).toBool(), false);
}

void TestAntennaUI::nameSavedOnReturn()
{
    Station station;
    QVERIFY(station.show());
    QLineEdit *edit = station.form()->nameEdit;
    edit->selectAll();
    // The slash matters to QSettings only in keys, where it separates groups. The name is stored
    // as a value and must come back whole.
    QTest::keyClicks(edit, QStringLiteral("Yagi/20m"));
    QCOMPARE(station.antenna()->name(), QStringLiteral("Dipole")); // typing alone changes nothing
    QVERIFY(!QFile::exists(CSettingsRecord::filePath()));

    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(station.antenna()->name(), QStringLiteral("Yagi/20m"));
    QCOMPARE(CSettingsRecord().names[2], QStringLiteral("Yagi/20m"));
}

void TestAntennaUI::spinBoxConfirms_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("confirms");

    // The last column is the number of confirm signals expected from a single key press. In mode 0
    // only Return and Enter confirm; stepping or typing does not.
    QTest::newRow("mode 0, Return") << 0 << int(Qt::Key_Return) << 1;
    QTest::newRow("mode 0, Enter") << 0 << int(Qt::Key_Enter) << 1;
    QTest::newRow("mode 0, step up") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("mode 0, digit") << 0 << int(Qt::Key_5) << 0;
    QTest::newRow("mode 1, step up") << 1 << int(Qt::Key_Up) << 1;
    // The spin box re-announces its value on Return, and in mode 1 every announcement confirms.
    QTest::newRow("mode 1, Return") << 1 << int(Qt::Key_Return) << 1;
    // Shows that mode 1 reacts to announced values and not to key presses as such: Escape confirms
    // nothing.
    QTest::newRow("mode 1, Escape") << 1 << int(Qt::Key_Escape) << 0;
}

void TestAntennaUI::spinBoxConfirms()
{
    QFETCH(int, mode);
    QFETCH(int, key);
    QFETCH(int, confirms);

    CSpinBox box;
    box.setRange(0, 359);
    box.setConfirmMode(mode);
    // The spy is attached after the range and mode are set, so only the key press can add to the
    // count.
    QSignalSpy spy(&box, &CSpinBox::onConfirm);
    QTest::keyClick(&box, Qt::Key(key));
    QCOMPARE(spy.count(), confirms);
}

void TestAntennaUI::rotorSelectorClicks_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<int>>("emitted");

    // The answer is the cell number minus one: x = 5 falls in cell 0 and gives -1, x = 25 in cell
    // 1 gives 0, and x = 59 in cell 2 gives 1.
    QTest::newRow("X cell") << QPoint(5, 10) << int(Qt::LeftButton) << QList<int>{-1};
    QTest::newRow("rotor 1") << QPoint(25, 10) << int(Qt::LeftButton) << QList<int>{0};
    QTest::newRow("rotor 2") << QPoint(59, 19) << int(Qt::LeftButton) << QList<int>{1};
    // Points just outside the three cells, which cover 60 by 20 pixels. The clicks at 61 across
    // and 21 down must be ignored, as must the right button inside a cell.
    QTest::newRow("right of the cells") << QPoint(61, 10) << int(Qt::LeftButton) << QList<int>();
    QTest::newRow("below the cells") << QPoint(25, 21) << int(Qt::LeftButton) << QList<int>();
    QTest::newRow("right button") << QPoint(25, 10) << int(Qt::RightButton) << QList<int>();
}

void TestAntennaUI::rotorSelectorClicks()
{
    QFETCH(QPoint, point);
    QFETCH(int, button);
    QFETCH(QList<int>, emitted);

    CRotorSelectorWidget selector;
    // Larger than the cells, so the outside points still fall on the widget and it is the selector
    // itself that has to reject them.
    selector.resize(100, 22);
    // Index 1 is the starting value that ignored clicks must leave alone. The "rotor 2" row clicks
    // this same cell and still expects a signal.
    selector.setCurrentIndex(1);
    QSignalSpy spy(&selector, &CRotorSelectorWidget::onCurrentIndexChanged);
    QTest::mouseClick(&selector, Qt::MouseButton(button), Qt::NoModifier, point);

    QList<int> seen;
    // Each entry in the spy is the argument list of one signal. Collecting them checks the number
    // of signals as well as their values.
    for (const QList<QVariant> &args : spy)
        seen.append(args.at(0).toInt());
    QCOMPARE(seen, emitted);
    QCOMPARE(selector.currentIndex(), emitted.isEmpty() ? 1 : emitted.last());
}

void TestAntennaUI::rotorSelectorWithoutRotors()
{
    CRotorSelectorWidget selector;
    QCOMPARE(selector.currentIndex(), -1);
    // Selects a rotor first, so that the return to -1 is caused by setting the count to 0 and is
    // not just the starting value.
    selector.setCurrentIndex(1);
    selector.setRotorCount(0);
    QCOMPARE(selector.currentIndex(), -1); // a count of 0 selects "X"

    // The cells that are not drawn still answer.
    selector.resize(100, 22);
    QSignalSpy spy(&selector, &CRotorSelectorWidget::onCurrentIndexChanged);
    // x = 50 lies in the third cell, which means index 1. Hit testing does not look at the rotor
    // count, so a caller with no rotors can still receive an index and has to cope with it.
    QTest::mouseClick(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);

    // Setting from code emits nothing.
    selector.setCurrentIndex(0);
    // The count is still 1 from the click. Code can therefore set the index while refreshing a
    // panel without setting off the handler that saves it.
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TestAntennaUI)
#include "tst_cvorlaneantennaui.moc"
