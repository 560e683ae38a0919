/*
 * Compares, pixel for pixel, a button that paints its own shrunk caption with a plain QPushButton
 * whose style sheet holds the same font size, and counts style events while a button is made
 * smaller. A table row brings a caption, a size and a Setup function for the button's state. The
 * test applies the state, sets the text, waits for a fitted size above zero and grabs the button;
 * drawnByTheSheet() then builds the image to compare with from the button's own getters. Both are
 * drawn under WindowSheet, so padding and base font are the same.
 */
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"

#include <QtTest>

#include <functional>
#include <memory>

using Setup = std::function<void(CFittedPushButton *)>;
Q_DECLARE_METATYPE(Setup)

namespace {

// What the main window's sheet gives every push button.
const QString WindowSheet = QStringLiteral("QPushButton { padding: 3px; font-size: 12px; }");


// The same button state drawn by the style alone, with the caption's size in the sheet: what a
// shrunk caption painted by the button must look like.
QImage drawnByTheSheet(const CFittedPushButton &button)
{
    QWidget host;
    host.setStyleSheet(WindowSheet);
    // Declared after its parent, so it is destroyed first and has left the host's children when
    // the host deletes those.
    QPushButton reference(&host);
    // Checkable first: setChecked() does nothing on a button that is not checkable.
    reference.setCheckable(true);
    reference.setChecked(button.isChecked());
    reference.setDown(button.isDown());
    reference.setEnabled(button.isEnabled());
    // Every rule of the button's sheet gets the size, as the sheet did when it carried the fit.
    QString sheet = button.styleSheet();
    // With a fitted size of 9, "color: #999999;}" becomes "color: #999999; font-size: 9px;}".
    // Placed last in the rule, it overrides a font size given earlier there. The last declaration
    // must already end in a semicolon, as none is added.
    sheet.replace(QLatin1Char('}'), QStringLiteral(" font-size: %1px;}").arg(button.fittedPixelSize()));
    reference.setStyleSheet(sheet);
    // The text as shown, not text(): a plain QPushButton does not elide its caption.
    reference.setText(button.shownText());
    reference.setGeometry(button.geometry());
    host.resize(button.parentWidget()->size());
    host.show();
    return reference.grab().toImage();
}

} // namespace

class TestCFittedPushButton : public QObject
{
    Q_OBJECT

private slots:
    // A caption too large for the button is painted by the button itself in the fitted size;
    // colour, place, shift when pressed, elision and the face must stay what the style draws.
    void shrunkCaptionLooksAsTheSheetDrawsIt_data()
    {
        QTest::addColumn<bool>("led");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Setup>("setup");
        const QString name = QStringLiteral("Beam north\n20 m");
        const QSize small(70, 44);
        // Turns a function on the concrete button into a Setup on the common base. The cast is
        // unchecked, so a row built with this needs led false, and one built with the led helper
        // below needs led true.
        const auto antenna = [](const std::function<void(CAntennaButton *)> &f) {
            return Setup([f](CFittedPushButton *b) { f(static_cast<CAntennaButton *>(b)); });
        };
        const auto led = [](const std::function<void(CLedButton *)> &f) {
            return Setup([f](CFittedPushButton *b) { f(static_cast<CLedButton *>(b)); });
        };
        QTest::newRow("antenna, unlit") << false << name << small << antenna([](CAntennaButton *) {});
        QTest::newRow("antenna, lit") << false << name << small
                                      << antenna([](CAntennaButton *b) { b->setColor(Qt::yellow); b->setChecked(true); });
        QTest::newRow("antenna, transmitting") << false << name << small << antenna([](CAntennaButton *b) {
            b->setChecked(true);
            b->setTransmitLook(true);
        });
        QTest::newRow("antenna, unknown") << false << name << small << antenna([](CAntennaButton *b) {
            b->setChecked(true);
            b->setUnknown(true);
        });
        QTest::newRow("antenna, pressed") << false << name << small
                                          << antenna([](CAntennaButton *b) { b->setDown(true); });
        QTest::newRow("antenna, disabled") << false << name << small
                                           << antenna([](CAntennaButton *b) { b->setEnabled(false); });
        // 39 characters on 50 pixels leave little more than one pixel for each, so shrinking alone
        // cannot fit them.
        QTest::newRow("antenna, elided at the smallest size")
            << false << QStringLiteral("An antenna with a very long name indeed") << QSize(50, 30)
            << antenna([](CAntennaButton *) {});
        QTest::newRow("LED, off") << true << QStringLiteral("SPLIT") << QSize(30, 18) << led([](CLedButton *) {});
        // setFontSize() puts a size into the button's own sheet; in the comparison image the
        // fitted size has to win over it.
        QTest::newRow("LED, on, own font size") << true << QStringLiteral("POWER") << QSize(30, 16)
                                                << led([](CLedButton *b) {
                                                       b->setFontSize(10);
                                                       b->setCheckedBackgroundColor(Qt::green);
                                                       b->setCheckedTextColor(Qt::black);
                                                       b->setChecked(true);
                                                   });
        QTest::newRow("LED, unknown") << true << QStringLiteral("SEND") << QSize(28, 18) << led([](CLedButton *b) {
            b->setChecked(true);
            b->setUnknown(true);
        });
    }

