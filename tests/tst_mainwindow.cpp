// The main window without a box: construction, interface modes, sizes, the properties panel,
// the settings and label-editor dialogs and the map image. The serial port named in the INI file
// does not exist, so the controller stays closed and nothing is sent anywhere.

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <QWindow>
#include <QtTest>

#include "antenna/cspinbox.h"
#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "app/clog.h"
#include "app/messagehandler.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cantennalabeleditordialog.h"
#include "dialogs/csettingsdialog.h"
#include "ui_cmainwindow.h"
#include "ui_csettingsdialog.h"
#include "tools/boxsim/boxsimprocess.h"
#include "mainwindow/cmainwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "widgets/cantennabutton.h"
#include "widgets/cfittedlabel.h"
#include "widgets/cfittedpushbutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cmemorybutton.h"
#include "widgets/ctextfitter.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace mainwindowtesting;

namespace {

// Kept as a plain C string because one test joins it to a QByteArray while the others wrap it with
// QString::fromLatin1. Port, below, and a few tests repeat the same path as literals, so a change
// here has to be made there too.
const char *const NoSuchPort = "/dev/vorlane-no-such-port";
// The window title ends in the box it talks to.
const QString Port = QStringLiteral(" [/dev/vorlane-no-such-port]");

// Looks the child up by object name at any depth below the parent. A miss returns null, and most
// callers use the result at once, so the warning names the missing object before the crash. The
// antenna panels share names such as "turnToSpinBox", so those are searched for from the antenna's
// own panel, not from the window.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// The settings dialog keeps the antenna tabs after it closes (lent = they must be there), until the
// properties panel shows: then they are back in the window's frame, first in its layout, all there.
void verifyTabsComeBack(CMainWindow *window, bool lent)
{
    // The checks in this helper return from the helper alone. A failure is recorded, but the
    // calling test goes on with its next line, so callers put nothing after it that relies on its
    // success.
    auto *tabs = child<QTabWidget>(window, "tabWidget");
    QWidget *frame = child<QWidget>(window, "tabWidgetFrame");
    QVERIFY(g_settingsDialog);
    QWidget *dialogFrame = child<QWidget>(g_settingsDialog, "antennaUIFrame");
    // With lent false the settings dialog was not opened by the test, so either parent is accepted
    // here. What matters then is the state after the panel has been shown.
    if (lent)
        QCOMPARE(tabs->parentWidget(), dialogFrame);
    else
        QVERIFY(tabs->parentWidget() == frame || tabs->parentWidget() == dialogFrame);
    // Showing the panel is what fetches the tabs back. The checks after it cover the parent, the
    // position in the layout, the visibility and the count, since a tab widget can have the right
    // parent and still be hidden or stand at the wrong end of the layout.
    window->setPropertiesPanelVisible(true);
    QCOMPARE(tabs->parentWidget(), frame);
    QCOMPARE(child<QLayout>(window, "horizontalLayout_3")->indexOf(tabs), 0);
    QVERIFY(!tabs->isHidden());
    QCOMPARE(tabs->count(), g_device->antennas().size());
}

// Keeps the order of the input, so a comparison with a literal list also checks which key belongs
// to which button. toString() gives the portable text by default, which does not change with the
// platform or the language.
QStringList shortcutKeys(const QVector<QShortcut *> &shortcuts)
{
    QStringList keys;
    for (QShortcut *shortcut : shortcuts)
        keys << shortcut->key().toString();
    return keys;
}

// Types the path into the dialog's file name field, as the operator would, and accepts.
void chooseFile(QFileDialog *dialog, const QString &path)
{
    // Qt's own file dialog has a line edit of this name, and text put there can be any path. If
    // there is no such field the path goes through selectFile() instead.
    if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    else
        dialog->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so QFileDialog's own handling of the chosen file still runs.
    static_cast<QDialog *>(dialog)->accept();
}

// Counts the dialogs shown while it lives; a dialog shown while another is open is rejected at
// once, so a window that opens a second one fails the test instead of leaving it waiting.
class DialogShowCounter : public QObject
{
public:
    // A filter on the application object sees the events of every widget in the thread, so dialogs
    // are noticed whoever creates them. It is taken off again in the destructor, which ties the
    // counting to the scope of the local variable in the test.
    DialogShowCounter() { qApp->installEventFilter(this); }
    ~DialogShowCounter() override { qApp->removeEventFilter(this); }
    int shown() const { return m_shown; }

protected:
    // Watches without interfering: it returns false for every event, so each one goes on to its
    // receiver. isWindow() leaves out a dialog that is embedded in another widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && event->type() == QEvent::Show && dialog->isWindow()) {
            // Counted before the decision about rejecting, so a second dialog that is turned away
            // still raises the number and fails a check for one.
            ++m_shown;
            // The rejection is put off with a zero timer because the dialog is still inside its
            // show event. It then runs from the event loop, the dialog's own exec() loop included.
            // Showing the remembered dialog again is counted but not rejected, and once that one
            // is hidden the next dialog takes its place.
            if (m_open && m_open->isVisible() && m_open != dialog)
                QTimer::singleShot(0, dialog, &QDialog::reject);
            else
                m_open = dialog;
        }
        return false;
    }

private:
    int m_shown = 0;
    // A guarded pointer turns null when the dialog is deleted, so the next show event does not ask
    // a destroyed dialog whether it is visible.
    QPointer<QDialog> m_open;
};

// Makes the window the active one through the window system, as a click on it would.
bool activate(QWidget *window)
{
    // windowHandle() is null until the widget has a native window, so the window must have been
    // shown before. The request is asynchronous, which is why the result is waited for. False
    // means that the window was not active within five seconds.
    window->windowHandle()->requestActivate();
    return QTest::qWaitFor([window]() { return QApplication::activeWindow() == window; }, 5000);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts nearly pure red, so that the small colour shifts of JPEG compression and scaling do not
// matter: (254, 0, 0) counts, while (200, 0, 0) does not because the comparison is strict.
int countRedPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++n;
        }
    }
    return n;
}

// Each shown line is the text's next run of characters (a line break standing for a space or a
// line break); a line ending in an ellipsis was cut there, and the next shown line starts after a
// later space or line break.
bool shownWholeOrMarkedCut(const QString &shown, const QString &text)
{
    // Example: for the text "Long wire to the field" shown as "Long wire" and "to the…", the first
    // line matches at 0 and moves the position to 9, then to 10 past the space. The second matches
    // at 10 without its ellipsis and moves it to 16. The last line was cut, so the answer is true.
    const QChar ellipsis(0x2026);
    // One character replaces one character, so positions in the flattened text are positions in
    // the original too, and a line break compares equal to the space it may stand for.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    int at = 0;
    bool afterCut = false;
    for (QString line : shown.split(QLatin1Char('\n'))) {
        const bool cut = line.endsWith(ellipsis);
        if (cut)
            line.chop(1);
        if (afterCut) {
            int from = at;
            // After a cut the skipped part is unknown, so the next line is searched for behind the
            // first space that fits. For "Lon…" and "field" in the text above the search starts at
            // 3, stops at the space at 16 and goes on from 17. Reaching the end without a match
            // means the line is not in the rest of the text.
            while (from < flat.size() && !(flat.at(from) == QLatin1Char(' ') && flat.mid(from + 1).startsWith(line)))
                ++from;
            if (from >= flat.size())
                return false;
            at = from + 1;
        } else if (!flat.mid(at).startsWith(line)) {
            return false;
        }
        at += line.size();
        // A line without an ellipsis has to stop at a word boundary: "Long wi" followed by "re" is
        // refused although the characters are in order. The increment steps over the separating
        // space. After the last line it leads one past the end, which the final comparison allows
        // for.
        if (!cut) {
            if (at < flat.size() && flat.at(at) != QLatin1Char(' '))
                return false;
            ++at;
        }
        afterCut = cut;
    }
    // Text may be left over just when the last line was marked as cut. "ab" shown for "ab cd" ends
    // at position 3 of 5 and is refused, because nothing tells the reader that something is
    // missing.
    return afterCut || at >= flat.size();
}

} // namespace

// Qt Test calls init() and cleanup() around every test function, and around each row of those that
// have a _data function. The tests therefore do not depend on one another, and each builds its own
// settings file and window.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void switchBoxWindowIsBuiltInMiniMode();
    void startUpWorkWaitsForTheFirstFrame();
    void shortcutsAndToolTipsOfTheSwitchBox();
    void panelTextsFitTheirRectangles_data();
    void panelTextsFitTheirRectangles();
    void panelTextsNeverOverlap_data();
    void panelTextsNeverOverlap();
    void firstStartOpensWhereEveryTextReadsWhole();
    void longNamesTakeASecondLineBeforeTheyShrink();
    void dialogButtonsShowTheFocus();
    void helpListsEveryKeyOfTheWindow();
    void helpAboutNamesVersionsAndDirectories();
    void toolTipsOverThePanelKeepTheirColours_data();
    void toolTipsOverThePanelKeepTheirColours();
    void interfaceModeFromIni_data();
    void interfaceModeFromIni();
    void windowTitleFollowsTheModel();
    void acceptedSettingsKeepTheRelayBoxNumber();
    void resizeInMiniModeStoresOnlyMiniSize();
    void propertiesPanelWidensOnceAndRestores();
    void settingsAcceptedWithSuperminiStaysMini();
    void settingsCancelledLeavesTheTabsWhole_data();
    void settingsCancelledLeavesTheTabsWhole();
    void settingsDialogGivesTheAntennaPanelsTheirSize();
    void interfaceModeIndicatorsAreRound();
    void emptyLabelTitlesThePanelWithTheModel_data();
    void emptyLabelTitlesThePanelWithTheModel();
    void relayBoxSwitchWhileSettingsAreOpen();
    void labelEditorAppliesTwoLineName();
    void aSecondDialogRequestRaisesTheOpenOne_data();
    void aSecondDialogRequestRaisesTheOpenOne();
    void mapImageDialogOpensOnce();
    void awkwardTextsSurviveTheDialogsAndARestart_data();
    void awkwardTextsSurviveTheDialogsAndARestart();
    void plus180ArmsTheSplitOfTheSwitchBox();
    void editedMemoryIsSaved();
    void zoomButtonsStepTheImageScale();
    void mapImageQuestionAnsweredNo();
    void mapImageFromJpegIsShown();
    void mapImageChosenItselfIsKept();

private:
    // The function passed in changes a record that already holds the missing port, so a test
    // states just what it needs. Without one the file differs from the defaults in the port alone.
    void writeIni(const std::function<void(CSettingsRecord &)> &change = nullptr);

    // A member rather than a local because a failed check returns from the test at once. cleanup()
    // can then still destroy the window, whatever line the test stopped at.
    CMainWindow *m_window = nullptr;
};

