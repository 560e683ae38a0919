/*
 * Drives a memory button with simulated mouse and key events and checks how its built-in number
 * editor opens, steps and closes. Most tests build a Window, wait until it is active because
 * keyboard focus depends on that, and then hold the button down until its hold timer shows the
 * editor. Typing or stepping changes only the editor's value. Leaving the editor writes the number
 * to the button's caption and emits onMemoryValueChanged once. The signal spies are attached
 * before the hold, so an announcement made by merely opening the editor would be counted too.
 */
#include "widgets/cmemorybutton.h"
#include "widgets/cmemorybuttonspinedit.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TestCMemoryButton : public QObject
{
    Q_OBJECT

private:
    // A short hold for the tests that only need the editor open; shortPressOpensNothing keeps the
    // button's own.
    static constexpr int ShortHoldMs = 200;

    // A window with the memory button and a second widget that can take the focus.
    struct Window
    {
        // The button and the line edit are children of top, so they are destroyed with it and the
        // raw pointers need no cleanup.
        explicit Window(int holdMs = ShortHoldMs)
        {
            auto *layout = new QVBoxLayout(&top);
            button = new CMemoryButton(&top);
            button->setHoldMilliseconds(holdMs);
            button->setText(QStringLiteral("M1"));
            button->setMinimumSize(80, 46);
            other = new QLineEdit(&top);
            layout->addWidget(button);
            layout->addWidget(other);
            top.show();
            QApplication::setActiveWindow(&top);
            // This has to run before the first editor() call, which creates the editor as a child
            // of the button. The two checks after that call show that it is findable there and
            // that a second call returns the same object.
            QVERIFY2(!button->findChild<CMemoryButtonSpinEdit *>(), "made before it is needed");
            editor = button->editor();
            QCOMPARE(button->findChild<CMemoryButtonSpinEdit *>(), editor);
            QCOMPARE(button->editor(), editor);
        }
        QWidget top;
        CMemoryButton *button = nullptr;
        QLineEdit *other = nullptr;
        CMemoryButtonSpinEdit *editor = nullptr;
    };

    // The spin box keeps its text and selection in an inner line edit, which is the place to read
    // what is selected.
    static QLineEdit *editorLine(CMemoryButtonSpinEdit *editor) { return editor->findChild<QLineEdit *>(); }

    // Holds the button until its editor opens.
    static bool holdOpen(Window &w)
    {
        // The button stays down while qWaitFor runs the event loop, which lets the hold timer
        // fire. The wait ends as soon as the editor shows, or after ten seconds with false. The
        // release is sent in both cases, so the button is not left pressed.
        QTest::mousePress(w.button, Qt::LeftButton);
        const bool opened = QTest::qWaitFor([&] { return w.editor->isVisible(); }, 10000);
        QTest::mouseRelease(w.button, Qt::LeftButton);
        return opened;
    }

private slots:
    void construction()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        // A failed check in Window's constructor returns only from the constructor, so the pointer
        // is tested before it is used.
        QVERIFY(w.editor);
        QVERIFY(!w.editor->isVisible());
        QCOMPARE(w.editor->minimum(), 0);
        QCOMPARE(w.editor->maximum(), 359);
        QVERIFY(w.editor->wrapping());
        QVERIFY(!w.button->isLocked());
        QVERIFY(!w.button->isPending());
        QVERIFY(w.button->isEnabled());
        QCOMPARE(w.button->styleSheet(), QStringLiteral("font-size: 14px; font-weight: bold;"));
        // The editor covers the top 20 pixels over the whole width, after every resize.
        QCOMPARE(w.editor->geometry(), QRect(0, 0, w.button->width(), 20));
        // The layout passes the extra 60 pixels on to the button through events, so the editor's
        // new width is polled for instead of being compared at once.
        w.top.resize(w.top.width() + 60, w.top.height());
        QTRY_COMPARE_WITH_TIMEOUT(w.editor->geometry(), QRect(0, 0, w.button->width(), 20), 5000);
    }

    void pendingLook()
    {
        CMemoryButton b(nullptr);
        // Pending disables the button and adds a white background to its style. Clearing it has to
        // restore both, down to the exact style string of a fresh button.
        b.setPending(true);
        QVERIFY(b.isPending());
        QVERIFY(!b.isEnabled());
        QCOMPARE(b.styleSheet(), QStringLiteral("font-size: 14px; font-weight: bold; background-color: white"));
        b.setPending(false);
        QVERIFY(!b.isPending());
        QVERIFY(b.isEnabled());
        QCOMPARE(b.styleSheet(), QStringLiteral("font-size: 14px; font-weight: bold;"));
    }

    void holdOpensEditorWithNumberSelected_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("selected");
        QTest::newRow("preset") << "42" << 42 << "42";
        QTest::newRow("three digits") << "315" << 315 << "315";
        // A caption that is not a number opens the editor at 0, with that 0 selected.
        QTest::newRow("default caption") << "M3" << 0 << "0";
    }
    void holdOpensEditorWithNumberSelected()
    {
        QFETCH(QString, caption);
        QFETCH(int, value);
        QFETCH(QString, selected);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.button->setText(caption);
        QSignalSpy changed(w.button, &CMemoryButton::onMemoryValueChanged);

        QVERIFY(holdOpen(w));
        QCOMPARE(w.editor->geometry(), QRect(0, 0, w.button->width(), 20));
        QCOMPARE(w.editor->value(), value);
        QCOMPARE(editorLine(w.editor)->selectedText(), selected);
        QTRY_VERIFY_WITH_TIMEOUT(w.editor->hasFocus(), 5000);
        QCOMPARE(changed.count(), 0);
    }

    void shortPressOpensNothing()
    {
        // Uses the button's own hold time, because the short one would already have opened the
        // editor during the one-second press.
        Window w(CMemoryButton::HoldMilliseconds);
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        QSignalSpy clicked(w.button, &QAbstractButton::clicked);
        QElapsedTimer held;
        // Started before the press, so the measured time can only be longer than the real hold,
        // not shorter.
        held.start();
        QTest::mousePress(w.button, Qt::LeftButton);
        QTest::qWait(1000);
        // A badly overloaded machine may overshoot the wait past the hold time; that says nothing about the button.
        if (held.elapsed() >= 1450)
            QSKIP("the one-second press lasted too long to tell a short press from a hold");
        QTest::mouseRelease(w.button, Qt::LeftButton);
        // A press shorter than the hold time still counts as an ordinary click.
        QCOMPARE(clicked.count(), 1);
        // Well past the hold time: the release stopped the timer.
        QTest::qWait(1500);
        QVERIFY(!w.editor->isVisible());
    }

    void lockedNeverOpens()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.button->setText(QStringLiteral("+180"));
        // Locking suppresses the editor but not the click: the release after five hold times, 1000
        // ms, still emits clicked once and the caption stays as it was.
        w.button->setLocked(true);
        QVERIFY(w.button->isLocked());
        QSignalSpy clicked(w.button, &QAbstractButton::clicked);
        QTest::mousePress(w.button, Qt::LeftButton);
        // Well past the hold time, and no editor.
        QTest::qWait(5 * ShortHoldMs);
        QVERIFY(!w.editor->isVisible());
        QTest::mouseRelease(w.button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(w.button->text(), QStringLiteral("+180"));
    }

    void editorWraps_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // The range 0 to 359 is a closed circle: one step down from 0 gives 359, and one step up
        // from 359 gives 0.
        QTest::newRow("down from 0") << "0" << int(Qt::Key_Down) << 359;
        QTest::newRow("up from 359") << "359" << int(Qt::Key_Up) << 0;
        QTest::newRow("up from 10") << "10" << int(Qt::Key_Up) << 11;
    }
    void editorWraps()
    {
        QFETCH(QString, caption);
        QFETCH(int, key);
        QFETCH(int, expected);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.button->setText(caption);
        QSignalSpy changed(w.button, &CMemoryButton::onMemoryValueChanged);
        QVERIFY(holdOpen(w));
        QTest::keyClick(w.editor, Qt::Key(key));
        QCOMPARE(w.editor->value(), expected);
        // Stepping is not leaving.
        QVERIFY(w.editor->isVisible());
        QCOMPARE(changed.count(), 0);
    }

    void editorRejectsOutOfRange()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.button->setText(QStringLiteral("12"));
        QVERIFY(holdOpen(w));
        // The 12 is selected when the editor opens, so the 4 replaces it and the value runs 4, 40.
        QTest::keyClicks(w.editor, QStringLiteral("400"));
        QCOMPARE(w.editor->value(), 40);           // the third digit would leave the range
        QTest::keyClick(w.editor, Qt::Key_Escape); // only what a spin box does
        QVERIFY(w.editor->isVisible());
    }

    void leavingEndsTheEdit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("return") << "return";
        QTest::newRow("enter") << "enter";
        QTest::newRow("click elsewhere") << "focus";
    }
    void leavingEndsTheEdit()
    {
        QFETCH(QString, how);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.button->setText(QStringLiteral("100"));
        QSignalSpy changed(w.button, &CMemoryButton::onMemoryValueChanged);
        QVERIFY(holdOpen(w));
        QTRY_VERIFY_WITH_TIMEOUT(w.editor->hasFocus(), 5000);
        // The whole number is selected, so typing replaces it.
        QTest::keyClicks(w.editor, QStringLiteral("275"));
        QCOMPARE(w.editor->value(), 275);
        // Typing alone announces nothing; the signal waits until the edit ends.
        QCOMPARE(changed.count(), 0);

        if (how == "return") {
            QTest::keyClick(w.editor, Qt::Key_Return);
        } else if (how == "enter") {
            // The Enter key of the number pad has its own key code and carries the keypad
            // modifier, so it is tested apart from Return.
            QTest::keyClick(w.editor, Qt::Key_Enter, Qt::KeypadModifier);
        } else {
            // Clicking the line edit moves the focus there, which ends the edit without any key.
            QTest::mouseClick(w.other, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(w.other->hasFocus(), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(changed.first().first().toInt(), 275);
        QVERIFY(!w.editor->isVisible());
        QCOMPARE(w.button->text(), QStringLiteral("275"));
        // One edit, one announcement.
        QTest::qWait(200);
        // Hiding a focused editor also takes its focus away, so Return could end the same edit
        // twice. The pause before this check gives a late second signal time to arrive.
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestCMemoryButton)
#include "tst_cmemorybutton.moc"
