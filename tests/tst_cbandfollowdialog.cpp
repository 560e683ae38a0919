// The band-following dialog: what it shows, what it returns, the INI keys after OK and none after
// Cancel, the rig test against the real rigctld, and how the main window opens it.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QTableWidget>
#include <QtTest>

#include "bandfollow/cbandfollowsettings.h"
#include "config/csettingsrecord.h"
#include "bandfollow/cbandplan.h"
#include "bandfollow/cbandfollowdialog.h"
#include "mainwindow/cmainwindow.h"
#include "support/dummyrig.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"
#include "ui_cbandfollowdialog.h"
#include "dialogs/csettingsdialog.h"
#include "widgets/cvorlaneremotecontrolwidget.h"
#include "device/cvorlaneremotecontrol.h"

using namespace mainwindowtesting;

namespace {

// A port path chosen not to exist, so the windows opened here start without a station to talk to.
const char *const NoSuchPort = "/dev/vorlane-no-such-port";

// The settings file byte for byte. A file that can't be opened gives the same empty result as an
// empty one, so a caller comparing two reads must first check that there was something to read.
QByteArray iniBytes()
{
    QFile f(CSettingsRecord::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Row of a band in the dialog's table, taken from its place in the band plan. This holds because
// the table lists the bands in that order, which showsTheSettingsItIsGiven() checks against a
// written-out list. An unknown name gives -1.
int bandRow(const QString &band)
{
    const QVector<CBandPlan::Band> &bands = CBandPlan::bands();
    for (int i = 0; i < bands.size(); ++i) {
        if (bands.at(i).name == band)
            return i;
    }
    return -1;
}

// Two of the names are awkward on purpose: one has a line break, which the dialog shows as " / ",
// and one is empty, which it replaces by "Antenna 3".
QStringList sixNames()
{
    return {"Dipole", "Yagi\n20m", "", "Vertical", "Loop", "Beverage"};
}

// Settings in which neighbouring values differ, so that a mix-up shows. Radios count from 0 and
// antennas from 1, with 0 for none. The middle rig stays empty, and exactly four cells of the
// table are set; the tests rely on both.
CBandFollowSettings sampleSettings()
{
    CBandFollowSettings s;
    s.enabled = true;
    s.lockWhileTransmitting = false;
    s.rigs[0] = QStringLiteral("127.0.0.1:4532");
    s.rigs[2] = QStringLiteral("[::1]:4533");
    s.setAntennaFor(0, QStringLiteral("40m"), 2);
    s.setAntennaFor(0, QStringLiteral("20m"), 3);
    s.setAntennaFor(1, QStringLiteral("160m"), 6);
    s.setAntennaFor(2, QStringLiteral("70cm"), 1);
    return s;
}

} // namespace

// Most slots build a dialog on the stack and work it through its widgets. Those that need the main
// window or a rig keep them in the members, where cleanup() can reach them after a failed check
// has left the slot early.
class TestCBandFollowDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each slot and each data row, so that every one starts without a settings file
    // from the run before.
    void init();
    void cleanup();

    void showsTheSettingsItIsGiven();
    void returnsWhatTheOperatorChanged();
    void okWritesTheBandFollowGroup();
    void cancelLeavesTheIniUntouched_data();
    void cancelLeavesTheIniUntouched();
    void testReadsFrequencyAndBandFromRigctld_data();
    void testReadsFrequencyAndBandFromRigctld();
    void testOfARefusedPortShowsTheError();
    void testWithoutAnAddressAsksNobody();
    void fileMenuAndShortcutOpenTheDialogOnce_data();
    void fileMenuAndShortcutOpenTheDialogOnce();
    void windowKeysWorkWhileTheDialogHasTheFocus_data();
    void windowKeysWorkWhileTheDialogHasTheFocus();
    void noEntryForABoxWithoutRadios();
    void fitsSmallScreens_data();
    void fitsSmallScreens();

private:
    // Started by the rigctld slot alone and stopped in cleanup().
    DummyRig m_rig;
    // The window of the slots that open the dialog through the main window; null in the others.
    CMainWindow *m_window = nullptr;
};

void TestCBandFollowDialog::init()
{
    removeApplicationFiles();
}

// Runs after a failed check too, since a failing QCOMPARE or QVERIFY only returns from the slot.
// The window and the rig go first, while the files they may use are still there.
void TestCBandFollowDialog::cleanup()
{
    destroyWindow(m_window);
    m_rig.stop();
    removeApplicationFiles();
}

void TestCBandFollowDialog::showsTheSettingsItIsGiven()
{
    CBandFollowDialog dialog;
    dialog.setSettings(sampleSettings(), sixNames());
    Ui::CBandFollowDialog *ui = dialog.ui();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Band following…"));
    QVERIFY(ui->enabledCheckBox->isChecked());
    QVERIFY(!ui->lockCheckBox->isChecked());
    QCOMPARE(ui->rig1LineEdit->text(), QStringLiteral("127.0.0.1:4532"));
    QCOMPARE(ui->rig2LineEdit->text(), QString());
    QCOMPARE(ui->rig3LineEdit->text(), QStringLiteral("[::1]:4533"));

    // 14 bands in the plan's order, one column per radio.
    QTableWidget *table = ui->bandTable;
    // The numbers and names are written out here and not taken from the band plan, so a change to
    // the plan has to be made in this slot as well.
    QCOMPARE(table->rowCount(), 14);
    QCOMPARE(table->columnCount(), 3);
    const QStringList bands{"160m", "80m", "60m", "40m", "30m", "20m", "17m",
                            "15m",  "12m", "10m", "6m",  "4m",  "2m",  "70cm"};
    for (int row = 0; row < bands.size(); ++row)
        QCOMPARE(table->verticalHeaderItem(row)->text(), bands.at(row));

    // Every cell: none, then the six antennas by their names.
    QComboBox *cell = dialog.antennaChoice(bandRow("40m"), 0);
    // Item 0 is the dash for no antenna, which makes an item's index equal to the antenna's
    // number. The checks by currentIndex() depend on it.
    QStringList items;
    for (int i = 0; i < cell->count(); ++i)
        items << cell->itemText(i);
    QCOMPARE(items,
             QStringList({"—", "1: Dipole", "2: Yagi / 20m", "3: Antenna 3", "4: Vertical", "5: Loop", "6: Beverage"}));

    // Looks at all 14 * 3 = 42 cells. Exactly four may be set, which catches a value that also
    // landed in another band or radio; the lines after it check that the four are the right ones.
    int mapped = 0;
    for (int row = 0; row < 14; ++row) {
        for (int r = 0; r < 3; ++r) {
            QComboBox *choice = dialog.antennaChoice(row, r);
            QVERIFY(choice);
            QCOMPARE(choice->count(), 7);
            if (choice->currentIndex() != 0)
                ++mapped;
        }
    }
    QCOMPARE(mapped, 4);
    QCOMPARE(dialog.antennaChoice(bandRow("40m"), 0)->currentIndex(), 2);
    QCOMPARE(dialog.antennaChoice(bandRow("20m"), 0)->currentText(), QStringLiteral("3: Antenna 3"));
    QCOMPARE(dialog.antennaChoice(bandRow("160m"), 1)->currentIndex(), 6);
    QCOMPARE(dialog.antennaChoice(bandRow("70cm"), 2)->currentIndex(), 1);
    // The same band for the next radio, still unset: a mapping belongs to one radio.
    QCOMPARE(dialog.antennaChoice(bandRow("40m"), 1)->currentIndex(), 0);

    // Given again with other values, nothing of the first set stays.
    dialog.setSettings(CBandFollowSettings(), {});
    QVERIFY(!ui->enabledCheckBox->isChecked());
    QCOMPARE(ui->rig1LineEdit->text(), QString());
    QCOMPARE(dialog.antennaChoice(bandRow("40m"), 0)->currentIndex(), 0);
    QCOMPARE(dialog.antennaChoice(0, 0)->itemText(1), QStringLiteral("1: Antenna 1"));
    QCOMPARE(dialog.antennaChoice(0, 0)->count(), 7);
}

// Starts from known settings, changes some through the mouse and keyboard and reads the result
// from the open dialog. The last checks cover cells nobody touched, which must come back as they
// went in.
void TestCBandFollowDialog::returnsWhatTheOperatorChanged()
{
    CBandFollowDialog dialog;
    dialog.setSettings(sampleSettings(), sixNames());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Ui::CBandFollowDialog *ui = dialog.ui();

    // The click goes to the box at the left edge. By default it would land in the middle of the
    // widget, which may lie beyond the text if the layout has stretched the check box, and then
    // nothing would toggle.
    QTest::mouseClick(ui->enabledCheckBox, Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, ui->enabledCheckBox->height() / 2));
    QTest::mouseClick(ui->lockCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, ui->lockCheckBox->height() / 2));
    ui->rig2LineEdit->setFocus();
    // The blanks on both sides are typed on purpose: settings() must return the address without
    // them.
    QTest::keyClicks(ui->rig2LineEdit, QStringLiteral(" shack-pc:4534 "));
    ui->rig3LineEdit->selectAll();
    QTest::keyClick(ui->rig3LineEdit, Qt::Key_Delete);

    // Cells through the keyboard as the operator would: focus and step.
    QComboBox *twenty = dialog.antennaChoice(bandRow("20m"), 0);
    twenty->setFocus();
    QTest::keyClick(twenty, Qt::Key_Home); // "—"
    QComboBox *tenOnTwo = dialog.antennaChoice(bandRow("10m"), 1);
    tenOnTwo->setFocus();
    QTest::keyClick(tenOnTwo, Qt::Key_End); // antenna 6
    // Set directly, as a third way in: settings() has to read the cell's current item however it
    // was chosen.
    dialog.antennaChoice(bandRow("6m"), 2)->setCurrentIndex(4);

    const CBandFollowSettings s = dialog.settings();
    // Both boxes were clicked once, so each is the opposite of the sample: enabled went from true
    // to false, the lock from false to true.
    QVERIFY(!s.enabled);
    QVERIFY(s.lockWhileTransmitting);
    QCOMPARE(s.rigs[0], QStringLiteral("127.0.0.1:4532"));
    QCOMPARE(s.rigs[1], QStringLiteral("shack-pc:4534"));
    QCOMPARE(s.rigs[2], QString());
    QCOMPARE(s.antennaFor(0, QStringLiteral("40m")), 2);
    QCOMPARE(s.antennaFor(0, QStringLiteral("20m")), 0);
    QCOMPARE(s.antennaFor(1, QStringLiteral("10m")), 6);
    QCOMPARE(s.antennaFor(2, QStringLiteral("6m")), 4);
    QCOMPARE(s.antennaFor(1, QStringLiteral("160m")), 6);
    QCOMPARE(s.antennaFor(2, QStringLiteral("70cm")), 1);
    QCOMPARE(s.antennaFor(2, QStringLiteral("40m")), 0);
}

