/*
 * Drives the caption editor dialog with simulated keys and clicks, then reads the result back
 * through antennaButtons(), radioButtons() and child widgets found by object name. Except for the
 * case with no buttons, each test builds a Panel of real buttons and hands its two lists to a
 * dialog, whose samples are compared with that panel. The panel is declared before the dialog and
 * so is destroyed after it, which keeps the listed pointers valid for the dialog's whole life.
 * Tests that depend on layout, focus or visibility first show the dialog and wait for it to be
 * exposed.
 */
#include "dialogs/cantennalabeleditordialog.h"
#include "support/readingorder.h"
#include "widgets/cantennabutton.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

namespace {

// Stand-ins for the switch panel's buttons, with their own captions and sizes.
struct Panel
{
    // The counter runs on from the antennas into the radios, so sizes depend on how many antennas
    // there are. Three antennas get 70x40, 80x43 and 90x46, and two radios after them get 75x33
    // and 70x34. A large number of captions would drive the radio width down to nothing, as it
    // loses 5 per step.
    Panel(const QStringList &antennaCaptions, const QStringList &radioCaptions)
    {
        int i = 0;
        for (const QString &caption : antennaCaptions) {
            auto *b = new CAntennaButton(&host);
            b->setText(caption);
            b->resize(70 + 10 * i, 40 + 3 * i); // deliberately uneven
            antennas << b;
            ++i;
        }
        for (const QString &caption : radioCaptions) {
            auto *b = new CAntennaButton(&host);
            b->setText(caption);
            b->setColor(Qt::yellow);
            b->resize(90 - 5 * i, 30 + i);
            radios << b;
            ++i;
        }
    }
    // Parent of the buttons in both lists, so it deletes them when the Panel goes. The lists hold
    // plain pointers and must not be used after that.
    QWidget host;
    QList<CAntennaButton *> antennas;
    QList<CAntennaButton *> radios;
};

// Finds the text field by its object name and gives null if there is none. The form test checks
// for null; the other tests use the result directly.
QPlainTextEdit *editor(QDialog &dlg)
{
    return dlg.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
}

// Keeps the order of the list, so a test can compare a whole row at once and catch a second
// checked button as well as a missing one.
QList<bool> checkedStates(const QList<CAntennaButton *> &buttons)
{
    QList<bool> states;
    for (const CAntennaButton *b : buttons)
        states << b->isChecked();
    return states;
}

QStringList captions(const QList<CAntennaButton *> &buttons)
{
    QStringList texts;
    for (const CAntennaButton *b : buttons)
        texts << b->text();
    return texts;
}

} // namespace

class TestCAntennaLabelEditorDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        Panel panel({"Ant 1"}, {"Radio 1"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Antenna Label Editor"));
        // Read before the dialog is shown, so this is the size it has from construction, with one
        // small sample in each row.
        QCOMPARE(dlg.size(), QSize(666, 420));
        QVERIFY(editor(dlg));
        // The placeholders are gone once real samples exist.
        QVERIFY(!dlg.findChild<QWidget *>(QStringLiteral("dumyButton")));
        QVERIFY(!dlg.findChild<QWidget *>(QStringLiteral("radioDumyButton")));
        QVERIFY(dlg.findChild<QFrame *>(QStringLiteral("radiobuttonsFrame")));
    }

    void samplesCopyThePanel()
    {
        Panel panel({"Ant 1", "Ant 2", "Long\nname"}, {"Radio 1", "Radio 2"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        const auto antennas = dlg.antennaButtons();
        const auto radios = dlg.radioButtons();
        QCOMPARE(captions(antennas), captions(panel.antennas));
        QCOMPARE(captions(radios), captions(panel.radios));

        auto *buttonsFrame = dlg.findChild<QFrame *>(QStringLiteral("buttonsFrame"));
        auto *radioFrame = dlg.findChild<QFrame *>(QStringLiteral("radiobuttonsFrame"));
        for (CAntennaButton *s : antennas) {
            QCOMPARE(s->parentWidget(), buttonsFrame);
            // Samples take the size of the first button in their row, not of their own
            // counterpart. The second antenna is 80x43 on the panel, yet its sample must be 70x40.
            // Equal minimum and maximum sizes keep a layout from stretching or squeezing it.
            QCOMPARE(s->minimumSize(), panel.antennas.first()->size());
            QCOMPARE(s->maximumSize(), panel.antennas.first()->size());
            // The samples must be separate widgets, or typing in the dialog would change the
            // panel's buttons directly.
            QVERIFY(!panel.antennas.contains(s));
        }
        for (CAntennaButton *s : radios) {
            QCOMPARE(s->parentWidget(), radioFrame);
            QCOMPARE(s->minimumSize(), panel.radios.first()->size());
            QCOMPARE(s->maximumSize(), panel.radios.first()->size());
            QCOMPARE(s->color(), QColor(Qt::yellow));
        }
        // Laid out, every sample still has the first button's size.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (CAntennaButton *s : antennas)
            QCOMPARE(s->size(), panel.antennas.first()->size());
    }

    // Tab leaves the caption field for the buttons (a caption's lines are made with Return), and
    // the order Tab takes is the order the dialog is read in.
    void tabLeavesTheCaptionFieldInReadingOrder()
    {
        Panel panel({"Ant 1", "Ant 2"}, {"Radio 1", "Radio 2"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        // A widget has keyboard focus only while its window is active, so the focus checks below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(readingorder::firstStepAgainstReading(&dlg), QString());

        QPlainTextEdit *field = editor(dlg);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Tab);
        // An unchanged text shows that Tab moved the focus and was not inserted as a character.
        QCOMPARE(field->toPlainText(), QStringLiteral("Ant 1"));
        QCOMPARE(dlg.antennaButtons().first()->text(), QStringLiteral("Ant 1"));
        QTRY_VERIFY(!field->hasFocus());
        QVERIFY(dlg.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->isAncestorOf(QApplication::focusWidget()));
        // Shift+Tab comes back, and Return still makes a second line.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(field->hasFocus());
        // Typed text goes in at the cursor, so it must stand at the end for the new line to follow
        // "Ant 1".
        field->moveCursor(QTextCursor::End);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, QStringLiteral("20m"));
        QCOMPARE(dlg.antennaButtons().first()->text(), QStringLiteral("Ant 1\n20m"));
    }

    // Samples as large as the buttons of a large panel: the dialog stays within the screen, its
    // samples scroll and OK and Cancel stay in view.
    void largeSamplesScrollWithinTheScreen()
    {
        Panel panel({"Ant 1", "Ant 2", "Ant 3", "Ant 4", "Ant 5", "Ant 6"}, {"Radio 1", "Radio 2", "Radio 3"});
        // Resizing comes before the dialog is built because the samples already have their sizes
        // when its constructor returns. Six antennas of 300 pixels need at least 1800 pixels side
        // by side.
        for (CAntennaButton *b : panel.antennas + panel.radios)
            b->resize(300, 260);
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QRect screen = dlg.screen()->availableGeometry();
        // The frame geometry includes the title bar and borders, so the check covers the whole
        // window and not just its contents.
        QVERIFY2(screen.contains(dlg.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3 x %4 in %5 x %6").arg(dlg.frameGeometry().x()).arg(dlg.frameGeometry().y()).arg(dlg.frameGeometry().width()).arg(dlg.frameGeometry().height()).arg(screen.width()).arg(screen.height())));
        for (QAbstractButton *button : dlg.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons()) {
            // A button's position is relative to its parent, so it is mapped to global coordinates
            // before being compared with the screen rectangle.
            const QRect where(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(screen.contains(where) && button->isVisible(), qPrintable(button->text()));
        }
        // The samples keep the panel's size and can be scrolled to.
        auto *scroll = dlg.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(dlg.antennaButtons().last()->size(), QSize(300, 260));
        scroll->ensureWidgetVisible(dlg.radioButtons().last());
        // The visible region is empty while the scroll area clips the sample completely. One
        // visible part is enough to pass, and the check is retried while the scrolling takes
        // effect.
        QTRY_VERIFY(!dlg.radioButtons().last()->visibleRegion().isEmpty());
    }

    void firstAntennaIsPickedOnOpening()
    {
        Panel panel({"Ant 1", "Ant 2"}, {"Radio 1"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        QCOMPARE(checkedStates(dlg.antennaButtons()), QList<bool>({true, false}));
        QCOMPARE(checkedStates(dlg.radioButtons()), QList<bool>({false}));
        QCOMPARE(editor(dlg)->toPlainText(), QStringLiteral("Ant 1"));
    }

    void typingEditsOnlyThePickedSample()
    {
        Panel panel({"Ant 1", "Ant 2"}, {"Radio 1"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QPlainTextEdit *edit = editor(dlg);
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        // The caption follows each keystroke, so the line break shows up at once, before the
        // second line has any text.
        QCOMPARE(dlg.antennaButtons().at(0)->text(), QStringLiteral("Ant 1\n"));
        QTest::keyClicks(edit, QStringLiteral("Yagi"));
        QCOMPARE(dlg.antennaButtons().at(0)->text(), QStringLiteral("Ant 1\nYagi"));
        QCOMPARE(dlg.antennaButtons().at(1)->text(), QStringLiteral("Ant 2"));
        // Edits stay on the sample; the panel's own button keeps its caption.
        QCOMPARE(panel.antennas.at(0)->text(), QStringLiteral("Ant 1"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(dlg.antennaButtons().at(0)->text(), QStringLiteral("Ant 1\nYag"));
    }

    void pickingAnotherSampleKeepsTheLastCaption()
    {
        Panel panel({"Ant 1", "Ant 2"}, {"Radio 1", "Radio 2"});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QPlainTextEdit *edit = editor(dlg);
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral(" HF"));

        // The pick is exclusive across both rows, although the samples sit in two different
        // frames: picking a radio must also uncheck the antenna.
        QTest::mouseClick(dlg.radioButtons().at(1), Qt::LeftButton);
        QCOMPARE(checkedStates(dlg.antennaButtons()), QList<bool>({false, false}));
        QCOMPARE(checkedStates(dlg.radioButtons()), QList<bool>({false, true}));
        QCOMPARE(edit->toPlainText(), QStringLiteral("Radio 2"));
        // Loading "Radio 2" into the field changes its text too. If that change were still written
        // to the earlier pick, the first antenna would read "Radio 2" here instead of "Ant 1 HF".
        QCOMPARE(captions(dlg.antennaButtons()), QStringList({"Ant 1 HF", "Ant 2"}));

        QTest::mouseClick(dlg.antennaButtons().at(1), Qt::LeftButton);
        QCOMPARE(checkedStates(dlg.antennaButtons()), QList<bool>({false, true}));
        QCOMPARE(checkedStates(dlg.radioButtons()), QList<bool>({false, false}));
        QCOMPARE(edit->toPlainText(), QStringLiteral("Ant 2"));
        QCOMPARE(captions(dlg.radioButtons()), QStringList({"Radio 1", "Radio 2"}));

        // Clicking the picked sample again keeps it picked.
        QTest::mouseClick(dlg.antennaButtons().at(1), Qt::LeftButton);
        // A checkable button normally toggles on a click, so without the exclusive pick this
        // second click would leave both antennas unchecked.
        QCOMPARE(checkedStates(dlg.antennaButtons()), QList<bool>({false, true}));
        QCOMPARE(captions(panel.antennas), QStringList({"Ant 1", "Ant 2"}));
    }

    void noRadiosDropsTheRadioRow()
    {
        Panel panel({"Ant 1", "Ant 2"}, {});
        CAntennaLabelEditorDialog dlg(panel.antennas, panel.radios, nullptr);
        QVERIFY(dlg.radioButtons().isEmpty());
        // The frame for radio samples goes when there are none, but its label stays and must still
        // be visible once the dialog is shown.
        QVERIFY(!dlg.findChild<QFrame *>(QStringLiteral("radiobuttonsFrame")));
        auto *caption = dlg.findChild<QLabel *>(QStringLiteral("label_3"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("Radios:"));
        QVERIFY(!dlg.findChild<QWidget *>(QStringLiteral("dumyButton")));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(caption->isVisible());
        QCOMPARE(editor(dlg)->toPlainText(), QStringLiteral("Ant 1"));
    }

    void noButtonsAtAll()
    {
        CAntennaLabelEditorDialog dlg({}, {}, nullptr);
        QVERIFY(dlg.antennaButtons().isEmpty());
        QVERIFY(!dlg.findChild<QWidget *>(QStringLiteral("dumyButton")));
        // Typing with no sample picked has nothing to write into.
        QTest::keyClicks(editor(dlg), QStringLiteral("x"));
        // The field accepts text even with no sample behind it, so the typing path has to cope
        // with having no picked button.
        QCOMPARE(editor(dlg)->toPlainText(), QStringLiteral("x"));
    }
};

// Supplies main() with an application object, which widgets need before they can be created. The
// moc include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestCAntennaLabelEditorDialog)
#include "tst_cantennalabeleditordialog.moc"
