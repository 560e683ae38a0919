/*
 * Tests a numeric rotation display that is changed by the wheel and not by dragging. The first
 * wheel notch starts a gesture and makes the widget busy, further notches announce provisional
 * values, and the final value is sent once the wheel has rested or at the release if the left
 * button is held. Tests of the resting case therefore have to run the event loop through
 * QSignalSpy::wait. Other tests cover wrapping, locking and coarse steps, and the painting tests
 * read colours from grabbed images, because the drawn digits can't be queried.
 */
#include "widgets/crotationdigitaldisplaywidget.h"

#include <QFontDatabase>
#include <QImage>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

namespace {

// One wheel notch is 120 eighths of a degree; positive turns up.
void wheel(QWidget *w, int notches, Qt::MouseButtons buttons = Qt::NoButton)
{
    const QPointF pos = w->rect().center();
    // The pixel delta is left empty and the direction is marked as not inverted, so the turn is
    // carried by the angle delta alone.
    QWheelEvent ev(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, 120 * notches), buttons, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
}

void dragTo(QWidget *w, const QPoint &pos, Qt::MouseButtons buttons)
{
    // Built by hand so that the held buttons can be chosen, including none. The event goes
    // straight to the widget and is handled before the call returns.
    QMouseEvent ev(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

// Pixels inside the outline whose colour is close to the given one.
int countColour(const QImage &img, const QColor &c, int tolerance = 12)
{
    // Four pixels at each edge are skipped. The tolerance applies to each channel separately: for
    // grey 102 and tolerance 12, values from 90 to 114 match, so blended edge pixels outside that
    // range are not counted.
    int n = 0;
    for (int y = 4; y < img.height() - 4; ++y) {
        for (int x = 4; x < img.width() - 4; ++x) {
            const QColor p = img.pixelColor(x, y);
            if (qAbs(p.red() - c.red()) <= tolerance && qAbs(p.green() - c.green()) <= tolerance &&
                qAbs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

// Records the three gesture signals of one widget. Create it after the start value is set, so that
// the counts begin with the gesture under test.
struct Spies
{
    explicit Spies(CRotationDigitalDisplayWidget *d)
        : started(d, &CRotationDigitalDisplayWidget::onRotationStarted),
          changing(d, &CRotationDigitalDisplayWidget::onRotationChanging),
          changed(d, &CRotationDigitalDisplayWidget::onRotationChanged)
    {}
    QSignalSpy started;
    QSignalSpy changing;
    QSignalSpy changed;
};

} // namespace

class TestCRotationDigitalDisplayWidget : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        QCOMPARE(d.rotation(), 0);
        QVERIFY(!d.isBusy());
        QVERIFY(!d.isSelected());
        QVERIFY(!d.isLocked());
        // Strong focus is taken by Tab and by click, but not by turning the wheel over the widget.
        QCOMPARE(d.focusPolicy(), Qt::StrongFocus);
        // The seven-segment face comes from the compiled-in font.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":images/digital.ttf"));
        // addApplicationFont returns -1 when the font can't be loaded. The family name is read
        // from the loaded font, so the test does not depend on how it is spelled.
        QVERIFY(id != -1);
        QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());
        QCOMPARE(d.font().family(), QFontDatabase::applicationFontFamilies(id).first());
    }

    void setRotationWrapsOnce_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("expected");
        QTest::newRow("in range") << 123 << false << 123;
        QTest::newRow("359 stays") << 359 << false << 359;
        QTest::newRow("360 to 0") << 360 << false << 0;
        QTest::newRow("400 to 40") << 400 << false << 40;
        QTest::newRow("-1 to 359") << -1 << true << 359;
        QTest::newRow("-10 to 350") << -10 << false << 350;
        // A single turn is added or taken away, so values further out stay outside 0 to 359: 725 -
        // 360 = 365 and -400 + 360 = -40. Callers have to pass values within one turn of the
        // range.
        QTest::newRow("725 only once") << 725 << true << 365;
        QTest::newRow("-400 only once") << -400 << false << -40;
    }
    void setRotationWrapsOnce()
    {
        QFETCH(int, value);
        QFETCH(bool, force);
        QFETCH(int, expected);
        CRotationDigitalDisplayWidget d(nullptr);
        d.setRotation(value, force);
        QCOMPARE(d.rotation(), expected);
    }

    void busyDropsUnforcedUpdates()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.setRotation(20, false);
        // Busy blocks just the unforced updates; the forced 100 gets through, and clearing the
        // flag lets the unforced 7 in again.
        d.setBusy(true);
        d.setRotation(100, false);
        QCOMPARE(d.rotation(), 20);
        d.setRotation(100, true);
        QCOMPARE(d.rotation(), 100);
        d.setBusy(false);
        d.setRotation(7, false);
        QCOMPARE(d.rotation(), 7);
    }

    void oneNotchDownFromZero()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        Spies s(&d);
        // One step down from 0 wraps to 359. This first notch sends the start signal alone,
        // although the value has already moved.
        wheel(&d, -1);
        QCOMPARE(d.rotation(), 359);
        QVERIFY(d.isBusy());
        QCOMPARE(s.started.count(), 1);
        QCOMPARE(s.changing.count(), 0);
        QCOMPARE(s.changed.count(), 0);
        // Outside updates must not fight the operator during the gesture.
        d.setRotation(5, false);
        QCOMPARE(d.rotation(), 359);

        // No further input is sent, so the final signal has to come from the running event loop.
        // The 5000 ms are an upper limit, as wait returns as soon as the signal arrives.
        QVERIFY(s.changed.wait(5000));
        QCOMPARE(s.changed.count(), 1);
        QCOMPARE(s.changed.first().first().toInt(), 359);
        QVERIFY(!d.isBusy());
        QCOMPARE(s.started.count(), 1);
    }