void TestMainWindow::init()
{
    // Files left over from an interrupted run would otherwise be read as this test's settings. The
    // check after it makes sure that the device of an earlier window is gone, since g_device is a
    // global that each window fills.
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestMainWindow::cleanup()
{
    // The window goes before the files. While it lives it can still save its size from the event
    // loop and so put a settings file back after the removal. The settings dialog is a child of
    // the window and has to vanish with it.
    destroyWindow(m_window);
    QVERIFY(!g_settingsDialog);
    removeApplicationFiles();
}

void TestMainWindow::writeIni(const std::function<void(CSettingsRecord &)> &change)
{
    // The constructor reads the present settings file, so calling this a second time within a test
    // keeps what the first window saved. The port is set before the change function runs, which
    // lets a test put the simulator's port in its place.
    CSettingsRecord record;
    record.comPortName = QString::fromLatin1(NoSuchPort);
    if (change)
        change(record);
    record.save();
}

void TestMainWindow::switchBoxWindowIsBuiltInMiniMode()
{
    // Each value goes to a different index, so a window that mixed up two antennas or read the
    // wrong array could not pass by chance.
    writeIni([](CSettingsRecord &r) {
        r.relayBoxName = QStringLiteral("Shack");
        r.names[1] = QStringLiteral("Dipole");
        r.angles[2] = 123.9;
        r.memories[0] = QStringLiteral("45");
        r.colors[3] = QColor(10, 200, 30);
        r.enabled[4] = true;
    });
    m_window = new CMainWindow;

    QVERIFY(g_device);
    QVERIFY(!g_settingsDialog); // made after the first frame (startUpWorkWaitsForTheFirstFrame)
    QCOMPARE(m_window->objectName(), QStringLiteral("CMainWindow"));
    QVERIFY(!m_window->windowIcon().isNull());

    auto *tabs = child<QTabWidget>(m_window, "tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(tabs->tabText(i), QStringLiteral("A%1").arg(i + 1));

    // Mode 1 is the mini interface. The window is not shown in this test, so isVisible() would be
    // false for every child whatever the mode. isHidden() tells the state of the widget itself.
    QCOMPARE(m_window->interfaceMode(), 1);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - Shack") + Port);
    QVERIFY(child<QWidget>(m_window, "azimuthalWidget")->isHidden());
    QVERIFY(child<QWidget>(m_window, "memoryButtonsFrame")->isHidden());
    QVERIFY(child<QWidget>(m_window, "propertiesButton")->isHidden());
    QVERIFY(child<QWidget>(m_window, "propertiesFrame")->isHidden());
    // QWIDGETSIZE_MAX is Qt's value for no limit. The switch panel of this box may grow with the
    // window, unlike that of the models with interface modes, where interfaceModeFromIni() expects
    // 90.
    QCOMPARE(child<QWidget>(m_window, "remoteFrame")->maximumHeight(), QWIDGETSIZE_MAX);

    QCOMPARE(child<QPushButton>(m_window, "propertiesButton")->text(), QStringLiteral("+"));
    QCOMPARE(child<QPushButton>(m_window, "propertiesButton")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(child<QPushButton>(m_window, "hidePropertiesButton")->text(), QStringLiteral("-"));

    // Memory texts come from the file; "+180" is fixed and cannot be edited.
    const QVector<CMemoryButton *> memories = m_window->memoryButtons();
    QCOMPARE(memories.size(), 11);
    QCOMPARE(memories.at(0)->text(), QStringLiteral("45"));
    QCOMPARE(memories.at(1)->text(), QStringLiteral("M2"));
    QCOMPARE(memories.at(10), static_cast<CMemoryButton *>(child<CMemoryButton>(m_window, "plus180Button")));
    QCOMPARE(memories.at(10)->text(), QStringLiteral("+180"));
    QVERIFY(memories.at(10)->isLocked());
    QVERIFY(!memories.at(0)->isLocked());

    // The antenna panels show the stored values.
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    QCOMPARE(antennas.size(), 6);
    QCOMPARE(antennas.at(1)->name(), QStringLiteral("Dipole"));
    QCOMPARE(child<QLineEdit>(antennas.at(1)->panel(), "nameEdit")->text(), QStringLiteral("Dipole"));
    // The antenna keeps the stored fraction while the two spin boxes show whole degrees, cut off
    // and not rounded: 123.9 appears as 123, where rounding would give 124.
    QCOMPARE(antennas.at(2)->angle(), 123.9);
    QCOMPARE(child<QSpinBox>(antennas.at(2)->panel(), "angleSpinBox")->value(), 123);
    QCOMPARE(child<QSpinBox>(antennas.at(2)->panel(), "turnToSpinBox")->value(), 123);
    QCOMPARE(antennas.at(3)->color(), QColor(10, 200, 30));
    QVERIFY(antennas.at(4)->isEnabled());
    QVERIFY(child<QCheckBox>(antennas.at(4)->panel(), "enabledCheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>(antennas.at(0)->panel(), "enabledCheckBox")->isChecked());
    QCOMPARE(tabs->widget(2), static_cast<QWidget *>(antennas.at(2)->panel()));

    // Menu: both dialogs, labels first, sharing, pausing band following and its dialog, then Quit below a
    // separator; each entry shows its key.
    QVERIFY(child<QMenuBar>(m_window, "menuBar"));
    // The position of each entry is part of the check. In the first two the key after the tab is
    // mere text for the menu's key column, as the key itself belongs to a QShortcut of the window.
    // Band following and Quit carry their keys as shortcuts of the action.
    const QList<QAction *> entries = child<QMenu>(m_window, "menuFile")->actions();
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("Edit &Labels\tCtrl+F6"));
    QCOMPARE(entries.at(1)->text(), QStringLiteral("&Preferences\tCtrl+F5"));
    QCOMPARE(entries.at(2)->text(), QStringLiteral("Sharing…"));
    QCOMPARE(entries.at(3), m_window->pauseBandFollowAction());
    QCOMPARE(entries.at(3)->shortcut(), QKeySequence(QStringLiteral("Ctrl+F8")));
    QCOMPARE(entries.at(4)->text(), QStringLiteral("Band following…"));
    QVERIFY(entries.at(5)->isSeparator());
    QCOMPARE(entries.at(6), m_window->quitAction());
    QCOMPARE(entries.at(6)->text(), QStringLiteral("&Quit"));
    QCOMPARE(entries.at(6)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // Tab order: the memories in a row, then the antenna buttons.
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    // Checked from the last memories on. The jump from "+180" to the first antenna button is the
    // place where the two groups join, and a button inserted there would break the chain.
    QCOMPARE(memories.at(9)->nextInFocusChain(), static_cast<QWidget *>(memories.at(10)));
    QCOMPARE(memories.at(10)->nextInFocusChain(), static_cast<QWidget *>(panel->antennaButtons().at(0)));
    QCOMPARE(panel->antennaButtons().at(0)->nextInFocusChain(), static_cast<QWidget *>(panel->antennaButtons().at(1)));
}

void TestMainWindow::shortcutsAndToolTipsOfTheSwitchBox()
{
    writeIni();
    m_window = new CMainWindow;

    // The list is in button order: Shift+F1 to Shift+F10 for the ten memories, then F12 for
    // "+180". shortcutKeys() keeps the order, so two swapped keys fail as well.
    QStringList memoryKeys;
    for (int n = 1; n <= 10; ++n)
        memoryKeys << QStringLiteral("Shift+F%1").arg(n);
    memoryKeys << QStringLiteral("F12");
    QCOMPARE(shortcutKeys(m_window->memoryShortcuts()), memoryKeys);
    QCOMPARE(shortcutKeys(m_window->antennaShortcuts()), QStringList({"F1", "F2", "F3", "F4", "F5", "F6"}));
    QVERIFY(m_window->txShortcuts().isEmpty());
    QCOMPARE(shortcutKeys(m_window->radioShortcuts()), QStringList({"F7", "F8", "F9"}));
    // F9 belongs to the third radio: the rotor toggle is gone.
    QVERIFY(!m_window->rotorToggleShortcut());

    // Exactly one shortcut per key, so no key is ambiguous.
    QStringList all;
    // Qt runs neither action when two active shortcuts share a key, and reports the press as
    // ambiguous instead. The search therefore takes in every shortcut below the window, not just
    // those in the lists above.
    for (QShortcut *shortcut : m_window->findChildren<QShortcut *>()) {
        QCOMPARE(shortcut->context(), Qt::ApplicationShortcut); // also from the band following dialog
        all << shortcut->key().toString();
    }
    QCOMPARE(all.count("F9"), 1);
    QCOMPARE(all.count("Ctrl+F5"), 1);
    QCOMPARE(all.count("Ctrl+F6"), 1);
    // Eleven memories, six antennas, three radios and the two dialog keys make 22. Ctrl+F8 and
    // Ctrl+Q are missing from the sum because they belong to menu actions and not to QShortcut
    // objects. A new key of the window has to be added here.
    QCOMPARE(all.size(), 11 + 6 + 3 + 2);

    const QVector<CMemoryButton *> memories = m_window->memoryButtons();
    QCOMPARE(memories.at(0)->toolTip(), QStringLiteral("M1\tShift+F1"));
    QCOMPARE(memories.at(9)->toolTip(), QStringLiteral("M10\tShift+F10"));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QCOMPARE(panel->antennaButtons().at(0)->toolTip(), QStringLiteral("RX1\tF1"));
    QCOMPARE(panel->antennaButtons().at(5)->toolTip(), QStringLiteral("RX6\tF6"));
    QCOMPARE(panel->radioButtons().at(0)->toolTip(), QStringLiteral("Radio 1\tF7"));
    QCOMPARE(panel->radioButtons().at(2)->toolTip(), QStringLiteral("Radio 3\tF9"));
    QCOMPARE(panel->splitLed()->toolTip(), QStringLiteral("Arm split: the next antenna press sends the split command "
                                                          "for that antenna instead of switching to it, F12"));
    QCOMPARE(panel->powerLed()->toolTip(), QStringLiteral("Power: lit while the box answers the status queries, dark "
                                                          "while it does not (link down, box off)"));
    QCOMPARE(child<QPushButton>(m_window, "pushButton")->toolTip(), QStringLiteral("Add Map"));
    QCOMPARE(child<QPushButton>(m_window, "zoomInButton")->toolTip(), QStringLiteral("Zoom In"));
    QCOMPARE(child<QPushButton>(m_window, "zoomInButton_2")->toolTip(), QStringLiteral("Zoom out"));
}

// Names too long for one line of their button at the first start: broken at a space onto the
// button's second line, and never shrunk below the legible minimum.
void TestMainWindow::longNamesTakeASecondLineBeforeTheyShrink()
{
    // The panel has to be seen with a working link, because the link line covers its top while the
    // box does not answer. The simulated box supplies the port. It is declared before the window
    // is made and stays alive until the test function returns.
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(sim.start());
    {
        // Written key by key so that the file has no window size in it, which is what makes this a
        // first start. The inner block matters: the destructor of QSettings writes the file out
        // before the window reads it.
        QSettings ini(CSettingsRecord::filePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("comPortName"), sim.portName());
        ini.setValue(QStringLiteral("relayBoxId"), 0);
        ini.setValue(QStringLiteral("Names1"), QStringLiteral("Long wire to the north-east field"));
        ini.setValue(QStringLiteral("RadioNames1"), QStringLiteral("IC-7300 main"));
    }
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->linkLine()->isVisible(), 10000);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    CAntennaButton *wire = panel->antennaButtons().at(0);
    CAntennaButton *radio = panel->radioButtons().at(0);
    // The fitting of a text is done later from the event loop, so the first results are waited
    // for. One line break means two lines.
    QTRY_COMPARE(wire->shownText().count(QLatin1Char('\n')), 1);
    QTRY_COMPARE(radio->shownText(), QStringLiteral("IC-7300\nmain"));
    // The radio's name reads whole on two lines at its own size; the long one at a legible size.
    QCOMPARE(radio->fittedPixelSize(), -1);
    QVERIFY2(CTextFitter::pixelSizeOf(wire->shownFont()) >= 9,
             qPrintable(QString::number(CTextFitter::pixelSizeOf(wire->shownFont()))));
    QVERIFY2(shownWholeOrMarkedCut(wire->shownText(), wire->text()), qPrintable(wire->shownText()));
    QVERIFY(wire->shownText().startsWith(QStringLiteral("Long wire")));
    // Measured with the font in use after the fit, line by line, against the rectangle left for
    // the text inside the button's frame.
    const QFontMetrics metrics(wire->shownFont());
    for (const QString &line : wire->shownText().split(QLatin1Char('\n')))
        QVERIFY2(metrics.horizontalAdvance(line) <= wire->textRect().width(), qPrintable(line));
    // The fit changes what is drawn, not what is stored. text() still returns the name as it was
    // given, without the added line break.
    QCOMPARE(wire->text(), QStringLiteral("Long wire to the north-east field"));
}

// Under the window's dark style a dialog button with the focus looks different from one without:
// the operator sees where Return and Space go.
void TestMainWindow::dialogButtonsShowTheFocus()
{
    writeIni([](CSettingsRecord &r) { r.comPortName = QStringLiteral("/dev/vorlane-no-such-port"); });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The dialog is shown directly and not through the menu, so that the test goes on with the
    // dialog open and can drive the focus itself. It is hidden again at the end because no exec()
    // is there to close it.
    CSettingsDIalog *dialog = m_window->settingsDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // A widget reports the focus just while its window is the active one, so without this wait
    // hasFocus() below could stay false and both pictures of the button would look the same.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QDialogButtonBox *box = dialog->ui()->buttonBox;
    QPushButton *ok = box->button(QDialogButtonBox::Ok);
    QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
    // The focus is first parked on Cancel, so the first picture shows OK without it. Moving it to
    // OK changes nothing else, and the two pictures of the same button differ by the focus mark
    // alone.
    cancel->setFocus();
    QTRY_VERIFY(cancel->hasFocus());
    const QImage without = ok->grab().toImage();
    ok->setFocus();
    QTRY_VERIFY(ok->hasFocus());
    const QImage with = ok->grab().toImage();
    QCOMPARE(with.size(), without.size());
    // Plainly, not a shade: pixels whose colour changed by more than a third of the scale.
    int changed = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = with.pixelColor(x, y);
            const QColor b = without.pixelColor(x, y);
            // The three channel differences add up to 765 at the utmost, and 255 is a third of
            // that. A change from black to (100, 100, 100) gives 300 and counts, one to (80, 80,
            // 80) gives 240 and does not.
            if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 255)
                ++changed;
        }
    }
    // The width of the button serves as the measure: at least as many pixels must change as a line
    // drawn once along the whole button would cover.
    QVERIFY2(changed >= with.width(), qPrintable(QStringLiteral("%1 pixels plainly changed").arg(changed)));
    dialog->hide();
}

// Help > Keyboard shortcuts lists every key the window has (and only those), the split's meaning
// among them, in a window that is not modal; the README and the manual page list the same keys.
void TestMainWindow::helpListsEveryKeyOfTheWindow()
{
    writeIni([](CSettingsRecord &r) { r.comPortName = QStringLiteral("/dev/vorlane-no-such-port"); });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QMenu *help = m_window->findChild<QMenu *>(QStringLiteral("menuHelp"));
    QVERIFY(help);
    // The Help menu has to be the last one in the bar. A menu added behind it fails here.
    QCOMPARE(m_window->form()->menuBar->actions().last(), help->menuAction());
    QStringList entries;
    for (QAction *entry : help->actions())
        entries << entry->text();
    QCOMPARE(entries, QStringList({"Keyboard shortcuts", "About"}));

    help->actions().at(0)->trigger();
    QDialog *list = m_window->findChild<QDialog *>(QStringLiteral("keyboardShortcutsWindow"));
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    QVERIFY(!list->isModal());
    auto *text = list->findChild<QLabel *>(QStringLiteral("text"));
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The label holds HTML. Loading it into a text document gives the table and its cells as
    // objects, so the test does not have to pick the markup apart and does not depend on how it is
    // written.
    QTextDocument shown;
    shown.setHtml(text->text());
    const QString plain = shown.toPlainText();

    // The keys as the window has them, each once in the list.
    QStringList keys;
    // The keys are gathered from the live window instead of a fixed list, so a new shortcut
    // without a line in the help fails. Keys held by a QShortcut and keys held by an action are
    // two separate sets and both are needed.
    for (QShortcut *shortcut : m_window->findChildren<QShortcut *>()) {
        // The memory keys of the map's modes do nothing with the switch box.
        if (shortcut->isEnabled() && !shortcut->key().toString().startsWith(QLatin1String("Shift+")))
            keys << shortcut->key().toString();
    }
    for (QAction *action : m_window->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty())
            keys << action->shortcut().toString();
    }
    QVERIFY(keys.contains(QStringLiteral("F12")) && keys.contains(QStringLiteral("Ctrl+Q")));
    // The list is a table: a key and what it does in each row.
    QTextTable *table = nullptr;
    // Takes the first child frame that is a table. The cast gives null for other frames, so
    // without a table the pointer ends as null and the check after the loop fails before any cell
    // is read.
    for (QTextFrame *frame : shown.rootFrame()->childFrames()) {
        if ((table = qobject_cast<QTextTable *>(frame)))
            break;
    }
    QVERIFY(table);
    QStringList listed;
    for (int row = 0; row < table->rows(); ++row) {
        const QTextTableCell cell = table->cellAt(row, 0);
        // The cursor is set at the start of the cell and dragged to its end, which selects the
        // whole cell. The first column is the key.
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        listed << cursor.selectedText();
    }
    // Sorting both sides leaves the order of the rows free, yet a missing key, an extra one or one
    // listed twice still makes the lists differ.
    keys.sort();
    listed.sort();
    QCOMPARE(listed, keys);
    QVERIFY2(plain.contains(QStringLiteral("sends the split command for that antenna instead of switching to it")),
             qPrintable(plain));
    QVERIFY(!plain.contains(QStringLiteral("Shift+F")));

    // The window's keys still work while the list has the focus.
    list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(list));
    // The key goes to the label inside the list window, not to the main window. It works because
    // the shortcuts have the application as their context. The signal carries an index counted
    // from 0, so F2 reports antenna 1.
    QSignalSpy antenna(g_device->remoteControlWidget(), &CVorlaneRemoteControlWidget::onAtennaButtonChange);
    QTest::keyClick(text, Qt::Key_F2);
    QTRY_COMPARE(antenna.count(), 1);
    QCOMPARE(antenna.first().at(0).toInt(), 1);

    // The same keys for people: the README's user part and the manual page.
    const auto read = [](const QString &path) {
        // Reads from the source tree, whose path the build passes in as a macro. A file that
        // cannot be read gives an empty string, which the check on both texts turns into a
        // failure.
        QFile f(QStringLiteral(VORLANE_SOURCE_DIR) + QLatin1Char('/') + path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The first section() drops everything up to the heading, the second cuts at the next heading
    // of the same level. A key mentioned elsewhere in the document therefore does not count. If
    // the heading is renamed the result is empty and the test fails.
    const QString readme = read(QStringLiteral("README.md")).section(QStringLiteral("## Keys and the Help menu"), 1)
                               .section(QStringLiteral("\n## "), 0, 0);
    const QString manual = read(QStringLiteral("resources/man/VorlaneRemoteControl.1"))
                               .section(QStringLiteral(".SH KEYS"), 1)
                               .section(QStringLiteral(".SH "), 0, 0);
    QVERIFY(!readme.isEmpty() && !manual.isEmpty());
    for (const QString &key : qAsConst(keys)) {
        // The characters around the key keep short names from matching longer ones: "| F1 |" is
        // not found in "| F12 |", and ".B F1" must be followed by the line break.
        QVERIFY2(readme.contains(QStringLiteral("| ") + key + QStringLiteral(" |")), qPrintable(key));
        QVERIFY2(manual.contains(QStringLiteral(".B ") + key + QLatin1Char('\n')), qPrintable(key));
    }
    list->close();
}

void TestMainWindow::helpAboutNamesVersionsAndDirectories()
{
    writeIni([](CSettingsRecord &r) { r.comPortName = QStringLiteral("/dev/vorlane-no-such-port"); });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QAction *about = m_window->findChild<QAction *>(QStringLiteral("actionAbout"));
    QVERIFY(about);
    about->trigger();
    QDialog *window = m_window->findChild<QDialog *>(QStringLiteral("aboutWindow"));
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    auto *text = window->findChild<QLabel *>(QStringLiteral("text"));
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Compared as plain text, so that markup between the words of a line does not get in the way
    // of the search.
    QTextDocument shown;
    shown.setHtml(text->text());
    const QString plain = shown.toPlainText();
    QVERIFY2(plain.contains(QStringLiteral("Vorlane Remote Control ") + QCoreApplication::applicationVersion()),
             qPrintable(plain));
    QVERIFY2(plain.contains(QString::fromLatin1(qVersion())), qPrintable(plain));
    // absolutePath() of a QFileInfo is the directory that holds the file, not the file itself. The
    // window must name the directories of the settings and of the log.
    QVERIFY2(plain.contains(QFileInfo(CSettingsRecord::filePath()).absolutePath()), qPrintable(plain));
    QVERIFY2(plain.contains(QFileInfo(processLog().filePath(processLog().fileNumber())).absolutePath()),
             qPrintable(plain));
    window->close();
}

void TestMainWindow::panelTextsFitTheirRectangles_data()
{
    // The flag works one way: true demands that each text is shown whole, while false merely
    // allows cuts. The slash in "Yagi/20m" is how a stored name marks the line break of a button
    // with two lines.
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QString>("antennaName");
    QTest::addColumn<bool>("whole"); // every text shown in full
    QTest::newRow("default mini size") << QSize(371, 160) << "Antena1" << false;
    QTest::newRow("760 x 170") << QSize(760, 170) << "Antena1" << true;
    QTest::newRow("760 x 170, a name on two lines") << QSize(760, 170) << "Yagi/20m" << true;
    QTest::newRow("large") << QSize(1600, 400) << "Antena1" << true;
    QTest::newRow("large, a long name") << QSize(1600, 400) << "Long wire for the low bands" << false;
}

// The settings dialog and the save of the size applied at show() are not needed for the first frame:
// they follow it, and the save still writes the whole file.
void TestMainWindow::startUpWorkWaitsForTheFirstFrame()
{
    {
        // Written by hand with one key, so that miniSizeStored starts out false. The record read
        // after the wait below can then show that the window has saved, and that it has written
        // more than it found.
        QFile ini(CSettingsRecord::filePath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[General]\ncomPortName=") + NoSuchPort + "\n");
    }
    m_window = new CMainWindow;
    QVERIFY(!g_settingsDialog);
    m_window->show();
    // show() returns before anything is painted, so at this point none of the deferred work may
    // have happened. The fresh CSettingsRecord reads the file again and finds it still without a
    // size.
    QVERIFY(!m_window->startUpFinished());
    QVERIFY(!g_settingsDialog);
    QVERIFY(!CSettingsRecord().miniSizeStored);

    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The exposure may come before the deferred work is done, so its end is waited for separately.
    // From then on the global pointer, the window's accessor and the parent must agree on one
    // dialog.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->startUpFinished(), 5000);
    QVERIFY(g_settingsDialog);
    QCOMPARE(g_settingsDialog->parent(), m_window);
    QCOMPARE(m_window->settingsDialog(), g_settingsDialog);
    // Later turns build the dialog's native window ahead of its first opening, without showing it.
    QTRY_VERIFY(g_settingsDialog->windowHandle() && g_settingsDialog->windowHandle()->handle());
    QVERIFY(g_settingsDialog->isHidden());
    const CSettingsRecord saved;
    QVERIFY(saved.miniSizeStored);
    QCOMPARE(saved.miniSize, m_window->size());
    QCOMPARE(saved.comPortName, QString::fromLatin1(NoSuchPort));
    // The number of keys in a complete file. Starting from a file with one key it proves that
    // everything was written. A setting that is added or dropped changes this number.
    QCOMPARE(QSettings(CSettingsRecord::filePath(), QSettings::IniFormat).allKeys().size(), 78);
}

// Measured with the fonts the window really uses: every caption and button text of the panel
// lies inside the rectangle it is drawn in, in a legible size, whole or visibly elided.
void TestMainWindow::panelTextsFitTheirRectangles()
{
    QFETCH(QSize, windowSize);
    QFETCH(QString, antennaName);
    QFETCH(bool, whole);
    // With the box there: while the link is down its line covers the top of the panel.
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(sim.start());
    // The name, the size and the port come from the test's row and the simulator. relayBoxId is
    // set here as in the other tests that work with the simulated box.
    writeIni([&](CSettingsRecord &r) {
        r.relayBoxId = 0;
        r.names[0] = antennaName;
        r.miniSize = windowSize;
        r.comPortName = sim.portName();
    });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->linkLine()->isVisible(), 10000);
    // A stored size is bounded by the screen (800 x 600 offscreen); the operator may still drag the
    // window larger than that.
    m_window->resize(windowSize);
    QTRY_COMPARE(m_window->size(), windowSize);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();

    // One record for each visible text, so that labels and buttons, which share no common class
    // for this, can be checked by the same loop.
    struct Shown
    {
        QWidget *widget;
        QString text;
        QString shown;
        QFont font;
        QRect space;
        // The smallest size a fit may take: the legible minimum, or the text's own size below it.
        int smallest;
    };
    // Collects anew on each call, because the fitted font and the shown text change while the
    // window restyles itself. Widgets of other kinds, such as the logo, are passed over.
    auto collect = [panel] {
        QList<Shown> all;
        for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            const int smallest = qMin(CTextFitter::pixelSizeOf(w->font()), int(CTextFitter::MinimumPixelSize));
            if (auto *label = qobject_cast<CFittedLabel *>(w))
                all.append({w, label->text(), label->shownText(), label->shownFont(), label->textRect(), smallest});
            else if (auto *button = qobject_cast<CFittedPushButton *>(w))
                all.append(
                    {w, button->text(), button->shownText(), button->shownFont(), button->textRect(), smallest});
        }
        return all;
    };
    // Restyling after a text change is left to the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const Shown &s : collect()) {
                if (!CTextFitter::readsWhole(s.shown, s.text) && CTextFitter::pixelSizeOf(s.font) > s.smallest)
                    return false;
            }
            return true;
        }(),
        10000);

    const QList<Shown> all = collect();
    // 6 + 3 + 6 + 3 + 3 + 3 = 24 texts. The exact count keeps the loop below from passing with too
    // few widgets, for example when one of them is hidden.
    QCOMPARE(all.size(), 6 + 3 + 6 + 3 + 3 + 3); // buttons, captions, LEDs, model labels and title
    for (const Shown &s : all) {
        const QString what = s.widget->metaObject()->className() + QStringLiteral(" ") + s.text;
        // QFontInfo gives the font that was really found and not the one asked for. With a
        // substitute the widths would differ, and the measurements below would say nothing about
        // the intended look.
        QVERIFY2(QFontInfo(s.font).family().contains(QLatin1String("DejaVu")), qPrintable(what));
        QVERIFY2(CTextFitter::pixelSizeOf(s.font) >= s.smallest, qPrintable(what));
        const QFontMetrics metrics(s.font);
        const QStringList lines = s.shown.split(QLatin1Char('\n'));
        // Lines times line height: two lines of 12 pixels need a space at least 24 high. The width
        // is then checked for each line on its own.
        QVERIFY2(lines.size() * metrics.height() <= s.space.height(), qPrintable(what));
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= s.space.width(), qPrintable(what));
        // Whole (a space may have become a line break), or cut after whole glyphs with an ellipsis
        // to say so.
        QVERIFY2(shownWholeOrMarkedCut(s.shown, s.text), qPrintable(what + QStringLiteral(" as ") + s.shown));
        if (whole)
            QVERIFY2(CTextFitter::readsWhole(s.shown, s.text), qPrintable(what + QStringLiteral(" as ") + s.shown));
    }
    // The captions above the buttons are short enough to stay whole at any of these sizes.
    for (QLabel *caption : static_cast<CDeviceSW408KControl *>(g_device)->antennaLabels())
        QCOMPARE(static_cast<CFittedLabel *>(caption)->shownText(), caption->text());
    // The operator's names are kept whole behind what is shown.
    QCOMPARE(panel->antennaButtons().at(0)->text(), QString(antennaName).replace(QLatin1Char('/'), QLatin1Char('\n')));
}

