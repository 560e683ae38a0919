/*
 * Checks the exact text of the button's style sheet, the look of its states by grabbed images, and
 * what a click or the space bar does to its checked state. Each case builds a new CLedButton, so
 * nothing carries over from one to the next. The sheet and image cases work on a button that is
 * not shown; the click cases show it and wait until its window is exposed before they send input.
 */
#include "widgets/cledbutton.h"

#include <QtTest>

class TestCLedButton : public QObject
{
    Q_OBJECT

private slots:
    // A font size of -1 means none is set: neither rule has a font-size, and padding stands in the
    // checked rule alone. The sheet is compared as text, so tabs and the blanks between the rules
    // count too.
    void defaults()
    {
        CLedButton b(nullptr);
        QVERIFY(b.isCheckable());
        QCOMPARE(b.checkedBackgroundColor(), QColor(Qt::red));
        QCOMPARE(b.checkedTextColor(), QColor(255, 255, 255, 255));
        QCOMPARE(b.borderRadius(), 10);
        QCOMPARE(b.fontSize(), -1);
        QCOMPARE(b.styleSheet(),
                 QStringLiteral("QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: 10px;"
                                "\t\tbackground-color: transparent;}   QPushButton:checked{\t\tcolor: #ffffff;"
                                "\t\tborder: 1px solid #ff3030;\t\tborder-radius: 10px;\t\tpadding: 5px;"
                                "\t\tbackground: #ff0000;\t\tmin-width: 80px;}"));
    }

    // Every setter rebuilds the whole sheet at once, whatever order they come in.
    void styleSheet_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QString>("expected");

