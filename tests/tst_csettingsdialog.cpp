/*
 * Drives the real settings dialog with simulated clicks and keys, and compares its fields, its
 * result and the settings file. A test writes the file with writeIni(), fills and shows the dialog
 * with open(), acts on it, then reads the file back through a new CSettingsRecord or as raw bytes.
 * ModalWatcher runs from a timer, so it can answer a modal box while the click that opened it is
 * still waiting. The settings file, g_remoteControl and the message handler are shared by the
 * whole process, so init() and cleanup() put them in a known state around each test.
 */
#include "dialogs/csettingsdialog.h"

#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cserialportselectiondialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include "support/readingorder.h"

namespace {

// A controller whose only job here is to answer its model name.
class NamedController : public CVorlaneRemoteControl
{
public:
    explicit NamedController(const CSettingsRecord &config) : CVorlaneRemoteControl(config) {}
    QString modelName() const override { return QStringLiteral("Bench Box"); }
};

// A missing or wrongly typed object ends the run through qFatal(), so callers use the result
// without a null check.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("missing form object %s", name);
    return w;
}

QLineEdit *edit(QObject *dlg, const char *name)
{
    return child<QLineEdit>(dlg, name);
}
QRadioButton *radio(QObject *dlg, const char *name)
{
    return child<QRadioButton>(dlg, name);
}
QPushButton *boxButton(QObject *dlg, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dlg, "buttonBox")->button(which);
}

// A file that cannot be opened reads as empty, the same as an empty file. Before comparing two
// readings, make sure the first one has content, as cancelWritesNothing() does.
QByteArray iniBytes()
{
    QFile f(CSettingsRecord::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Several tests rely on the defaults: "Tower" and 3 are expected back when a caller gives no name
// or id.
void writeIni(const QString &port, const QString &mode, const QString &label, const QString &name = "Tower", int id = 3)
{
    CSettingsRecord r;
    r.comPortName = port;
    r.interfaceMode = mode;
    r.label = label;
    r.relayBoxName = name;
    r.relayBoxId = id;
    r.save();
}

// Closes every modal box that turns up.
struct ModalWatcher
{
    // The timer also fires inside the event loop of a modal exec(), where the test's own code is
    // blocked. The lambda keeps this pointer, so the object must stay where it was built.
    // Destroying it stops the timer.
    explicit ModalWatcher(std::function<void(QWidget *)> onModal)
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this, onModal] {
            QWidget *modal = QApplication::activeModalWidget();
            // Polling would meet the same box again every 50 ms, so a widget is remembered and
            // handed over once. QPointer turns null when its widget is deleted, so a later box at
            // the same address still counts as new.
            if (modal && !seen.contains(modal)) {
                seen << modal;
                onModal(modal);
            }
        });
        timer.start();
    }
    QTimer timer;
    QList<QPointer<QWidget>> seen;
};

// Written through a pointer from the watcher's callback. Declare it before the ModalWatcher, so
// that it is destroyed after it.
struct BoxRecord
{
    int count = 0;
};

// Every message box is answered with its OK button.
std::function<void(QWidget *)> closeBoxes(BoxRecord *record, QWidget *settings)
{
    return [record, settings](QWidget *modal) {
        // The settings dialog may itself be the active modal widget, and closing it here would end
        // the test's own subject.
        if (modal == settings)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++record->count;
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else {
            // Other modal windows are closed without being counted, so count tells of message
            // boxes alone.
            modal->close();
        }
    };
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject
{
    // The filter must not outlive its use: declare the counter after the widget's owner, so that
    // it goes first.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the event go on to the widget, which still paints itself.
        return false;
    }
    int count = 0;
};

// A Qt message handler is a plain function and cannot capture, so the list has to be global. Clear
// it before each use, as it keeps its content between tests.
QStringList g_messages;
// While this is installed, messages with another beginning are dropped and do not reach the test
// output.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (msg.startsWith(QLatin1String("CSettingsDIalog")))
        g_messages << msg;
}

// Radio buttons react only on their indicator and text, not across their whole width.
void clickRadio(QRadioButton *button)
{
    // A click without a position goes to the widget's centre, which can lie right of a short text.
    // Six pixels from the left edge at half height hits the indicator.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

} // namespace