void TestMainWindow::panelTextsNeverOverlap_data()
{
    // A default QSize is invalid and counts as empty, which the test takes as a request for the
    // window's own minimum. The smallest case thus follows the window when its minimum changes.
    QTest::addColumn<QSize>("windowSize"); // empty: the window's minimum size
    QTest::addColumn<QString>("label");
    QTest::newRow("minimum size") << QSize() << QString();
    QTest::newRow("minimum size, a long label") << QSize() << "The tower behind the barn";
    QTest::newRow("default mini size") << QSize(371, 160) << QString();
    QTest::newRow("760 x 170") << QSize(760, 170) << QString();
    QTest::newRow("large") << QSize(1600, 400) << "The tower behind the barn";
}

// Where each text of the panel is drawn (the logo's picture included), in panel coordinates:
// no two of them overlap at any size the window allows.
void TestMainWindow::panelTextsNeverOverlap()
{
    QFETCH(QSize, windowSize);
    QFETCH(QString, label);
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(sim.start());
    writeIni([&](CSettingsRecord &r) {
        r.relayBoxId = 0;
        r.label = label;
        r.comPortName = sim.portName();
    });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->linkLine()->isVisible(), 10000);
    // The minimum is read after the window has been shown and the link is up, so it is the value
    // that holds for the layout being tested.
    const QSize size = windowSize.isEmpty() ? m_window->minimumSize() : windowSize;
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    // Restyling after a resize is left to the event loop.
    QTest::qWait(100);
    QCoreApplication::processEvents();

    // The rectangle is the area the text takes up, not the area of its widget. Neighbouring
    // widgets may overlap as long as their texts do not.
    struct Ink
    {
        QString what;
        QRect rect;
    };
    QList<Ink> inks;
    const auto textBox = [](const QFontMetrics &metrics, const QString &text, Qt::Alignment alignment,
                            const QRect &space) {
        int width = 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            width = qMax(width, metrics.horizontalAdvance(line));
        return QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(width, lines.size() * metrics.height()), space);
    };
    // Direct children are enough and are needed here: their geometry is in panel coordinates, so
    // shifting each box by the widget's corner makes all of them comparable.
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        const QPoint at = w->geometry().topLeft();
        const QString what = w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
        // The order of the casts matters. A CFittedLabel is a QLabel as well, so it has to be
        // recognised first, or its full text in its unfitted font would be measured.
        if (auto *fitted = qobject_cast<CFittedLabel *>(w)) {
            if (!fitted->shownText().isEmpty())
                inks.append({what + fitted->text(), textBox(QFontMetrics(fitted->shownFont()), fitted->shownText(),
                                                            fitted->alignment(), fitted->textRect())
                                                        .translated(at)});
        } else if (auto *button = qobject_cast<CFittedPushButton *>(w)) {
            if (!button->shownText().isEmpty())
                inks.append({what + button->text(), textBox(QFontMetrics(button->shownFont()), button->shownText(),
                                                            Qt::AlignCenter, button->textRect())
                                                        .translated(at)});
        } else if (auto *plain = qobject_cast<QLabel *>(w)) {
            // A plain label counts with its picture if it has one, and otherwise with its text. A
            // label with neither adds nothing.
            const QPixmap pixmap = plain->pixmap(Qt::ReturnByValue);
            if (!pixmap.isNull())
                inks.append({what + QStringLiteral("logo"), QStyle::alignedRect(Qt::LeftToRight, plain->alignment(),
                                                                                pixmap.size(), plain->contentsRect())
                                                                .translated(at)});
            else if (!plain->text().isEmpty())
                inks.append({what + plain->text(),
                             textBox(plain->fontMetrics(), plain->text(), plain->alignment(), plain->contentsRect())
                                 .translated(at)});
        }
    }
    // A lower bound, because the logo and the other plain labels come on top of the 24 fitted
    // texts. It also keeps the loops below from passing on an empty list.
    QVERIFY(inks.size() >= 6 + 3 + 6 + 3 + 3 + 3);
    for (int i = 0; i < inks.size(); ++i) {
        QVERIFY2(panel->rect().contains(inks.at(i).rect), qPrintable(inks.at(i).what));
        // Starting at i + 1 compares each pair once and no text with itself. For 24 texts these
        // are 276 pairs. Boxes that merely touch do not intersect.
        for (int j = i + 1; j < inks.size(); ++j) {
            QVERIFY2(!inks.at(i).rect.intersects(inks.at(j).rect),
                     qPrintable(inks.at(i).what + QStringLiteral(" over ") + inks.at(j).what));
        }
    }
}