// Follows the settings from a saved record through the dialog's OK and back, reading the file
// twice: as raw keys, to pin their names and spelling, and as a record, to show that the program
// itself finds the values again.
void TestCBandFollowDialog::okWritesTheBandFollowGroup()
{
    {
        // Holds values from outside the dialog too, the port and an antenna name. They are there
        // to be lost if OK should write only its own part.
        CSettingsRecord r;
        r.comPortName = QStringLiteral("/dev/ttyUSB7");
        r.names[1] = QStringLiteral("Yagi");
        r.bandFollow.rigs[0] = QStringLiteral("127.0.0.1:4532");
        r.bandFollow.setAntennaFor(0, QStringLiteral("20m"), 3);
        r.save();
    }

    CBandFollowDialog dialog;
    dialog.loadSettings();
    Ui::CBandFollowDialog *ui = dialog.ui();
    QCOMPARE(ui->rig1LineEdit->text(), QStringLiteral("127.0.0.1:4532"));
    QCOMPARE(dialog.antennaChoice(bandRow("20m"), 0)->currentIndex(), 3);
    // Item 2 is antenna 2, whose name is stored at index 1 of the names.
    QCOMPARE(dialog.antennaChoice(0, 0)->itemText(2), QStringLiteral("2: Yagi"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ui->enabledCheckBox->setChecked(true);
    ui->lockCheckBox->setChecked(true);
    ui->rig3LineEdit->setText(QStringLiteral("[::1]:4535"));
    dialog.antennaChoice(bandRow("40m"), 0)->setCurrentIndex(2);
    // Takes back a mapping that is already in the file. A save that wrote only the cells in use
    // would leave the old 3 standing.
    dialog.antennaChoice(bandRow("20m"), 0)->setCurrentIndex(0);
    dialog.antennaChoice(bandRow("70cm"), 2)->setCurrentIndex(6);
    QTest::mouseClick(ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QByteArray bytes = iniBytes();
    QVERIFY2(bytes.contains("[BandFollow]"), bytes.constData());
    // Opened after OK on the same file, so it reads what was stored and not the dialog's own
    // state. The values are compared as text to pin how they are written.
    QSettings ini(CSettingsRecord::filePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("BandFollow"));
    QCOMPARE(ini.value("enabled").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("lockWhileTransmitting").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("rig1").toString(), QStringLiteral("127.0.0.1:4532"));
    QCOMPARE(ini.value("rig2").toString(), QString());
    QCOMPARE(ini.value("rig3").toString(), QStringLiteral("[::1]:4535"));
    QCOMPARE(ini.value("radio1_40m").toString(), QStringLiteral("2"));
    // The keys count radios from 1 while the code counts from 0: the cell of radio index 2 is
    // stored under radio3.
    QCOMPARE(ini.value("radio3_70cm").toString(), QStringLiteral("6"));
    // Cleared: none, whether written as 0 or left out.
    QCOMPARE(ini.value("radio1_20m", 0).toInt(), 0);
    ini.endGroup();
    // The rest of the file is the record's as before.
    const CSettingsRecord after;
    // The port and the name were not shown for editing in this dialog, so they must have come
    // through the save unchanged.
    QCOMPARE(after.comPortName, QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(after.names[1], QStringLiteral("Yagi"));
    QCOMPARE(after.bandFollow.antennaFor(0, QStringLiteral("40m")), 2);
    QCOMPARE(after.bandFollow.antennaFor(2, QStringLiteral("70cm")), 6);
}

void TestCBandFollowDialog::cancelLeavesTheIniUntouched_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
}

// Changes one widget of each kind, leaves the dialog either way and compares the file's bytes.
// That is stricter than comparing values, as even a rewrite with the same settings in another
// order would fail.
void TestCBandFollowDialog::cancelLeavesTheIniUntouched()
{
    QFETCH(bool, escape);
    {
        CSettingsRecord r;
        r.comPortName = QString::fromLatin1(NoSuchPort);
        r.bandFollow = sampleSettings();
        r.save();
    }
    const QByteArray before = iniBytes();
    // Without this check, two failed reads would compare equal at the end and the slot would pass
    // for nothing.
    QVERIFY(!before.isEmpty());

    CBandFollowDialog dialog;
    dialog.loadSettings();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.ui()->enabledCheckBox->setChecked(false);
    dialog.ui()->rig1LineEdit->setText(QStringLiteral("elsewhere:1"));
    dialog.antennaChoice(bandRow("40m"), 0)->setCurrentIndex(5);
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog.ui()->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(iniBytes(), before);
}

// The frequency is given in Hz and shown in MHz with six decimals, so 14074000 reads 14.074000 and
// no digit is lost.
void TestCBandFollowDialog::testReadsFrequencyAndBandFromRigctld_data()
{
    QTest::addColumn<qint64>("hz");
    QTest::addColumn<QString>("shown");
    QTest::newRow("20m") << qint64(14074000) << QStringLiteral("14.074000 MHz, 20m");
    // The upper edge still belongs to the band.
    QTest::newRow("70cm upper edge") << qint64(450000000) << QStringLiteral("450.000000 MHz, 70cm");
    // Between two bands the frequency is shown all the same, with a note in place of the band's
    // name.
    QTest::newRow("no band") << qint64(15000000) << QStringLiteral("15.000000 MHz, no band");
}

void TestCBandFollowDialog::testReadsFrequencyAndBandFromRigctld()
{
    QFETCH(qint64, hz);
    QFETCH(QString, shown);
    if (!DummyRig::available())
        QSKIP("rigctld/rigctl (libhamlib-utils) are not installed");
    QVERIFY2(m_rig.start(), "rigctld did not come up");
    const QString port = QString::number(m_rig.port());
    // Sets the rig's frequency through its own client before the dialog asks, so the expected
    // answer doesn't come from the code under test.
    QVERIFY(m_rig.set({QStringLiteral("F"), QString::number(hz)}));

    CBandFollowDialog dialog;
    dialog.setSettings(CBandFollowSettings(), sixNames());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Ui::CBandFollowDialog *ui = dialog.ui();
    ui->rig2LineEdit->setText(QStringLiteral("127.0.0.1:") + port);
    QTest::mouseClick(ui->rig2TestButton, Qt::LeftButton);
    // The click has returned before any answer: the window never waits for the rig.
    QCOMPARE(ui->rig2ResultLabel->text(), QStringLiteral("Asking 127.0.0.1:%1…").arg(port));
    // The answer arrives through the event loop, which this wait keeps running. A plain comparison
    // would still see the "Asking" text.
    QTRY_COMPARE_WITH_TIMEOUT(ui->rig2ResultLabel->text(), shown, 15000);
    // Only the second radio was asked, so the result must not turn up beside the other two.
    QCOMPARE(ui->rig1ResultLabel->text(), QString());
    QCOMPARE(ui->rig3ResultLabel->text(), QString());

    // A test reads once: the shown value stays after the rig moves on.
    QVERIFY(m_rig.set({QStringLiteral("F"), QStringLiteral("7074000")}));
    // Long enough for a repeated reading to show itself. The rig is already on 7074000 by now, so
    // an unchanged label means that nobody asked again.
    QTest::qWait(1000);
    QCOMPARE(ui->rig2ResultLabel->text(), shown);
    // Pressed again, it reads the rig anew.
    QTest::mouseClick(ui->rig2TestButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->rig2ResultLabel->text(), QStringLiteral("7.074000 MHz, 40m"), 15000);
}

void TestCBandFollowDialog::testOfARefusedPortShowsTheError()
{
    CBandFollowDialog dialog;
    dialog.setSettings(CBandFollowSettings(), sixNames());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Ui::CBandFollowDialog *ui = dialog.ui();
    // Nothing listens there: the OS gave the port out and got it back at once.
    const quint16 free = DummyRig::freePort();
    // 0 would mean that no port was found, and the refusal below would then prove nothing.
    QVERIFY(free != 0);
    const QString port = QString::number(free);
    ui->rig1LineEdit->setText(QStringLiteral("127.0.0.1:") + port);
    QTest::mouseClick(ui->rig1TestButton, Qt::LeftButton);
    // The refusal also comes through the event loop, so the label is polled for the fixed start of
    // the message.
    QTRY_VERIFY_WITH_TIMEOUT(ui->rig1ResultLabel->text().startsWith(QLatin1String("No answer: ")), 15000);
    // The reason's wording is the system's and may differ, so only its presence is checked: the
    // text must be longer than the prefix.
    QVERIFY2(ui->rig1ResultLabel->text().size() > QStringLiteral("No answer: ").size(),
             qPrintable(ui->rig1ResultLabel->text()));

    // Editing the address drops the result of the old one.
    QTest::keyClick(ui->rig1LineEdit, Qt::Key_Backspace);
    // Checked without waiting, so the label has to be cleared by the edit itself.
    QCOMPARE(ui->rig1ResultLabel->text(), QString());
}

// Blanks alone count as no address. The result is compared straight after the click, with no time
// for a network answer, so the dialog must settle this by itself.
void TestCBandFollowDialog::testWithoutAnAddressAsksNobody()
{
    CBandFollowDialog dialog;
    dialog.setSettings(CBandFollowSettings(), sixNames());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.ui()->rig3LineEdit->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog.ui()->rig3TestButton, Qt::LeftButton);
    QCOMPARE(dialog.ui()->rig3ResultLabel->text(), QStringLiteral("No rig set"));
}

void TestCBandFollowDialog::fileMenuAndShortcutOpenTheDialogOnce_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Ctrl+F7") << true;
    QTest::newRow("File menu") << false;
}

void TestCBandFollowDialog::fileMenuAndShortcutOpenTheDialogOnce()
{
    QFETCH(bool, byKey);
    {
        CSettingsRecord r;
        r.comPortName = QString::fromLatin1(NoSuchPort);
        r.bandFollow.rigs[1] = QStringLiteral("127.0.0.1:4600");
        r.save();
    }
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Shortcuts act in the active window only, so the key press has to wait until the window
    // system has made it so.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    // The entry is the File menu's last before Quit, and its key is used by nothing else in the window.
    QAction *action = m_window->findChild<QAction *>(QStringLiteral("actionBandFollow"));
    QVERIFY(action);
    const QList<QAction *> entries = m_window->findChild<QMenu *>(QStringLiteral("menuFile"))->actions();
    // Guards the look-ups counted from the end: with fewer than three entries, size() - 3 would be
    // negative.
    QVERIFY(entries.size() >= 3);
    QCOMPARE(entries.last(), m_window->quitAction());
    QVERIFY(entries.at(entries.size() - 2)->isSeparator());
    QCOMPARE(entries.at(entries.size() - 3), action);
    QCOMPARE(action->text(), QStringLiteral("Band following…"));
    QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+F7")));
    // Keys can belong to a QShortcut or to a QAction, so both are gathered. Qt treats a key held
    // twice in a window as ambiguous and runs neither action, so Ctrl+F7 has to occur exactly
    // once.
    QStringList keys;
    for (QShortcut *shortcut : m_window->findChildren<QShortcut *>())
        keys << shortcut->key().toString();
    for (QAction *other : m_window->findChildren<QAction *>()) {
        if (!other->shortcut().isEmpty())
            keys << other->shortcut().toString();
    }
    QCOMPARE(keys.count(QStringLiteral("Ctrl+F7")), 1);

    // One request for the dialog, in the way the row asks for, used three times below.
    const auto open = [&]() {
        if (byKey)
            QTest::keyClick(m_window, Qt::Key_F7, Qt::ControlModifier);
        else
            action->trigger();
    };
    open();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChildren<CBandFollowDialog *>().size(), 1, 10000);
    // A QPointer turns null when its object is deleted, which is how the closing further down is
    // recognised without touching a dead dialog.
    QPointer<CBandFollowDialog> dialog = m_window->findChild<CBandFollowDialog *>();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
    QCOMPARE(dialog->ui()->rig2LineEdit->text(), QStringLiteral("127.0.0.1:4600"));

    // A second request brings the same dialog forward, with what the operator typed so far.
    dialog->ui()->rig2LineEdit->setText(QStringLiteral("typed:1"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    open();
    // Gives a second dialog time to appear. A wait for a count of 1 would be met at once and show
    // nothing.
    QTest::qWait(200);
    QCOMPARE(m_window->findChildren<CBandFollowDialog *>().size(), 1);
    QCOMPARE(m_window->findChild<CBandFollowDialog *>(), dialog.data());
    QCOMPARE(dialog->ui()->rig2LineEdit->text(), QStringLiteral("typed:1"));

    // Closed, it is gone; the next request opens a fresh one from the file.
    dialog->reject();
    // Waits, as the deletion may come only with a later turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    open();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChildren<CBandFollowDialog *>().size(), 1, 10000);
    // The typed address was rejected with the old dialog, so the new one must show what the file
    // holds.
    QCOMPARE(m_window->findChild<CBandFollowDialog *>()->ui()->rig2LineEdit->text(), QStringLiteral("127.0.0.1:4600"));
}

// The key and its modifiers are stored as plain int, a type QtTest knows for its columns, and are
// cast back where they are used.
void TestCBandFollowDialog::windowKeysWorkWhileTheDialogHasTheFocus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expect");
    QTest::newRow("F4: antenna 4") << int(Qt::Key_F4) << int(Qt::NoModifier) << "antenna 4";
    QTest::newRow("F1: antenna 1") << int(Qt::Key_F1) << int(Qt::NoModifier) << "antenna 1";
    QTest::newRow("Ctrl+F5: settings") << int(Qt::Key_F5) << int(Qt::ControlModifier) << "settings";
}

// The dialog is not modal: the station is worked while it is open, with the window's keys too.
void TestCBandFollowDialog::windowKeysWorkWhileTheDialogHasTheFocus()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expect);
    {
        CSettingsRecord r;
        r.comPortName = QString::fromLatin1(NoSuchPort);
        r.save();
    }
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->findChild<QAction *>(QStringLiteral("actionBandFollow"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<CBandFollowDialog *>(), 10000);
    CBandFollowDialog *dialog = m_window->findChild<CBandFollowDialog *>();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->ui()->rig1LineEdit->setFocus();
    // The key must start from a field that really has the focus, as a text field is what could
    // swallow it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->ui()->rig1LineEdit));

    // Set up before the key is pressed, or the signal could pass unseen.
    QSignalSpy antenna(g_device->remoteControlWidget(), &CVorlaneRemoteControlWidget::onAtennaButtonChange);
    // Set inside the timer's function and checked after the key. A check that fails in there only
    // leaves that function, so the flag staying false is what makes the slot itself fail.
    bool settingsShown = false;
    if (expect == QLatin1String("settings")) {
        // The settings dialog is modal: it is looked at and closed from inside its own loop.
        QTimer::singleShot(0, this, [&settingsShown]() {
            QTRY_VERIFY_WITH_TIMEOUT(g_settingsDialog && g_settingsDialog->isVisible(), 10000);
            settingsShown = true;
            g_settingsDialog->reject();
        });
    }
    QTest::keyClick(dialog->ui()->rig1LineEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (expect.startsWith(QLatin1String("antenna"))) {
        QTRY_COMPARE_WITH_TIMEOUT(antenna.count(), 1, 10000);
        // The signal counts antennas from 0: "antenna 4" gives 4, less 1 is 3.
        QCOMPARE(antenna.first().at(0).toInt(), expect.section(QLatin1Char(' '), 1).toInt() - 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(settingsShown, 10000);
        // Ctrl+F5 must not pass for a plain F5 and switch an antenna.
        QCOMPARE(antenna.count(), 0);
    }
    // The key went to the window, not into the field.
    QVERIFY(dialog->ui()->rig1LineEdit->text().isEmpty());
}

void TestCBandFollowDialog::noEntryForABoxWithoutRadios()
{
    {
        CSettingsRecord r;
        r.comPortName = QString::fromLatin1(NoSuchPort);
        r.save();
    }
    // A window for a model without radios. It is not shown, because menus and actions can be
    // looked up without that.
    m_window = new GenericModelWindow;
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionBandFollow")));
    QMenu *file = m_window->findChild<QMenu *>(QStringLiteral("menuFile"));
    QVERIFY(file);
    // The search by object name would miss an entry that was added under another name, so the
    // texts are checked as well.
    for (QAction *entry : file->actions())
        QVERIFY(entry->text() != QStringLiteral("Band following…"));
}

void TestCBandFollowDialog::fitsSmallScreens_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("scrolls");
    // In the window's pixels: 1366 x 768 at QT_SCALE_FACTOR=1.5 leaves 910 x 512.
    QTest::newRow("1024 x 600") << QRect(0, 0, 1024, 600) << true;
    QTest::newRow("1366 x 768 at 1.5") << QRect(0, 0, 910, 512) << true;
    // The counter-example: with enough height the table must show all its rows and not scroll.
    QTest::newRow("1920 x 1080: the whole table") << QRect(0, 0, 1920, 1080) << false;
}

// Gives the dialog a screen area instead of using the real one, so the result doesn't depend on
// the machine. The size is set before show() and measured afterwards, when the layout has had its
// say.
void TestCBandFollowDialog::fitsSmallScreens()
{
    QFETCH(QRect, available);
    QFETCH(bool, scrolls);
    CBandFollowDialog dialog;
    dialog.setSettings(sampleSettings(), sixNames());
    dialog.fitToScreen(available);
    // height() leaves out the window manager's frame, so twice the style's title bar height is
    // kept free for it.
    const int frame = 2 * dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // As it opened, with room for the window manager's frame.
    QVERIFY2(dialog.height() + frame <= available.height(), qPrintable(QString::number(dialog.height())));
    QVERIFY2(dialog.width() <= available.width(), qPrintable(QString::number(dialog.width())));
    // OK and Cancel inside it, the table's last row reachable by scrolling (or shown).
    QDialogButtonBox *buttons = dialog.ui()->buttonBox;
    // The button box may sit inside other widgets, so its corner is first mapped to the dialog's
    // coordinates.
    QVERIFY(dialog.rect().contains(QRect(buttons->mapTo(&dialog, QPoint(0, 0)), buttons->size())));
    QTableWidget *table = dialog.ui()->bandTable;
    // A scroll bar whose maximum is 0 has nowhere to go, which means that every row fits.
    QCOMPARE(table->verticalScrollBar()->maximum() > 0, scrolls);
    table->scrollToBottom();
    // The rectangle is relative to the viewport, as is the one it is compared with. The whole row
    // must lie inside, not just its upper part.
    const QRect lastRow = table->visualRect(table->model()->index(table->rowCount() - 1, 0));
    QVERIFY(table->viewport()->rect().contains(lastRow));
}

// Supplies main() with a QApplication, which the dialogs and windows need before the first of them
// is built.
QTEST_MAIN(TestCBandFollowDialog)
#include "tst_cbandfollowdialog.moc"