class TestCSettingsDIalog : public QObject
{
    Q_OBJECT

private:
    // The close a window manager asks for reaches the dialog's window, not the widget.
    static void closeFromWindowManager(CSettingsDIalog &dlg)
    {
        // The native window exists once the dialog has been shown, so call open() first. A failed
        // QVERIFY returns from this helper, not from the test that called it.
        QVERIFY(dlg.windowHandle());
        QCloseEvent close;
        // sendEvent() delivers at once, so callers can check the outcome on the next line. It does
        // not take ownership, which is why the event can live on the stack.
        QCoreApplication::sendEvent(dlg.windowHandle(), &close);
    }

    // Shows the dialog filled from the file, as the main window does before exec().
    static void open(CSettingsDIalog &dlg)
    {
        // Loading comes before showing, so values typed in an earlier opening of the same dialog
        // are replaced by the file's.
        dlg.loadSettings();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    }

private slots:
    // Runs before each test function and each data row. With the file removed, a test sees just
    // what it writes itself.
    void init()
    {
        QFile::remove(CSettingsRecord::filePath());
        // A controller left from an earlier test would lend its model name to an empty label.
        QVERIFY(!g_remoteControl);
    }
    // Runs after a failed test too. A check that fails between installing captureMessages and
    // removing it would otherwise leave the handler in place for the tests that follow.
    void cleanup()
    {
        QFile::remove(CSettingsRecord::filePath());
        qInstallMessageHandler(nullptr);
    }