// Without a stored size the window opens wide enough for every text at its own size; a stored
// size, the old first-start size included, always stands.
void TestMainWindow::firstStartOpensWhereEveryTextReadsWhole()
{
    // With the box there: while the link is down its line covers the top of the panel.
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY(sim.start());
    {
        // No size is written, which is the condition for the wide first start. writeIni() is used
        // further down for the opposite case, where a size is stored.
        QSettings ini(CSettingsRecord::filePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("comPortName"), sim.portName());
        ini.setValue(QStringLiteral("relayBoxId"), 0);
    }
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->linkLine()->isVisible(), 10000);
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    // 371 is the width of the stored size used at the end of this test. A first start has to be
    // wider than that.
    QVERIFY(m_window->width() > 371);
    QTest::qWait(100);
    int texts = 0;
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        if (auto *fitted = qobject_cast<CFittedLabel *>(w)) {
            QCOMPARE(fitted->shownText(), fitted->text());
            // The font in use must have the size of the widget's own font, so the text is whole
            // because there is room and not because it was shrunk.
            QCOMPARE(CTextFitter::pixelSizeOf(fitted->shownFont()), CTextFitter::pixelSizeOf(fitted->font()));
            ++texts;
        } else if (auto *button = qobject_cast<CFittedPushButton *>(w)) {
            QTRY_COMPARE(button->fittedPixelSize(), -1);
            QCOMPARE(button->shownText(), button->text());
            ++texts;
        }
    }
    // Counts the texts that were checked. Without it a panel with hidden widgets would pass,
    // because the loop skips those.
    QCOMPARE(texts, 6 + 3 + 6 + 3 + 3 + 3); // buttons, captions, LEDs and model labels
    const int firstWidth = m_window->width();
    // Remembered before the window grows. The later comparison is strict in both directions, and
    // the three LEDs must still be alike in size.
    const QSize led = panel->powerLed()->size();
    // The LEDs grow with the panel, as the buttons do.
    m_window->resize(1600, 400);
    QTRY_COMPARE(m_window->size(), QSize(1600, 400));
    QTRY_VERIFY(panel->powerLed()->width() > led.width() && panel->powerLed()->height() > led.height());
    QVERIFY(panel->splitLed()->size() == panel->powerLed()->size() &&
            panel->sendLed()->size() == panel->powerLed()->size());

    // The first window has to be gone before the file is changed, since it may still save its own
    // size, and before the second one is made, since both would use the global device.
    destroyWindow(m_window);
    writeIni([](CSettingsRecord &r) { r.miniSize = QSize(371, 160); });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->size(), QSize(371, 160));
    QVERIFY(firstWidth > 371);
}