    void quickNotchesMakeOneGesture()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.setRotation(10, true);
        Spies s(&d);
        wheel(&d, 1);
        wheel(&d, 1);
        wheel(&d, 1);
        QCOMPARE(d.rotation(), 13);
        QCOMPARE(s.started.count(), 1);
        // The notches give 11, 12 and 13. The first is covered by the start signal, so just 12 and
        // 13 are announced as changing.
        QCOMPARE(s.changing.count(), 2);
        QCOMPARE(s.changing.at(0).first().toInt(), 12);
        QCOMPARE(s.changing.at(1).first().toInt(), 13);
        QCOMPARE(s.changed.count(), 0);

        QVERIFY(s.changed.wait(5000));
        QCOMPARE(s.changed.first().first().toInt(), 13);
        // The next notch starts a new gesture.
        wheel(&d, -1);
        // The final signal closed the first gesture, so this notch counts as a second start and
        // gets a final signal of its own.
        QCOMPARE(s.started.count(), 2);
        QVERIFY(s.changed.wait(5000));
        QCOMPARE(s.changed.count(), 2);
        QCOMPARE(s.changed.last().first().toInt(), 12);
    }

    void settledEvenWhenBackAtStart()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.setRotation(50, true);
        QSignalSpy changed(&d, &CRotationDigitalDisplayWidget::onRotationChanged);
        wheel(&d, 1);
        wheel(&d, -1);
        QCOMPARE(d.rotation(), 50);
        // The value goes 50, 51, 50, and the final signal is still sent. A wheel gesture always
        // reports its end here, even with no net change, so a receiver that saw the start is not
        // left waiting.
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.first().first().toInt(), 50);
    }

    void coarseStepsWithMiddleButton_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("notch");
        QTest::addColumn<int>("expected");
        // The value is first cut down to a multiple of ten and then moved by ten: 347 becomes 340,
        // then 350.
        QTest::newRow("347 up") << 347 << 1 << 350;
        // Cutting down comes first here too, so 347 goes to 340 and then 330, a drop of 17 degrees
        // and not 7.
        QTest::newRow("347 down") << 347 << -1 << 330;
        // 5 is cut to 0, and 0 - 10 = -10 wraps to 350.
        QTest::newRow("5 down") << 5 << -1 << 350;
        QTest::newRow("355 up") << 355 << 1 << 0;
        QTest::newRow("340 up") << 340 << 1 << 350;
    }
    void coarseStepsWithMiddleButton()
    {
        QFETCH(int, start);
        QFETCH(int, notch);
        QFETCH(int, expected);
        CRotationDigitalDisplayWidget d(nullptr);
        d.resize(90, 30);
        d.setRotation(start, true);
        QSignalSpy started(&d, &CRotationDigitalDisplayWidget::onRotationStarted);
        QTest::mousePress(&d, Qt::MiddleButton);
        // The middle button alone does not start a change.
        QCOMPARE(started.count(), 0);
        QVERIFY(!d.isBusy());
        // The wheel event also lists the middle button as held, as a real one would, so press and
        // wheel state agree.
        wheel(&d, notch, Qt::MiddleButton);
        QCOMPARE(d.rotation(), expected);
        QCOMPARE(started.count(), 1);
        QTest::mouseRelease(&d, Qt::MiddleButton);
        // Released: back to single degrees.
        wheel(&d, 1);
        QCOMPARE(d.rotation(), expected == 359 ? 0 : expected + 1);
    }

    void leftPressAndDrag()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.resize(90, 30);
        d.setRotation(77, true);
        Spies s(&d);
        QTest::mousePress(&d, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(d.isBusy());
        QCOMPARE(s.started.count(), 1);
        // The moves differ in both directions, yet the value stays 77. Each move with the left
        // button held repeats that value in a changing signal.
        dragTo(&d, QPoint(40, 25), Qt::LeftButton);
        dragTo(&d, QPoint(50, 0), Qt::LeftButton);
        // Dragging only announces; the value stays.
        QCOMPARE(s.changing.count(), 2);
        QCOMPARE(s.changing.at(1).first().toInt(), 77);
        QCOMPARE(d.rotation(), 77);
        // A move without the left button held announces nothing.
        dragTo(&d, QPoint(20, 5), Qt::NoButton);
        QCOMPARE(s.changing.count(), 2);
        QTest::mouseRelease(&d, Qt::LeftButton, Qt::NoModifier, QPoint(50, 0));
        QVERIFY(!d.isBusy());
        // The value is the same as at the press, so the release ends the gesture without a final
        // signal.
        QCOMPARE(s.changed.count(), 0);
    }

    void wheelWhileLeftHeldChangesOnRelease()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.resize(90, 30);
        d.setRotation(100, true);
        QSignalSpy changed(&d, &CRotationDigitalDisplayWidget::onRotationChanged);
        QTest::mousePress(&d, Qt::LeftButton);
        wheel(&d, 1, Qt::LeftButton);
        QTest::mouseRelease(&d, Qt::LeftButton);
        // There is no wait: with the left button held, the release itself delivers the final
        // value, 100 + 1 = 101. The count of 1 rules out a second signal at this point.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 101);
    }

    void lockedIgnoresWheelOnly()
    {
        CRotationDigitalDisplayWidget d(nullptr);
        d.resize(90, 30);
        d.setRotation(200, true);
        d.setLocked(true);
        QVERIFY(d.isLocked());
        Spies s(&d);
        // Both directions are tried, and neither moves the value, makes the widget busy or sends a
        // signal.
        wheel(&d, 1);
        wheel(&d, -3);
        QCOMPARE(d.rotation(), 200);
        QVERIFY(!d.isBusy());
        QCOMPARE(s.started.count(), 0);
        QCOMPARE(s.changing.count(), 0);

        QTest::mousePress(&d, Qt::LeftButton);
        // The lock does not cover the mouse buttons: a left press still starts a gesture and a
        // drag still announces the unchanged 200.
        QCOMPARE(s.started.count(), 1);
        dragTo(&d, QPoint(5, 5), Qt::LeftButton);
        QCOMPARE(s.changing.count(), 1);
        QCOMPARE(s.changing.first().first().toInt(), 200);
        QTest::mouseRelease(&d, Qt::LeftButton);
        // A final signal from the wheel would come late, so checking straight after the release
        // could miss it. The pause runs the event loop to give it time to arrive.
        QTest::qWait(1300);
        QCOMPARE(s.changed.count(), 0);
    }

    void digitsFitInsideThePanel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("map display") << QSize(60, 22);
        QTest::newRow("panel display") << QSize(90, 34);
        QTest::newRow("large") << QSize(150, 50);
    }
    void digitsFitInsideThePanel()
    {
        QFETCH(QSize, size);
        CRotationDigitalDisplayWidget d(nullptr);
        d.resize(size);
        d.setSelected(true);
        d.setRotation(288, true); // every segment of the last two digits lit
        const QImage img = d.grab().toImage();
        // First and last pixel row that holds a lit digit; -1 means none was found.
        int first = -1;
        int last = -1;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // The widget is selected, so its digits are orange (255, 153, 0). The limits are
                // wider than that exact colour so that slightly blended edge pixels count as well,
                // while black and grey fall outside.
                if (p.red() > 200 && p.green() > 110 && p.blue() < 60) {
                    if (first < 0)
                        first = y;
                    last = y;
                }
            }
        }
        // No segment may be cut off by the panel's edges.
        QVERIFY(first > 0);
        QVERIFY(last < img.height() - 1);

        // Losing the top segment would make a 7 read as a 1.
        d.setRotation(7, true);
        const QImage seven = d.grab().toImage();
        d.setRotation(1, true);
        // The two images have to differ somewhere, which is the case only if the bar that sets 7
        // apart from 1 is drawn.
        QVERIFY(d.grab().toImage() != seven);
    }

    void painting()
    {
        QWidget host;
        // The display is a child of host but lives on the stack. Declared after host, it is
        // destroyed first and leaves its parent; in the reverse order host would delete it and the
        // stack object would be destroyed twice.
        CRotationDigitalDisplayWidget d(&host);
        d.setGeometry(0, 0, 90, 34);
        d.setRotation(8, true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const QImage normal = d.grab().toImage();
        // Black body, grey digits, no orange.
        QVERIFY(countColour(normal, QColor(Qt::black), 4) > 1000);
        QVERIFY(countColour(normal, QColor(102, 102, 102)) > 30);
        QCOMPARE(countColour(normal, QColor(255, 153, 0)), 0);

        d.setSelected(true);
        QVERIFY(d.isSelected());
        const QImage selected = d.grab().toImage();
        QVERIFY(countColour(selected, QColor(255, 153, 0)) > 30);
        // Selection replaces the digit colour completely; no grey may be left beside the orange.
        QCOMPARE(countColour(selected, QColor(102, 102, 102)), 0);

        d.setSelected(false);
        d.setBusy(true);
        const QImage busy = d.grab().toImage();
        // Selection is cleared first, so both images use grey digits and the extra grey pixels
        // come from the busy state.
        QVERIFY(countColour(busy, QColor(102, 102, 102)) > countColour(normal, QColor(102, 102, 102)));

        d.setBusy(false);
        // Selected and disabled are set together to show that the disabled colour wins over
        // orange.
        d.setSelected(true);
        d.setEnabled(false);
        const QImage disabled = d.grab().toImage();
        // The tolerance of 6 accepts 45 to 57, well apart from both the black body and the normal
        // grey of 102.
        QVERIFY(countColour(disabled, QColor(51, 51, 51), 6) > 30);
        QCOMPARE(countColour(disabled, QColor(255, 153, 0)), 0);
        // "---" lights the same segments whatever the value.
        d.setRotation(123, true);
        // QImage compares pixel by pixel, so the new value must not alter anything in the disabled
        // display.
        QCOMPARE(d.grab().toImage(), disabled);
    }
};

// Widgets and fonts need a full QApplication, which this macro creates before it runs the slots.
QTEST_MAIN(TestCRotationDigitalDisplayWidget)
#include "tst_crotationdigitaldisplaywidget.moc"