    // Tab goes through the fields as they are read: the top row left to right, then down to OK
    // and Cancel.
    void tabFollowsTheReadingOrder()
    {
        CSettingsDIalog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Checked first, because a very short cycle could pass the order check below while leaving
        // out most fields.
        QVERIFY(readingorder::tabCycle(&dlg).size() >= 9);
        QCOMPARE(readingorder::firstStepAgainstReading(&dlg), QString());
    }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        // A widget's geometry is relative to its parent, so the position of a label inside a frame
        // cannot be compared with that of a label directly on the dialog.
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("visibleText");
        QTest::addColumn<bool>("bold");
        QTest::newRow("label_2") << "label_2" << QRect(10, 10, 111, 17) << "Serial port:" << true;
        QTest::newRow("label_3") << "label_3" << QRect(10, 220, 171, 17) << "Antennas:" << true;
        QTest::newRow("label") << "label" << QRect(10, 50, 431, 17) << "User Interface Modes:" << true;
        QTest::newRow("label_4") << "label_4" << QRect(460, 20, 431, 17) << "User Interface Modes:" << true;
        QTest::newRow("label_5") << "label_5" << QRect(10, 0, 431, 17) << "Label" << true;
        QTest::newRow("modelIdLabel") << "modelIdLabel" << QRect(350, 10, 93, 20) << "Stack Id:" << true;
        QTest::newRow("modelNameLabel") << "modelNameLabel" << QRect(230, 10, 111, 17) << "Stack name:" << true;
        QTest::newRow("relayIdLabel") << "relayIdLabel" << QRect(447, 10, 21, 20) << "0" << false;
    }
    void form()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, visibleText);
        QFETCH(bool, bold);
        CSettingsDIalog dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dlg.size(), QSize(483, 440));
        auto *label = child<QLabel>(&dlg, name.toLatin1().constData());
        QCOMPARE(label->geometry(), geometry);
        // The label's text is rich text, so it is reduced to plain text before comparing. The
        // weight is looked up in the markup itself, where bold appears as font-weight:600.
        QCOMPARE(QTextDocumentFragment::fromHtml(label->text()).toPlainText(), visibleText);
        QCOMPARE(label->text().contains(QLatin1String("font-weight:600")), bold);
    }

    void formFields()
    {
        CSettingsDIalog dlg(nullptr);
        QCOMPARE(edit(&dlg, "serialPortLineEdit")->geometry(), QRect(10, 30, 181, 25));
        QCOMPARE(edit(&dlg, "stackNameLineEdit")->geometry(), QRect(230, 30, 241, 25));
        QCOMPARE(edit(&dlg, "labelLineEdit")->geometry(), QRect(10, 20, 441, 20));
        QCOMPARE(child<QPushButton>(&dlg, "serialPortButton")->text(), QStringLiteral("..."));
        QCOMPARE(child<QFrame>(&dlg, "antennaUIFrame")->geometry(), QRect(10, 240, 460, 151));
        QCOMPARE(radio(&dlg, "extendedUIRadioButton")->text(), QStringLiteral("Default"));
        QCOMPARE(radio(&dlg, "miniUiRadioButton")->text(), QStringLiteral("No azimuthal"));
        QCOMPARE(radio(&dlg, "superMiniUIRadioButton")->text(), QStringLiteral("No azimuthal and no Memories"));
        // Radio buttons exclude one another among children of the same parent, so moving one out
        // of this frame would allow two to be checked.
        QCOMPARE(radio(&dlg, "miniUiRadioButton")->parentWidget(), child<QFrame>(&dlg, "frame"));
        QCOMPARE(g_settingsDialog, nullptr); // the main window sets it, not the dialog
    }

    void loadSettingsFillsTheForm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("checkedRadio");
        QTest::newRow("extended") << "extended"
                                  << "extendedUIRadioButton";
        QTest::newRow("mini") << "mini"
                              << "miniUiRadioButton";
        QTest::newRow("supermini") << "supermini"
                                   << "superMiniUIRadioButton";
        // Modes are compared exactly: "Mini" is not "mini" and leaves the three radios unchecked,
        // as an unknown mode does.
        QTest::newRow("case matters") << "Mini"
                                      << "";
        QTest::newRow("unknown") << "compact"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void loadSettingsFillsTheForm()
    {
        QFETCH(QString, mode);
        QFETCH(QString, checkedRadio);
        writeIni("COM9", mode, "Shack", "North stack", 5);
        CSettingsDIalog dlg(nullptr);
        // A radio checked before must not survive the reload.
        radio(&dlg, "superMiniUIRadioButton")->setChecked(true);
        // By default Qt does not let setChecked(false) clear the checked button of an exclusive
        // set. The rows that expect no checked radio therefore test that loading really clears the
        // one set above.
        dlg.loadSettings();
        QCOMPARE(edit(&dlg, "serialPortLineEdit")->text(), QStringLiteral("COM9"));
        QCOMPARE(child<QLabel>(&dlg, "relayIdLabel")->text(), QStringLiteral("5"));
        QCOMPARE(edit(&dlg, "stackNameLineEdit")->text(), QStringLiteral("North stack"));
        QCOMPARE(edit(&dlg, "labelLineEdit")->text(), QStringLiteral("Shack"));
        for (const char *name : {"extendedUIRadioButton", "miniUiRadioButton", "superMiniUIRadioButton"})
            QCOMPARE(radio(&dlg, name)->isChecked(), checkedRadio == QLatin1String(name));
        // The mode comes from the checked radio, not from the file's text: for "compact" nothing
        // is checked and the result is empty.
        QCOMPARE(dlg.selectedInterfaceMode(), checkedRadio.isEmpty() ? QString() : mode);
    }

    void emptyLabelShowsTheModelName()
    {
        // The saved label is empty, which is the case where the dialog looks for a model name.
        writeIni("COM1", "mini", "");
        {
            CSettingsDIalog dlg(nullptr);
            dlg.loadSettings(); // no controller yet
            QCOMPARE(edit(&dlg, "labelLineEdit")->text(), QString());
        }

        // Building the controller also sets g_remoteControl, as the next check shows. The braces
        // matter: with parentheses the line would declare a function. The controller is declared
        // before the dialog and so outlives it.
        NamedController controller{CSettingsRecord()};
        QCOMPARE(g_remoteControl, &controller);
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        BoxRecord boxes;
        ModalWatcher watcher(closeBoxes(&boxes, &dlg));
        QCOMPARE(edit(&dlg, "labelLineEdit")->text(), QStringLiteral("Bench Box"));
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
        // The name shown as a fallback is saved like typed text, so from now on the file holds a
        // label of its own.
        QCOMPARE(CSettingsRecord().label, QStringLiteral("Bench Box"));
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close window") << "close";
        QTest::newRow("window manager's close") << "window manager";
    }
    void cancelWritesNothing()
    {
        QFETCH(QString, how);
        writeIni("COM3", "mini", "Shack");
        const QByteArray before = iniBytes();
        QVERIFY(!before.isEmpty());

        CSettingsDIalog dlg(nullptr);
        open(dlg);
        // Each editable value is changed, so a write of any of them would alter the file's bytes.
        edit(&dlg, "serialPortLineEdit")->setText("COM8");
        edit(&dlg, "stackNameLineEdit")->setText("Changed");
        edit(&dlg, "labelLineEdit")->setText("Changed too");
        clickRadio(radio(&dlg, "superMiniUIRadioButton"));
        // Attached after the dialog is open, so it counts just the signal of the close that
        // follows.
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        if (how == "cancel")
            QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Cancel), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else if (how == "close")
            dlg.close();
        else
            closeFromWindowManager(dlg);
        // Exactly one signal is wanted: a close that both rejects the dialog and is then handled
        // again as a rejection would give two.
        QCOMPARE(rejected.count(), 1);
        QVERIFY(dlg.isHidden());
        QCOMPARE(iniBytes(), before);

        // Opening again shows the file's values.
        open(dlg);
        QCOMPARE(edit(&dlg, "serialPortLineEdit")->text(), QStringLiteral("COM3"));
        QCOMPARE(edit(&dlg, "stackNameLineEdit")->text(), QStringLiteral("Tower"));
        QCOMPARE(edit(&dlg, "labelLineEdit")->text(), QStringLiteral("Shack"));
        QVERIFY(radio(&dlg, "miniUiRadioButton")->isChecked());
    }

    // Building the native window again at each opening waits on the display server.
    void windowManagersCloseKeepsTheNativeWindow()
    {
        writeIni("COM3", "mini", "Shack");
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        // winId() creates a native window when there is none. Here open() has already made it, so
        // this reads the existing id.
        const WId native = dlg.winId();
        closeFromWindowManager(dlg);
        QVERIFY(dlg.isHidden());
        QVERIFY(dlg.windowHandle());
        // The QWindow object can remain after its platform window is destroyed. handle() is null
        // in that case, so this check goes further than the one above.
        QVERIFY(dlg.windowHandle()->handle());
        open(dlg);
        // The same id after the second opening shows that the window was reused and not built
        // again.
        QCOMPARE(dlg.winId(), native);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isHidden());
    }

    // The work of a first opening done ahead: the native window, and every widget painted once
    // off screen, a widget a turn. The dialog stays hidden, and an opening still shows the file.
    void prepareWorksAheadAndShowsNothing()
    {
        writeIni("COM3", "mini", "Shack");
        CSettingsDIalog dlg(nullptr);
        QLabel *deepest = child<QLabel>(&dlg, "label"); // inside the modes' frame
        // The counter is in place before prepare(), so a paint made during the call itself would
        // be seen by the zero check below.
        PaintCounter painted(deepest);
        dlg.prepare();
        QVERIFY(dlg.isHidden());
        QVERIFY(dlg.windowHandle());
        QVERIFY(dlg.windowHandle()->handle());
        // The native window has to exist without being mapped, or the operator would see it flash
        // up.
        QVERIFY(!dlg.windowHandle()->isVisible());
        const WId native = dlg.winId();
        QCOMPARE(painted.count, 0); // not all in the one turn
        // Runs the event loop until the paint has come or the macro's timeout passes. The painting
        // needs these turns, since prepare() leaves it for later.
        QTRY_VERIFY(painted.count > 0);
        QVERIFY(dlg.isHidden());

        // The file changes after prepare(), so the checks below fail if an opening shows values
        // kept from the preparation.
        writeIni("COM4", "supermini", "Tower top");
        open(dlg);
        QCOMPARE(dlg.winId(), native);
        QCOMPARE(edit(&dlg, "serialPortLineEdit")->text(), QStringLiteral("COM4"));
        QCOMPARE(edit(&dlg, "labelLineEdit")->text(), QStringLiteral("Tower top"));
        QVERIFY(radio(&dlg, "superMiniUIRadioButton")->isChecked());
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isHidden());
    }

    void okWithSamePortSavesQuietly()
    {
        writeIni("COM1", "extended", "Shack");
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        BoxRecord boxes;
        ModalWatcher watcher(closeBoxes(&boxes, &dlg));
        edit(&dlg, "stackNameLineEdit")->setText("South stack");
        edit(&dlg, "labelLineEdit")->setText("Contest");
        clickRadio(radio(&dlg, "superMiniUIRadioButton"));

        // Installed after the opening, so the list holds messages from the OK click onward.
        qInstallMessageHandler(captureMessages);
        g_messages.clear();
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
        // The watcher looks every 50 ms, so 300 ms gives it about six looks.
        QTest::qWait(300); // room for a box that must not come
        qInstallMessageHandler(nullptr);

        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(boxes.count, 0);
        // Comparing the whole list also shows that save() ran once: a second run would add another
        // pair.
        QCOMPARE(g_messages, QStringList({"CSettingsDIalog::save() - IN", "CSettingsDIalog::save() - OUT"}));
        const CSettingsRecord r;
        QCOMPARE(r.comPortName, QStringLiteral("COM1"));
        QCOMPARE(r.interfaceMode, QStringLiteral("supermini"));
        QCOMPARE(r.relayBoxName, QStringLiteral("South stack"));
        QCOMPARE(r.label, QStringLiteral("Contest"));
        // The id 3 comes from writeIni()'s default and must survive the save, though the dialog
        // shows it in a label and offers no field for it.
        QCOMPARE(r.relayBoxId, 3); // not the dialog's to change
    }

    // The new port takes effect at once (the main window reopens the link), so no box tells the
    // operator to restart.
    void changedPortSavesQuietly()
    {
        writeIni("COM1", "extended", "Shack");
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        BoxRecord boxes;
        ModalWatcher watcher(closeBoxes(&boxes, &dlg));
        // The port field also takes a network address with a port, and its text reaches the file
        // unchanged.
        edit(&dlg, "serialPortLineEdit")->setText("shackpi.local:4001");

        qInstallMessageHandler(captureMessages);
        g_messages.clear();
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
        QTest::qWait(300); // room for a box that must not come
        qInstallMessageHandler(nullptr);

        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(boxes.count, 0);
        QCOMPARE(g_messages, QStringList({"CSettingsDIalog::save() - IN", "CSettingsDIalog::save() - OUT"}));
        QCOMPARE(CSettingsRecord().comPortName, QStringLiteral("shackpi.local:4001"));
    }

    void modeFollowsTheCheckedRadio_data()
    {
        QTest::addColumn<QString>("radioName");
        QTest::addColumn<QString>("mode");
        QTest::newRow("default") << "extendedUIRadioButton"
                                 << "extended";
        QTest::newRow("no azimuthal") << "miniUiRadioButton"
                                      << "mini";
        QTest::newRow("no memories") << "superMiniUIRadioButton"
                                     << "supermini";
        // Here no radio is clicked, so OK is pressed with no mode chosen.
        QTest::newRow("none") << ""
                              << "";
    }
    void modeFollowsTheCheckedRadio()
    {
        QFETCH(QString, radioName);
        QFETCH(QString, mode);
        // An unknown mode leaves the radios unchecked at the start, so the mode read later can
        // come only from the click in this test.
        writeIni("COM1", "bogus", "Shack");
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        BoxRecord boxes;
        ModalWatcher watcher(closeBoxes(&boxes, &dlg));
        QCOMPARE(dlg.selectedInterfaceMode(), QString());
        if (!radioName.isEmpty())
            clickRadio(radio(&dlg, radioName.toLatin1().constData()));
        QCOMPARE(dlg.selectedInterfaceMode(), mode);
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(boxes.count, 0);
        const CSettingsRecord r;
        // In the row without a click, saving replaces "bogus" with an empty mode: the old text is
        // not kept.
        QCOMPARE(r.interfaceMode, mode);
    }

    // What OK hands the main window is what the fields held, typed or left as loaded, and the
    // same as what went into the file.
    void choiceIsWhatWasSet_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("radioName");
        QTest::addColumn<QString>("mode");
        // An empty port, name, label or radio column means that the field is left alone. The
        // loaded value is then expected back, such as "COM3" for the port. The mode column is
        // always the expected result.
        QTest::newRow("untouched") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "mini";
        QTest::newRow("all typed") << "shackpi.local:4001"
                                   << "North stack"
                                   << "Contest"
                                   << "superMiniUIRadioButton"
                                   << "supermini";
        QTest::newRow("name and default mode") << ""
                                               << "Tower 2"
                                               << ""
                                               << "extendedUIRadioButton"
                                               << "extended";
    }
    void choiceIsWhatWasSet()
    {
        QFETCH(QString, port);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, radioName);
        QFETCH(QString, mode);
        writeIni("COM3", "mini", "Shack", "Tower", 7);
        CSettingsDIalog dlg(nullptr);
        open(dlg);
        BoxRecord boxes;
        ModalWatcher watcher(closeBoxes(&boxes, &dlg));
        // Sends key presses instead of calling setText(), so the text enters the way an operator's
        // typing does.
        const auto type = [&dlg](const char *field, const QString &text) {
            if (text.isEmpty())
                return;
            QLineEdit *line = edit(&dlg, field);
            // With the old text selected, the first key replaces it. Without this the typed port
            // would be joined to the loaded "COM3".
            line->selectAll();
            QTest::keyClicks(line, text);
        };
        type("serialPortLineEdit", port);
        type("stackNameLineEdit", name);
        type("labelLineEdit", label);
        if (!radioName.isEmpty())
            clickRadio(radio(&dlg, radioName.toLatin1().constData()));
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        const CSettingsChoice chosen = dlg.choice();
        QCOMPARE(chosen.comPortName, port.isEmpty() ? QStringLiteral("COM3") : port);
        QCOMPARE(chosen.relayBoxName, name.isEmpty() ? QStringLiteral("Tower") : name);
        QCOMPARE(chosen.label, label.isEmpty() ? QStringLiteral("Shack") : label);
        QCOMPARE(chosen.interfaceMode, mode);
        // The id written above is 7, not the default 3, so a fixed value in place of the loaded
        // one would show.
        QCOMPARE(chosen.relayBoxId, 7);
        // This record is built after OK and reads the file again, so the checks below compare the
        // dialog's answer with what was stored.
        const CSettingsRecord saved;
        QCOMPARE(saved.comPortName, chosen.comPortName);
        QCOMPARE(saved.relayBoxName, chosen.relayBoxName);
        QCOMPARE(saved.label, chosen.label);
        QCOMPARE(saved.interfaceMode, chosen.interfaceMode);
        QCOMPARE(saved.relayBoxId, chosen.relayBoxId);
    }

    void chooserResult_data()
    {
        QTest::addColumn<bool>("acceptChooser");
        QTest::newRow("ok") << true;
        QTest::newRow("closed") << false;
    }
    void chooserResult()
    {
        QFETCH(bool, acceptChooser);
        // Which port Ok hands back is the list's business; the field must take exactly that.
        QString fieldAfter = QStringLiteral("COM7");
        writeIni("COM7", "mini", "Shack");
        const QByteArray before = iniBytes();
        CSettingsDIalog dlg(nullptr);
        open(dlg);

        int choosers = 0;
        // The callback uses the test's locals by reference, so they are declared before the
        // watcher. A check that fails in here leaves the callback only, with the chooser still
        // open.
        ModalWatcher watcher([&](QWidget *modal) {
            auto *chooser = qobject_cast<CSerialPortSelectionDialog *>(modal);
            if (!chooser)
                return;
            ++choosers;
            QCOMPARE(chooser->parentWidget(), &dlg);
            if (acceptChooser) {
                // Pick the last port the system lists, if any, so the answer does not depend on focus.
                auto *list = child<QListWidget>(chooser, "listWidget");
                // With no ports listed, OK hands back an empty name and the field is cleared, so
                // "COM7" is no longer expected.
                fieldAfter = QString();
                if (list->count() > 0) {
                    QListWidgetItem *item = list->item(list->count() - 1);
                    // Item rectangles are in the viewport's coordinates, so the click goes to the
                    // viewport and not to the list widget.
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
                    fieldAfter = item->text();
                }
                QTest::mouseClick(child<QPushButton>(chooser, "okButton"), Qt::LeftButton);
            } else
                chooser->close();
        });
        // A way out if the callback left the chooser open: the click below would wait for it
        // without end, so after 10 seconds the active modal window is closed. With the dialog as
        // context, the timer's action is dropped once the dialog is destroyed.
        QTimer::singleShot(10000, &dlg, [] {
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
        });
        // This click returns after the chooser has closed, so the count and the field can be
        // checked straight away.
        QTest::mouseClick(child<QPushButton>(&dlg, "serialPortButton"), Qt::LeftButton);
        QCOMPARE(choosers, 1);
        QCOMPARE(edit(&dlg, "serialPortLineEdit")->text(), fieldAfter);
        // The chooser is gone once it has answered.
        QVERIFY(dlg.findChildren<CSerialPortSelectionDialog *>().isEmpty());

        // A picked port has so far reached the field alone. Cancelling must leave the file as it
        // was, with "COM7" in it.
        QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(iniBytes(), before);
        QCOMPARE(CSettingsRecord().comPortName, QStringLiteral("COM7"));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests. The moc output
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCSettingsDIalog)
#include "tst_csettingsdialog.moc"