// A tool tip takes the style sheets of the widget it explains and of that widget's parents, so a
// rule without a selector on one of the panel's frames would paint it too.
void TestMainWindow::toolTipsOverThePanelKeepTheirColours_data()
{
    QTest::addColumn<bool>("overTheButton");
    QTest::newRow("antenna button") << true;
    QTest::newRow("the panel between the buttons") << false;
}

void TestMainWindow::toolTipsOverThePanelKeepTheirColours()
{
    QFETCH(bool, overTheButton);
    writeIni();
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The name covers both cases: it starts as the panel and becomes the first antenna button when
    // the row asks for it. The panel is given a text of its own, as without one there would be no
    // tool tip to look at.
    QWidget *button = g_device->remoteControlWidget();
    if (overTheButton)
        button = g_device->remoteControlWidget()->antennaButtons().at(0);
    else
        button->setToolTip(QStringLiteral("Switch panel"));
    QVERIFY(!button->toolTip().isEmpty());

    const QPoint at = button->rect().center();
    // The event that Qt sends after the mouse has rested is built and sent directly, so the test
    // neither moves the pointer nor waits for the delay. It needs the position both in the widget
    // and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    QWidget *tip = nullptr;
    // Qt shows a tool tip as a top-level widget with this object name. The search is repeated
    // until it is visible, and the assignment inside the condition keeps the pointer for use
    // afterwards.
    QTRY_VERIFY_WITH_TIMEOUT((tip =
                                  [] {
                                      for (QWidget *w : QApplication::topLevelWidgets()) {
                                          if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                                              return w;
                                      }
                                      return static_cast<QWidget *>(nullptr);
                                  }()) != nullptr,
                             10000);

    // Counts the pixels of each colour without the alpha byte. The colour that occurs most is the
    // background, since the letters cover less of the tip.
    QHash<QRgb, int> colours;
    const QImage image = tip->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++colours[image.pixel(x, y) & 0xffffff];
    }
    // Starting at black works whether or not black occurs: a colour missing from the table counts
    // 0, so the first entry looked at replaces it.
    QRgb mostUsed = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        if (it.value() > colours.value(mostUsed))
            mostUsed = it.key();
    }
    QCOMPARE(QColor(mostUsed).name(), QStringLiteral("#ffa02f"));
    // The tip belongs to the application and not to the test's window, so it is put away here
    // before the next row looks for a visible one.
    tip->hide();
}

void TestMainWindow::interfaceModeFromIni_data()
{
    // The modes are numbered 0 for extended, 1 for mini and 2 for supermini. The last column is
    // the drawing mode expected of the map, which is 1 in the extended interface and 0 in the two
    // small ones.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mapShown");
    QTest::addColumn<bool>("memoriesShown");
    QTest::addColumn<bool>("propertiesButtonShown");
    QTest::addColumn<int>("mapDisplayMode");

    QTest::newRow("extended") << "extended" << 0 << true << true << true << 1;
    QTest::newRow("mini") << "mini" << 1 << false << true << false << 0;
    QTest::newRow("supermini") << "supermini" << 2 << true << false << false << 0;
    // Comparison is exact: anything else is the extended mode.
    QTest::newRow("Mini") << "Mini" << 0 << true << true << true << 1;
    QTest::newRow("unknown") << "huge" << 0 << true << true << true << 1;
}

void TestMainWindow::interfaceModeFromIni()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, mapShown);
    QFETCH(bool, memoriesShown);
    QFETCH(bool, propertiesButtonShown);
    QFETCH(int, mapDisplayMode);

    writeIni([&](CSettingsRecord &r) { r.interfaceMode = text; });
    // The plain window stays in mode 1 even when the file says otherwise, as
    // settingsAcceptedWithSuperminiStaysMini() shows. The modes can therefore be told apart only
    // with a model that has them.
    m_window = new GenericModelWindow;

    QCOMPARE(m_window->interfaceMode(), mode);
    QCOMPARE(!child<QWidget>(m_window, "azimuthalWidget")->isHidden(), mapShown);
    QCOMPARE(!child<QWidget>(m_window, "memoryButtonsFrame")->isHidden(), memoriesShown);
    QCOMPARE(!child<QWidget>(m_window, "propertiesButton")->isHidden(), propertiesButtonShown);
    QCOMPARE(child<CVorlaneAzimuthalWidget>(m_window, "azimuthalWidget")->displayMode(), mapDisplayMode);
    // A model with interface modes keeps the switch panel low.
    QCOMPARE(child<QWidget>(m_window, "remoteFrame")->maximumHeight(), 90);
    // The number of tabs follows the model and is not the fixed six of the switch box.
    QCOMPARE(m_window->findChild<QTabWidget *>("tabWidget")->count(), g_device->antennaCount());
}

void TestMainWindow::windowTitleFollowsTheModel()
{
    // The same file serves both windows below. A model with an identity puts the number 7 in the
    // title, while the switch box leaves it out although it is stored.
    writeIni([](CSettingsRecord &r) {
        r.relayBoxName = QStringLiteral("Tower");
        r.relayBoxId = 7;
    });
    m_window = new GenericModelWindow;
    // A model with a box identity shows the model name and the number.
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("Vorlane - ") + g_device->modelName() + QStringLiteral(" 7 Tower") + Port);
    // Without a name no part is left empty: no double space, no stray " - ".
    m_window->updateWindowTitle(QString(), 3);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - ") + g_device->modelName() + QStringLiteral(" 3") + Port);
    destroyWindow(m_window);

    m_window = new CMainWindow;
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - Tower") + Port);
    m_window->updateWindowTitle(QString(), 3);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane") + Port);
    // Nor without a port (none chosen yet).
    g_device->close();
    g_device->open(QString());
    m_window->updateWindowTitle(QString(), 3);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane"));
}

void TestMainWindow::resizeInMiniModeStoresOnlyMiniSize()
{
    // Three different sizes, so that a save into the wrong one of them would be noticed. The two
    // that are not in use must come out as they went in.
    writeIni([](CSettingsRecord &r) {
        r.extendedSize = QSize(500, 450);
        r.miniSize = QSize(380, 170);
        r.superMiniSize = QSize(390, 120);
    });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->interfaceMode(), 1);
    // The stored size has to be in place before the window is resized. Otherwise the late arrival
    // of 380 x 170 could undo the test's own size.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(380, 170), 5000);

    m_window->resize(430, 210);
    // Each attempt builds a new record and so reads the file again, until the deferred save has
    // written the new size.
    QTRY_COMPARE_WITH_TIMEOUT(CSettingsRecord().miniSize, QSize(430, 210), 5000);
    const CSettingsRecord after;
    QCOMPARE(after.extendedSize, QSize(500, 450));
    QCOMPARE(after.superMiniSize, QSize(390, 120));
}

void TestMainWindow::propertiesPanelWidensOnceAndRestores()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    m_window = new GenericModelWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->interfaceMode(), 0);
    // The extended size when the file was written with defaults. Waiting for it gives a settled
    // starting point for the widths below.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(441, 473), 5000);
    const QSize before = m_window->size();
    QWidget *frame = child<QWidget>(m_window, "propertiesFrame");

    QTest::mouseClick(child<QPushButton>(m_window, "propertiesButton"), Qt::LeftButton);
    QVERIFY(frame->isVisible());
    // Asks for the panel a second time while it is open. The window must be 441 + 350 = 791 wide
    // afterwards. Widening on each call would give 1141.
    m_window->setPropertiesPanelVisible(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(before.width() + 350, before.height()), 5000);
    QCOMPARE(frame->minimumWidth(), 350);

    QTest::mouseClick(child<QPushButton>(m_window, "hidePropertiesButton"), Qt::LeftButton);
    QVERIFY(frame->isHidden());
    // The minimum width has to be released on hiding, or the hidden panel's demand could keep the
    // window from shrinking back to its former size.
    QCOMPARE(frame->minimumWidth(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), before, 5000);
    // The counterpart of the doubled opening: hiding a panel that is already hidden must not take
    // another 350 off the width.
    m_window->setPropertiesPanelVisible(false);
    QCOMPARE(m_window->size(), before);
}