        // The radius goes into both rules; the other values are those of a new button.
        QTest::newRow("radius only")
            << 4 << -1 << QColor(Qt::red) << QColor(Qt::white)
            << QStringLiteral("QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: 4px;"
                              "\t\tbackground-color: transparent;}   QPushButton:checked{\t\tcolor: #ffffff;"
                              "\t\tborder: 1px solid #ff3030;\t\tborder-radius: 4px;\t\tpadding: 5px;"
                              "\t\tbackground: #ff0000;\t\tmin-width: 80px;}");
        // A font size brings font-size into both rules and sets the padding to 1px in both: new in
        // the first, down from 5px in the second.
        QTest::newRow("font size 8")
            << 4 << 8 << QColor(Qt::red) << QColor(Qt::white)
            << QStringLiteral(
                   "QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: 4px;"
                   "\t\tpadding: 1px;\t\tbackground-color: transparent;\t\tfont-size: 8px;}   QPushButton:checked{"
                   "\t\tcolor: #ffffff;\t\tborder: 1px solid #ff3030;\t\tborder-radius: 4px;"
                   "\t\tpadding: 1px;\t\tbackground: #ff0000;\t\tmin-width: 80px;\t\tfont-size: 8px;}");
        // The two colours touch the checked rule alone. Its border stays #ff3030 even on a green
        // background.
        QTest::newRow("power look")
            << 4 << 8 << QColor(Qt::green) << QColor(Qt::black)
            << QStringLiteral(
                   "QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: 4px;"
                   "\t\tpadding: 1px;\t\tbackground-color: transparent;\t\tfont-size: 8px;}   QPushButton:checked{"
                   "\t\tcolor: #000000;\t\tborder: 1px solid #ff3030;\t\tborder-radius: 4px;"
                   "\t\tpadding: 1px;\t\tbackground: #00ff00;\t\tmin-width: 80px;\t\tfont-size: 8px;}");
        // 0xAB, 0xCD, 0xEF gives #abcdef, and 0x0A keeps its leading zero in #0a0b0c.
        QTest::newRow("colour names are lower-case hex")
            << 12 << -1 << QColor(0xAB, 0xCD, 0xEF) << QColor(0x0A, 0x0B, 0x0C)
            << QStringLiteral("QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: 12px;"
                              "\t\tbackground-color: transparent;}   QPushButton:checked{\t\tcolor: #0a0b0c;"
                              "\t\tborder: 1px solid #ff3030;\t\tborder-radius: 12px;\t\tpadding: 5px;"
                              "\t\tbackground: #abcdef;\t\tmin-width: 80px;}");
    }
    void styleSheet()
    {
        QFETCH(int, radius);
        QFETCH(int, fontSize);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QFETCH(QString, expected);

        CLedButton b(nullptr);
        // Not the order of the columns; the sheet is read straight after the last call, with no
        // event loop in between.
        b.setFontSize(fontSize);
        b.setCheckedTextColor(text);
        b.setBorderRadius(radius);
        b.setCheckedBackgroundColor(background);
        QCOMPARE(b.styleSheet(), expected);
        QCOMPARE(b.borderRadius(), radius);
        QCOMPARE(b.fontSize(), fontSize);
        QCOMPARE(b.checkedBackgroundColor(), background);
        QCOMPARE(b.checkedTextColor(), text);
    }

    // The split asked of the box and not reported yet: a look of its own, lit or not.
    void askedLookIsItsOwn()
    {
        // A new button for each picture, the same but for its three flags. grab() draws it without
        // a window on screen.
        const auto look = [](bool checked, bool unknown, bool asked) {
            CLedButton b(nullptr);
            b.setText(QStringLiteral("SPLIT"));
            b.setBorderRadius(4);
            b.setFontSize(8);
            b.resize(45, 15);
            b.setChecked(checked);
            b.setUnknown(unknown);
            b.setAsked(asked);
            return b.grab().toImage();
        };
        // Asked wins: with checked or unknown set as well, the picture stays that of asked alone.
        // It must also differ from off, on and unknown, or the operator could not tell them apart.
        const QImage asked = look(false, false, true);
        QCOMPARE(look(true, false, true), asked);
        QCOMPARE(look(false, true, true), asked);
        QVERIFY(asked != look(false, false, false));
        QVERIFY(asked != look(true, false, false));
        QVERIFY(asked != look(false, true, false));
    }

    void fontSizeBackToDefaultDropsIt()
    {
        CLedButton b(nullptr);
        const QString plain = b.styleSheet();
        b.setFontSize(8);
        QVERIFY(b.styleSheet().contains(QStringLiteral("font-size: 8px;")));
        b.setFontSize(-1);
        // Setting 8 also changed the padding, so the whole sheet is compared, not just the font
        // size.
        QCOMPARE(b.styleSheet(), plain);
    }

    // A plain LED toggles on a click; an indicator keeps the state code gave it and only reports the click.
    void clicks_data()
    {
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("afterClick");
        QTest::newRow("plain, off") << false << false << true;
        QTest::newRow("plain, on") << false << true << false;
        QTest::newRow("indicator, off") << true << false << false;
        QTest::newRow("indicator, on") << true << true << true;
    }
    void clicks()
    {
        QFETCH(bool, indicator);
        QFETCH(bool, checked);
        QFETCH(bool, afterClick);
        CLedButton b(nullptr);
        b.setText(QStringLiteral("SPLIT"));
        b.setFontSize(8);
        b.setIndicator(indicator);
        b.setGeometry(0, 0, 45, 15);
        b.setChecked(checked);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        // Made after setChecked(), whose own toggled signal would otherwise be counted in the rows
        // that start on.
        QSignalSpy clicked(&b, &QAbstractButton::clicked);
        QSignalSpy toggled(&b, &QAbstractButton::toggled);

        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(b.isChecked(), afterClick);
        QCOMPARE(clicked.count(), 1);
        // The argument of clicked is the state after the click, so an indicator reports the state
        // it kept.
        QCOMPARE(clicked.at(0).at(0).toBool(), afterClick);
        QCOMPARE(toggled.count(), indicator ? 0 : 1);
        // Space presses a Qt button as the mouse does, so an indicator has to hold its state
        // against the keyboard too. A plain LED that began off goes on with the mouse and off
        // again here.
        QTest::keyClick(&b, Qt::Key_Space);
        QCOMPARE(b.isChecked(), checked); // toggled twice, or never
        QCOMPARE(clicked.count(), 2);

        // The state the box reports still gets through.
        b.setChecked(!b.isChecked());
        QCOMPARE(b.isChecked(), !checked);
    }
};

QTEST_MAIN(TestCLedButton)
#include "tst_cledbutton.moc"