    void shrunkCaptionLooksAsTheSheetDrawsIt()
    {
        QFETCH(bool, led);
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QFETCH(Setup, setup);
        QWidget host;
        host.setStyleSheet(WindowSheet);
        host.resize(size + QSize(20, 20));
        // Owned here although the host is its parent: the pointer, declared later, deletes the
        // button before the host goes.
        std::unique_ptr<CFittedPushButton> owned(led ? static_cast<CFittedPushButton *>(new CLedButton(&host))
                                                     : new CAntennaButton(&host));
        CFittedPushButton *button = owned.get();
        button->setGeometry(QRect(QPoint(10, 10), size));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        setup(button);
        // Taken after setup(), which may change the sheet itself, and before setText(), so a
        // difference at the end comes from the fit.
        const QString styleBefore = button->styleSheet();
        button->setText(text);
        // Runs the event loop while waiting, so the fit may come after setText() has returned.
        QTRY_VERIFY(button->fittedPixelSize() > 0);
        QCOMPARE(button->shownFont().pixelSize(), button->fittedPixelSize());

        const QImage painted = button->grab().toImage();
        const QImage expected = drawnByTheSheet(*button);
        QCOMPARE(painted.size(), expected.size());
        QVERIFY2(painted == expected, qPrintable(QStringLiteral("caption %1 at %2 px differs from the style's drawing")
                                                     .arg(button->shownText())
                                                     .arg(button->fittedPixelSize())));
        // The fit never reached the sheet.
        QCOMPARE(button->styleSheet(), styleBefore);
    }

    // Resizing refits without ever restyling the button: restyling at every fit is what made the
    // window slow to resize.
    void resizingNeverRestyles()
    {
        QWidget host;
        // Large enough a font to go through several sizes above the smallest.
        host.setStyleSheet(QStringLiteral("QPushButton { padding: 3px; font-size: 16px; }"));
        host.resize(400, 200);
        auto *button = new CAntennaButton(&host);
        button->setGeometry(0, 0, 200, 100);
        button->setText(QStringLiteral("Beam north\n20 m"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int styleChanges = 0;
        struct Counter : QObject
        {
            int *count;
            explicit Counter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
                    ++*count;
                return false;
            }
        } counter(&styleChanges);
        // Installed once the window is exposed: the first polish belongs to showing, not to
        // resizing.
        button->installEventFilter(&counter);
        QSet<int> sizes;
        // From 200 by 100 down to 40 by 20 in steps of 8: 21 sizes.
        for (int width = 200; width >= 40; width -= 8) {
            button->resize(width, width / 2);
            QCoreApplication::processEvents();
            sizes.insert(button->fittedPixelSize());
        }
        // Proof that the caption was refitted on the way; without it, a count of no style changes
        // would say nothing about fitting.
        QVERIFY2(sizes.size() > 3, "the caption should have taken several sizes");
        QCOMPARE(styleChanges, 0);
        // Whatever was shown at the smallest width, the button's own text is still whole.
        QCOMPARE(button->text(), QStringLiteral("Beam north\n20 m"));
    }
};

QTEST_MAIN(TestCFittedPushButton)
#include "tst_cfittedpushbutton.moc"