// The number in the title is the relay box's, not whatever its label in the dialog shows.
void TestMainWindow::acceptedSettingsKeepTheRelayBoxNumber()
{
    writeIni([](CSettingsRecord &r) {
        r.relayBoxName = QStringLiteral("Tower");
        r.relayBoxId = 7;
    });
    m_window = new GenericModelWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QString shownNumber;
    // The driver is set up before the key is pressed, because the press does not return until the
    // dialog has closed. The function given to it runs while the dialog is open and has to close
    // it, here by accepting.
    auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        QLabel *number = child<QLabel>(dialog, "relayIdLabel");
        shownNumber = number->text();
        // Spoils the label on purpose. A title built from what the dialog displays would contain
        // the question mark, while one built from the stored number still contains 7.
        number->setText(QStringLiteral("?"));
        child<QLineEdit>(dialog, "stackNameLineEdit")->setText(QStringLiteral("Mast"));
        dialog->accept();
    });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY(driver->ran());
    QCOMPARE(shownNumber, QStringLiteral("7"));
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("Vorlane - ") + g_device->modelName() + QStringLiteral(" 7 Mast") + Port);
}

void TestMainWindow::settingsAcceptedWithSuperminiStaysMini()
{
    writeIni([](CSettingsRecord &r) { r.relayBoxName = QStringLiteral("Old"); });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTabWidget *tabs = child<QTabWidget>(m_window, "tabWidget");
    QWidget *tabFrame = child<QWidget>(m_window, "tabWidgetFrame");
    // The properties panel is opened first, so that the settings dialog has to take the tabs out
    // of a panel in use. The panel's frame must be hidden afterwards.
    m_window->setPropertiesPanelVisible(true);

    // These variables carry what was seen while the dialog was open to the checks after it has
    // closed. A check that failed inside the function would return before accept() and leave the
    // dialog open.
    QWidget *tabParentDuringRun = nullptr;
    bool modelIdHidden = false;
    bool relayIdHidden = false;
    QString modelNameText;
    QList<int> confirmModesDuringRun;
    auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        tabParentDuringRun = tabs->parentWidget();
        modelIdHidden = child<QLabel>(dialog, "modelIdLabel")->isHidden();
        relayIdHidden = child<QLabel>(dialog, "relayIdLabel")->isHidden();
        modelNameText = child<QLabel>(dialog, "modelNameLabel")->text();
        for (CVorlaneAntenna *antenna : g_device->antennas())
            confirmModesDuringRun << child<CSpinBox>(antenna->panel(), "turnToSpinBox")->confirmMode();
        child<QRadioButton>(dialog, "superMiniUIRadioButton")->setChecked(true);
        child<QLineEdit>(dialog, "stackNameLineEdit")->setText(QStringLiteral("New name"));
        child<QLineEdit>(dialog, "labelLineEdit")->setText(QStringLiteral("Box A"));
        dialog->accept();
    });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F5, Qt::ControlModifier);
    QVERIFY(driver->ran());

    QCOMPARE(tabParentDuringRun, static_cast<QWidget *>(child<QFrame>(g_settingsDialog, "antennaUIFrame")));
    QVERIFY(modelIdHidden);
    QVERIFY(relayIdHidden);
    QCOMPARE(modelNameText, QStringLiteral("SW-408K name:"));
    // While the panels are lent to the dialog the "turnToSpinBox" of every antenna works in
    // confirm mode 1. The loop after the dialog expects them all back at 0.
    QCOMPARE(confirmModesDuringRun, QList<int>({1, 1, 1, 1, 1, 1}));
    QVERIFY(child<QWidget>(m_window, "propertiesFrame")->isHidden());

    // The chosen "supermini" is saved as text, but this box stays in mode 1. The stored choice and
    // the mode in use may differ.
    QCOMPARE(m_window->interfaceMode(), 1);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - New name") + Port);
    QCOMPARE(g_device->label(), QStringLiteral("Box A"));
    QCOMPARE(g_device->remoteControlWidget()->titleLabel()->text(), QStringLiteral("Box A"));
    const CSettingsRecord saved;
    QCOMPARE(saved.interfaceMode, QStringLiteral("supermini"));
    QCOMPARE(saved.relayBoxName, QStringLiteral("New name"));

    // Checked before the tabs return to the window, so it is closing the dialog that resets the
    // mode and not showing the panel.
    for (CVorlaneAntenna *antenna : g_device->antennas())
        QCOMPARE(child<CSpinBox>(antenna->panel(), "turnToSpinBox")->confirmMode(), 0);
    verifyTabsComeBack(m_window, true);
    QCOMPARE(tabs->parentWidget(), tabFrame);
}

void TestMainWindow::settingsCancelledLeavesTheTabsWhole_data()
{
    QTest::addColumn<bool>("byWindowManager");
    QTest::newRow("cancel") << false;
    QTest::newRow("window manager's close") << true;
}

void TestMainWindow::settingsCancelledLeavesTheTabsWhole()
{
    QFETCH(bool, byWindowManager);
    writeIni([](CSettingsRecord &r) { r.relayBoxName = QStringLiteral("Kept"); });
    m_window = new CMainWindow;
    QTabWidget *tabs = child<QTabWidget>(m_window, "tabWidget");

    // Twice: the second opening shows the file again, not what the first one discarded, in the
    // same native window.
    QStringList shownNames;
    QList<WId> nativeWindows;
    for (int opening = 0; opening < 2; ++opening) {
        auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
            QLineEdit *name = child<QLineEdit>(dialog, "stackNameLineEdit");
            shownNames << name->text();
            // Asked for at both openings. Equal identifiers prove that the native window was kept
            // and not made again.
            nativeWindows << dialog->winId();
            name->setText(QStringLiteral("Discarded"));
            if (byWindowManager) {
                QCloseEvent close;
                // Sent to the native window object, the way a click on the frame's close button
                // arrives. The dialog has to treat it like Cancel, which the common checks below
                // confirm for both rows.
                QCoreApplication::sendEvent(dialog->windowHandle(), &close);
            } else {
                dialog->reject();
            }
        });
        child<QAction>(m_window, "actionPreferences")->trigger();
        QVERIFY(driver->ran());
        // Checked inside the loop, because the second opening is meaningful only if the first has
        // really closed the dialog.
        QVERIFY(g_settingsDialog->isHidden());
    }
    QCOMPARE(shownNames, QStringList({"Kept", "Kept"}));
    QCOMPARE(nativeWindows.size(), 2);
    QCOMPARE(nativeWindows.at(1), nativeWindows.at(0));

    QCOMPARE(tabs->count(), 6);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - Kept") + Port);
    QCOMPARE(CSettingsRecord().relayBoxName, QStringLiteral("Kept"));
    for (CVorlaneAntenna *antenna : g_device->antennas())
        QCOMPARE(child<CSpinBox>(antenna->panel(), "turnToSpinBox")->confirmMode(), 0);
    verifyTabsComeBack(m_window, true);
}

// The antenna panels lent to the settings dialog get the room they ask for: every field and spin
// box at its size, and every tab on the bar without scroll arrows.
void TestMainWindow::settingsDialogGivesTheAntennaPanelsTheirSize()
{
    writeIni();
    m_window = new CMainWindow;
    QTabWidget *tabs = child<QTabWidget>(m_window, "tabWidget");
    QStringList tabTexts;
    for (int i = 0; i < tabs->count(); ++i)
        tabTexts << tabs->tabText(i);

    // Sizes are copied while the dialog is open, since the tabs have their place in it just then
    // and go back to other sizes later. The checks wait until it has closed, so that a failure
    // cannot leave it open.
    QSize tabsSize, tabsHint, panelSize, panelHint, barSize, barHint;
    QRect frame, dialogRect, buttons;
    QSize nameLabelSize, nameLabelHint;
    QStringList tabTextsDuringRun;
    auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        QWidget *panel = tabs->currentWidget();
        tabsSize = tabs->size();
        tabsHint = tabs->sizeHint();
        panelSize = panel->size();
        panelHint = panel->sizeHint();
        barSize = tabs->tabBar()->size();
        barHint = tabs->tabBar()->sizeHint();
        frame = child<QFrame>(dialog, "antennaUIFrame")->geometry();
        buttons = child<QWidget>(dialog, "buttonBox")->geometry();
        dialogRect = dialog->rect();
        nameLabelSize = child<QLabel>(dialog, "modelNameLabel")->size();
        nameLabelHint = child<QLabel>(dialog, "modelNameLabel")->sizeHint();
        for (int i = 0; i < tabs->count(); ++i)
            tabTextsDuringRun << tabs->tabText(i);
        dialog->reject();
    });
    child<QAction>(m_window, "actionPreferences")->trigger();
    QVERIFY(driver->ran());

    // Equal texts mean that lending the tabs has not renamed, lost or reordered any of them.
    QCOMPARE(tabTextsDuringRun, tabTexts);
    QVERIFY2(tabsSize.width() >= tabsHint.width() && tabsSize.height() >= tabsHint.height(),
             qPrintable(QStringLiteral("tabs %1x%2, hint %3x%4")
                            .arg(tabsSize.width())
                            .arg(tabsSize.height())
                            .arg(tabsHint.width())
                            .arg(tabsHint.height())));
    QVERIFY(panelSize.width() >= panelHint.width() && panelSize.height() >= panelHint.height());
    QVERIFY(barSize.height() >= barHint.height()); // East: the tabs stack downwards
    // The frame and the buttons below it stay inside the dialog and apart.
    QVERIFY(dialogRect.contains(frame));
    QVERIFY(dialogRect.contains(buttons));
    QVERIFY(buttons.top() > frame.bottom());
    // The frame stands at a fixed place. A change to the upper part of the dialog that moves it
    // has to be repeated here.
    QCOMPARE(frame.topLeft(), QPoint(10, 240));
    // "SW-408K name:" is read whole: this box has no identity beside it.
    QVERIFY(nameLabelSize.width() >= nameLabelHint.width());
}

// The window's sheet draws the radio indicators as circles: a corner of the indicator's square
// shows the background, its edge midpoints the border.
void TestMainWindow::interfaceModeIndicatorsAreRound()
{
    writeIni();
    m_window = new CMainWindow;
    CSettingsDIalog *dialog = m_window->settingsDialog(); // a window never shown makes it when asked
    QCOMPARE(g_settingsDialog, dialog);
    QCOMPARE(m_window->settingsDialog(), dialog);
    auto *radio = child<QRadioButton>(dialog, "extendedUIRadioButton");
    // The dialog is not shown in this test, and style sheets are applied to a widget when it is
    // polished. Asking for that explicitly makes the picture below the one the user would see.
    dialog->ensurePolished();
    radio->ensurePolished();
    const QImage image = radio->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(radio);
    // The style itself tells where the indicator is, so the test does not rely on a margin or size
    // that the sheet may change.
    const QRect box = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QVERIFY(box.width() >= 9 && box.height() >= 9);
    const QColor border(0xb1, 0xb1, 0xb1);
    // Adds up the three channel differences. The border is 177 in each channel, so (160, 160, 160)
    // is near with 51 and (150, 150, 150) is not with 81.
    auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
    };
    QVERIFY(near(image.pixelColor(box.left(), box.center().y()), border));
    QVERIFY(near(image.pixelColor(box.center().x(), box.top()), border));
    QVERIFY(!near(image.pixelColor(box.topLeft()), border));
    QVERIFY(!near(image.pixelColor(box.bottomRight()), border));
}

// An empty label shows the model name at once, not only after the next resize.
void TestMainWindow::emptyLabelTitlesThePanelWithTheModel_data()
{
    QTest::addColumn<bool>("throughSettings");
    QTest::newRow("OK in the settings") << true;
    QTest::newRow("switch to another relay box") << false;
}

void TestMainWindow::emptyLabelTitlesThePanelWithTheModel()
{
    QFETCH(bool, throughSettings);
    writeIni([](CSettingsRecord &r) {
        r.relayBoxId = 0;
        r.label = QStringLiteral("Box A");
    });
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The same label is read before and after the change, so the new title must appear in the
    // existing widget without a resize in between.
    QLabel *title = g_device->remoteControlWidget()->titleLabel();
    QCOMPARE(title->text(), QStringLiteral("Box A"));

    if (throughSettings) {
        auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
            child<QLineEdit>(dialog, "labelLineEdit")->clear();
            dialog->accept();
        });
        child<QAction>(m_window, "actionPreferences")->trigger();
        QVERIFY(driver->ran());
    } else {
        // The other box's profile has no label.
        QSettings profile(appFile(QStringLiteral("VorlaneRemoteControl.ini.5")), QSettings::IniFormat);
        profile.setValue(QStringLiteral("relayBoxId"), 5);
        profile.setValue(QStringLiteral("comPortName"), QString::fromLatin1(NoSuchPort));
        // sync() puts the profile on disk before the signal is sent, because the switch reads the
        // file during the emit while this object is still alive.
        profile.sync();
        emit g_device->onRelayBoxIdChanged(0, 5);
        QCOMPARE(g_device->relayBoxId(), 5);
    }
    // Two things are kept apart: the stored label stays empty, and the model name is merely what
    // the title shows in its place.
    QCOMPARE(g_device->label(), QString());
    QCOMPARE(title->text(), QStringLiteral("SW-408K"));
}

void TestMainWindow::relayBoxSwitchWhileSettingsAreOpen()
{
    writeIni([](CSettingsRecord &r) {
        r.relayBoxId = 3;
        r.relayBoxName = QStringLiteral("Three");
    });
    m_window = new CMainWindow;

    QString nameAfterSwitch;
    QString idAfterSwitch;
    auto driver = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        // An edit in progress, then the box reports another number.
        child<QLineEdit>(dialog, "stackNameLineEdit")->setText(QStringLiteral("Edited"));
        // Sent from inside the open dialog, as if the box had reported its number at that moment.
        // The switch is done by the time emit returns, so the fields can be read on the next
        // lines.
        emit g_device->onRelayBoxIdChanged(3, 5);
        nameAfterSwitch = child<QLineEdit>(dialog, "stackNameLineEdit")->text();
        idAfterSwitch = child<QLabel>(dialog, "relayIdLabel")->text();
        dialog->reject();
    });
    child<QAction>(m_window, "actionPreferences")->trigger();
    QVERIFY(driver->ran());

    // The edit went into box 3's profile before the swap; the dialog shows box 5's file.
    QSettings stored(appFile(QStringLiteral("VorlaneRemoteControl.ini.3")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("relayBoxName")).toString(), QStringLiteral("Edited"));
    QCOMPARE(stored.value(QStringLiteral("relayBoxId")).toInt(), 3);
    const CSettingsRecord now;
    QCOMPARE(now.relayBoxId, 5);
    // There is no profile for box 5, since init() removed the files. The new box is then named
    // after its number, and both the dialog and the title have to show that.
    QCOMPARE(now.relayBoxName, QStringLiteral("5"));
    QCOMPARE(nameAfterSwitch, QStringLiteral("5"));
    QCOMPARE(idAfterSwitch, QStringLiteral("5"));
    QCOMPARE(g_device->relayBoxId(), 5);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - 5") + Port);
    verifyTabsComeBack(m_window, true);
}

void TestMainWindow::labelEditorAppliesTwoLineName()
{
    writeIni();
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();

    auto driver = ModalDriver::when<CAntennaLabelEditorDialog>([](CAntennaLabelEditorDialog *dialog) {
        auto *editor = child<QPlainTextEdit>(dialog, "plainTextEdit");
        // The first antenna sample is picked when the dialog opens.
        editor->setPlainText(QStringLiteral("Yagi\n20m"));
        // Choosing another sample must first keep the text typed for the one before it. "Yagi" and
        // "20m" would otherwise be lost, or would end up on the radio.
        dialog->radioButtons().at(1)->click();
        editor->setPlainText(QStringLiteral("IC-7300"));
        dialog->accept();
    });
    child<QAction>(m_window, "actionLabels")->trigger();
    QVERIFY(driver->ran());

    CVorlaneAntenna *first = g_device->antennas().at(0);
    QCOMPARE(first->name(), QStringLiteral("Yagi\n20m"));
    // A line edit holds one line, so the break is shown there as a slash, while the antenna and
    // its button keep the real line break.
    QCOMPARE(child<QLineEdit>(first->panel(), "nameEdit")->text(), QStringLiteral("Yagi/20m"));
    QCOMPARE(panel->antennaButtons().at(0)->text(), QStringLiteral("Yagi\n20m"));
    QCOMPARE(panel->radioButtons().at(1)->text(), QStringLiteral("IC-7300"));

    const CSettingsRecord saved;
    QCOMPARE(saved.names[0], QStringLiteral("Yagi\n20m"));
    // The names that were not edited must be saved as they are shown, so the editor may not blank
    // the ones it was not used for.
    QCOMPARE(saved.names[1], g_device->antennas().at(1)->name());
    QCOMPARE(saved.radioNames[1], QStringLiteral("IC-7300"));
    QCOMPARE(saved.radioNames[0], panel->radioButtons().at(0)->text());
}

void TestMainWindow::aSecondDialogRequestRaisesTheOpenOne_data()
{
    // key and action stand for the same dialog, and presses is the total number of requests.
    // behindThePass decides whether they come before the dialog opens or while it is open.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("behindThePass");
    QTest::newRow("Ctrl+F5 twice behind the pass") << int(Qt::Key_F5) << "actionPreferences" << 2 << true;
    QTest::newRow("Ctrl+F6 three times behind the pass") << int(Qt::Key_F6) << "actionLabels" << 3 << true;
    QTest::newRow("settings from the menu while open") << int(Qt::Key_F5) << "actionPreferences" << 2 << false;
    QTest::newRow("labels from the menu while open") << int(Qt::Key_F6) << "actionLabels" << 3 << false;
}

// Keys pressed quickly while a pass runs all wait for it, and requests can still arrive while the
// dialog is open (the window's own keys are blocked then, its menu actions are not): one dialog
// opens, and the other requests only raise it.
void TestMainWindow::aSecondDialogRequestRaisesTheOpenOne()
{
    QFETCH(int, key);
    QFETCH(QString, action);
    QFETCH(int, presses);
    QFETCH(bool, behindThePass);
    writeIni();
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTabWidget *tabs = child<QTabWidget>(m_window, "tabWidget");
    const QString before = g_device->antennas().at(0)->name();

    LogCapture log;
    // Lives for the whole test, so it also counts the dialog opened again at the end, and its
    // first reading must still be one after the queue has run dry.
    DialogShowCounter counter;
    const auto press = [&]() { QTest::keyClick(m_window, Qt::Key(key), Qt::ControlModifier); };
    bool raised = true;
    bool tabsStayedInTheDialog = false;
    auto driver = ModalDriver::when<QDialog>([&](QDialog *dialog) {
        if (!behindThePass) {
            // Starts at 1 because the key press that opened the dialog was the first request. With
            // three presses the menu action is triggered twice.
            for (int i = 1; i < presses; ++i) {
                // The main window is brought to the front first, so that the dialog really has to
                // be raised again. The result is collected and checked later, because the dialog
                // must be closed in any case. After one failure the && skips further waiting.
                raised = raised && activate(m_window);
                m_window->findChild<QAction *>(action)->trigger();
                raised = raised && QTest::qWaitFor([&]() { return QApplication::activeWindow() == dialog; }, 5000);
            }
        }
        tabsStayedInTheDialog = tabs->window() == dialog;
        if (auto *labels = qobject_cast<CAntennaLabelEditorDialog *>(dialog))
            child<QPlainTextEdit>(labels, "plainTextEdit")->setPlainText(QStringLiteral("Edited"));
        dialog->accept();
    });
    if (behindThePass) {
        // The presses are made inside the callback, so they all arrive together before any dialog
        // can open. It captures local variables by reference, which holds because the wait below
        // does not leave this function before the dialog has been dealt with.
        g_device->whenIdle([&]() {
            for (int i = 0; i < presses; ++i)
                press();
        });
    } else {
        press();
    }
    // Two conditions, since the driver may have finished while the dialog is still closing. Queued
    // requests then get another 200 ms to show up as an unwanted second dialog.
    QTRY_VERIFY_WITH_TIMEOUT(driver->ran() && !QApplication::activeModalWidget(), 15000);
    // Whatever else was queued gets its turn.
    QTest::qWait(200);

    QCOMPARE(counter.shown(), 1);
    QVERIFY(raised);
    // Qt prints this warning when exec() is called on a dialog that is already running. The
    // counter would miss that case, as no new show event need occur.
    QCOMPARE(log.countStartingWith(QStringLiteral("QDialog::exec: Recursive call detected")), 0);
    // The settings dialog must still hold the tabs, whereas the label editor has no use for them,
    // so the parent is left open in its case.
    verifyTabsComeBack(m_window, key == Qt::Key_F5);
    if (key == Qt::Key_F5) {
        QVERIFY(tabsStayedInTheDialog);
        QCOMPARE(g_device->antennas().at(0)->name(), before);
    } else {
        QCOMPARE(g_device->antennas().at(0)->name(), QStringLiteral("Edited"));
        QCOMPARE(CSettingsRecord().names[0], QStringLiteral("Edited"));
    }
    // Once it is closed, the next press opens it again.
    QVERIFY(activate(m_window));
    // Guards against a flag that is set when a dialog opens and not cleared when it closes: the
    // next press must still bring one up.
    auto again = ModalDriver::when<QDialog>([](QDialog *dialog) { dialog->reject(); });
    press();
    QVERIFY(again->ran());
    QCOMPARE(counter.shown(), 2);
}

void TestMainWindow::mapImageDialogOpensOnce()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    m_window = new GenericModelWindow;
    DialogShowCounter counter;
    auto *button = child<QPushButton>(m_window, "pushButton");
    auto question = ModalDriver::when<QMessageBox>([&](QMessageBox *box) {
        // click() on the button object goes past the modal block that would stop a real mouse
        // click, so the request reaches the window while the question is open. The counter shows
        // whether a second dialog came of it.
        button->click();
        box->button(QMessageBox::No)->click();
    });
    button->click();
    QVERIFY(question->ran());
    QCOMPARE(counter.shown(), 1);
}

void TestMainWindow::awkwardTextsSurviveTheDialogsAndARestart_data()
{
    QTest::addColumn<QString>("text");
    // QSettings writes values it cannot express as text in the form "@Variant(...)" and treats a
    // leading at sign specially. A name that looks like this must come back as text and not be
    // decoded.
    QTest::newRow("serialised marker") << QStringLiteral("@Variant(\x01)");
    QTest::newRow("marker inside, doubled at sign") << QStringLiteral("Yagi @Variant(0) @@x");
    // Quotes, backslashes, semicolons, equals signs and the hash have a meaning in INI files or in
    // their escaping. The last row adds characters outside Latin-1 and a line break.
    QTest::newRow("quotes, backslashes, INI specials") << QStringLiteral("\"a\" \\b; c=d #e");
    QTest::newRow("non-Latin-1 on two lines") << QStringLiteral("Антенна\n東 ✓");
}

// Names typed into the label editor and the label and box name typed into the settings dialog are
// the same after a restart, and the settings file stays readable.
void TestMainWindow::awkwardTextsSurviveTheDialogsAndARestart()
{
    QFETCH(QString, text);
    writeIni();
    m_window = new CMainWindow;
    auto labels = ModalDriver::when<CAntennaLabelEditorDialog>([&](CAntennaLabelEditorDialog *dialog) {
        auto *editor = child<QPlainTextEdit>(dialog, "plainTextEdit");
        // The endings "R" and "B" give each field a text of its own, so values that were swapped
        // between the antenna, the radio and the box name cannot pass as equal.
        editor->setPlainText(text);
        dialog->radioButtons().at(0)->click();
        editor->setPlainText(text + QStringLiteral("R"));
        dialog->accept();
    });
    child<QAction>(m_window, "actionLabels")->trigger();
    QVERIFY(labels->ran());
    // The settings dialog has single-line fields, so the break is replaced beforehand and the
    // later comparisons use the same flattened text.
    const QString oneLine = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto settings = ModalDriver::when<CSettingsDIalog>([&](CSettingsDIalog *dialog) {
        child<QLineEdit>(dialog, "labelLineEdit")->setText(oneLine);
        child<QLineEdit>(dialog, "stackNameLineEdit")->setText(oneLine + QStringLiteral("B"));
        dialog->accept();
    });
    child<QAction>(m_window, "actionPreferences")->trigger();
    QVERIFY(settings->ran());
    QVERIFY(!CSettingsRecord::holdsSerialisedValue(fileText(CSettingsRecord::filePath())));

    // The restart: the first window must be gone before the second is made, and everything
    // compared below then comes from the file.
    destroyWindow(m_window);
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(g_device->antennas().at(0)->name(), text);
    QCOMPARE(g_device->remoteControlWidget()->antennaButtons().at(0)->text(), text);
    QCOMPARE(g_device->remoteControlWidget()->radioButtons().at(0)->text(), text + QStringLiteral("R"));
    QCOMPARE(g_device->label(), oneLine);
    // The title ends in the port the window talks to.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vorlane - ") + oneLine + QStringLiteral("B [") +
                                          QString::fromLatin1(NoSuchPort) + QStringLiteral("]"));
    const CSettingsRecord saved;
    QCOMPARE(saved.names[0], text);
    QCOMPARE(saved.radioNames[0], text + QStringLiteral("R"));
    QCOMPARE(saved.label, oneLine);
    QCOMPARE(saved.relayBoxName, oneLine + QStringLiteral("B"));
}

void TestMainWindow::plus180ArmsTheSplitOfTheSwitchBox()
{
    writeIni();
    m_window = new CMainWindow;
    auto *device = qobject_cast<CDeviceSW408KControl *>(g_device);
    QVERIFY(device);
    // Index 10 is the "+180" button behind the ten memories. No box is needed, because arming the
    // split is a state of the device object.
    CMemoryButton *plus180 = m_window->memoryButtons().at(10);

    plus180->click();
    QVERIFY(device->isSplitArmed());
    // With this box the button is a switch and not a memory to recall, so it may not be left
    // pending and no recall may be under way. The second click takes the arming back.
    QVERIFY(!plus180->isPending());
    QVERIFY(!m_window->recallButton());
    plus180->click();
    QVERIFY(!device->isSplitArmed());
}

void TestMainWindow::editedMemoryIsSaved()
{
    writeIni([](CSettingsRecord &r) { r.memories[0] = QStringLiteral("10"); });
    m_window = new CMainWindow;
    // The signal is sent directly in place of typing into the button. The save has to be finished
    // when emit returns, since the file is read on the next line.
    emit m_window->memoryButtons().at(3)->onMemoryValueChanged(123);
    const CSettingsRecord saved;
    QCOMPARE(saved.memories[3], QStringLiteral("123"));
    QCOMPARE(saved.memories[0], QStringLiteral("10"));
}

void TestMainWindow::zoomButtonsStepTheImageScale()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    m_window = new GenericModelWindow;
    auto *map = child<CVorlaneAzimuthalWidget>(m_window, "azimuthalWidget");
    const double start = map->imageScale();
    child<QPushButton>(m_window, "zoomInButton")->click();
    child<QPushButton>(m_window, "zoomInButton")->click();
    // Two steps of 0.2 each. The sum is compared with a small tolerance, because 0.2 has no exact
    // binary form.
    QVERIFY(qAbs(map->imageScale() - (start + 0.4)) < 1e-9);
    // Twelve steps would take off 2.4 in total. The result must be the minimum itself, compared as
    // it stands, and the step up after it shows that zooming goes on from there without the
    // surplus steps being remembered.
    for (int i = 0; i < 12; ++i)
        child<QPushButton>(m_window, "zoomInButton_2")->click();
    // Zooming out stops above zero, where the picture would turn inside out.
    QCOMPARE(map->imageScale(), CVorlaneAzimuthalWidget::MinimumImageScale);
    child<QPushButton>(m_window, "zoomInButton")->click();
    QVERIFY(qAbs(map->imageScale() - (CVorlaneAzimuthalWidget::MinimumImageScale + 0.2)) < 1e-9);
}

void TestMainWindow::mapImageQuestionAnsweredNo()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    QImage original(40, 40, QImage::Format_RGB32);
    original.fill(Qt::red);
    // Saved before the window is made, so there is an existing image for the question to protect.
    QVERIFY(original.save(appFile("AzimuthalMap.png"), "PNG"));
    m_window = new GenericModelWindow;

    QString questionTitle;
    QString questionText;
    auto question = ModalDriver::when<QMessageBox>([&](QMessageBox *box) {
        questionTitle = box->windowTitle();
        questionText = box->text();
        box->button(QMessageBox::No)->click();
    });
    // This driver is expected not to run. It is there so that a file dialog opened by mistake is
    // rejected and leads to a failed check instead of a test that hangs. stop() ends its watch
    // after the click.
    auto files = ModalDriver::when<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); }, 3000);
    QTest::mouseClick(child<QPushButton>(m_window, "pushButton"), Qt::LeftButton);
    files->stop();

    QVERIFY(question->ran());
    QVERIFY(!files->ran());
    QCOMPARE(questionTitle, QStringLiteral("Wait a minute!"));
    QCOMPARE(questionText, QStringLiteral("Are you sure you want to select a new map image?"));
    QImage still(appFile("AzimuthalMap.png"));
    // A loaded PNG may come in another pixel format. Converting it to the format of the original
    // makes the comparison one of pixels.
    QCOMPARE(still.convertToFormat(QImage::Format_RGB32), original);
}

void TestMainWindow::mapImageFromJpegIsShown()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString jpeg = dir.filePath(QStringLiteral("red.jpg"));
    QImage red(300, 300, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QVERIFY(red.save(jpeg, "JPG"));

    m_window = new GenericModelWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QWidget *map = child<QWidget>(m_window, "azimuthalWidget");
    // The red pixels are counted on a picture of the widget, so it needs a reasonable size before
    // the first count.
    QTRY_VERIFY_WITH_TIMEOUT(map->width() > 100 && map->height() > 100, 5000);
    // The count before the change is the baseline, since the map may have red parts of its own.
    const int redBefore = countRedPixels(map->grab().toImage());

    QString fileCaption;
    QString fileFilter;
    auto question = ModalDriver::when<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    auto files = ModalDriver::when<QFileDialog>([&](QFileDialog *dialog) {
        fileCaption = dialog->windowTitle();
        fileFilter = dialog->nameFilters().join(QLatin1Char(';'));
        chooseFile(dialog, jpeg);
    });
    QTest::mouseClick(child<QPushButton>(m_window, "pushButton"), Qt::LeftButton);
    QVERIFY(question->ran());
    QVERIFY(files->ran());
    QVERIFY(!files->stuck());
    QCOMPARE(fileCaption, QStringLiteral("Select a new map image"));
    QCOMPARE(fileFilter, QStringLiteral("Image Files (*.png *.jpg *.bmp)"));

    // The name stays "AzimuthalMap.png"; the contents are the JPEG's.
    QFile copied(appFile("AzimuthalMap.png"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    // A converted image would begin with the signature of a PNG. These bytes show that the file
    // was copied as it is, and the next check shows that Qt reads it by its contents in spite of
    // the suffix.
    QCOMPARE(copied.read(3), QByteArray("\xFF\xD8\xFF"));
    copied.close();
    QVERIFY(!QImage(appFile("AzimuthalMap.png")).isNull());

    // repaint() draws at once instead of queuing the update, so the picture taken on the next line
    // has the new image.
    map->repaint();
    const int redAfter = countRedPixels(map->grab().toImage());
    // The margin of 1000 pixels is far above what edges or a few red marks could contribute, yet
    // small against the 90000 pixels of the chosen picture.
    QVERIFY2(redAfter > redBefore + 1000,
             qPrintable(QStringLiteral("red pixels %1 -> %2").arg(redBefore).arg(redAfter)));
}

void TestMainWindow::mapImageChosenItselfIsKept()
{
    writeIni([](CSettingsRecord &r) { r.interfaceMode = QStringLiteral("extended"); });
    QImage original(64, 32, QImage::Format_RGB32);
    original.fill(QColor(0, 0, 255));
    QVERIFY(original.save(appFile("AzimuthalMap.png"), "PNG"));
    // The raw bytes are kept, not the decoded image, so even writing the same picture out again
    // would be noticed.
    QFile before(appFile("AzimuthalMap.png"));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    m_window = new GenericModelWindow;
    auto question = ModalDriver::when<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    // Source and target are the same file here. Clearing the target before copying would destroy
    // the source as well, so the file must come out byte for byte as it was.
    auto files =
        ModalDriver::when<QFileDialog>([](QFileDialog *dialog) { chooseFile(dialog, appFile("AzimuthalMap.png")); });
    child<QPushButton>(m_window, "pushButton")->click();
    QVERIFY(question->ran());
    QVERIFY(files->ran());

    QFile after(appFile("AzimuthalMap.png"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// generated code for the Q_OBJECT class, which is required because the class is defined in this
// source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
