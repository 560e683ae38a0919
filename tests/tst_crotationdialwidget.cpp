/*
 * Drives a rotation dial with synthetic mouse events and checks its value, its busy flag and its
 * three signals. A left press starts a gesture and makes the dial busy, each move announces a
 * provisional value, and the release ends the gesture and announces the final value if it differs
 * from the one at the start. Updates from outside are dropped in between unless forced. The last
 * test compares rendered images to see that the index mark follows the value.
 */
#include "widgets/crotationdialwidget.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

void moveTo(QWidget *w, const QPoint &pos, Qt::MouseButtons buttons)
{
    // A move has no button that caused it, hence NoButton; the held ones go in the buttons
    // argument. sendEvent delivers before it returns, so callers can check the result at once.
    QMouseEvent ev(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

} // namespace

class TestCRotationDialWidget : public QObject
{
    Q_OBJECT

private slots:
    void setRotationStoresUnchangedUnlessBusy()
    {
        CRotationDialWidget dial(nullptr);
        QCOMPARE(dial.rotation(), 0);
        QVERIFY(!dial.isBusy());
        // The dial keeps 400 as given and does not wrap it to 40. While busy, the unforced 100 is
        // dropped and the forced one is taken.
        dial.setRotation(400, false);
        QCOMPARE(dial.rotation(), 400);
        dial.setBusy(true);
        dial.setRotation(100, false);
        QCOMPARE(dial.rotation(), 400);
        dial.setRotation(100, true);
        QCOMPARE(dial.rotation(), 100);
    }

    void verticalDrag_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("expected");
        // One pixel is one degree and up is positive: 10 - 30 = -20, which wraps to 340.
        QTest::newRow("10 down 30") << 10 << QPoint(0, 30) << 340;
        QTest::newRow("350 up 20") << 350 << QPoint(0, -20) << 10;
        QTest::newRow("sideways ignored") << 90 << QPoint(25, -5) << 95;
        // More than one turn has to be wrapped: 0 - 725 = -725, and adding three turns (1080)
        // gives 355.
        QTest::newRow("more than a turn down") << 0 << QPoint(0, 725) << 355;
    }
    void verticalDrag()
    {
        QFETCH(int, start);
        QFETCH(QPoint, offset);
        QFETCH(int, expected);

        CRotationDialWidget dial(nullptr);
        dial.resize(60, 60);
        dial.setRotation(start, true);
        // The spies are attached after the start value is set, so their counts cover the gesture
        // alone.
        QSignalSpy started(&dial, &CRotationDialWidget::onRotationStarted);
        QSignalSpy changing(&dial, &CRotationDialWidget::onRotationChanging);
        QSignalSpy changed(&dial, &CRotationDialWidget::onRotationChanged);

        const QPoint from(30, 20);
        const QPoint to = from + offset;
        QTest::mousePress(&dial, Qt::LeftButton, Qt::NoModifier, from);
        QCOMPARE(started.count(), 1);
        QVERIFY(dial.isBusy());
        dial.setRotation(123, false); // polling must not fight the drag
        moveTo(&dial, to, Qt::LeftButton);
        QCOMPARE(dial.rotation(), expected);
        QCOMPARE(changing.count(), 1);
        QCOMPARE(changing.first().first().toInt(), expected);
        // The final signal is held back until the release; a move sends just the provisional one.
        QCOMPARE(changed.count(), 0);

        QTest::mouseRelease(&dial, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(!dial.isBusy());
        QCOMPARE(dial.rotation(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), expected);
    }

    void pressAndReleaseInPlaceAnnouncesNoChange()
    {
        CRotationDialWidget dial(nullptr);
        dial.resize(60, 60);
        dial.setRotation(10, true);
        QSignalSpy started(&dial, &CRotationDialWidget::onRotationStarted);
        QSignalSpy changed(&dial, &CRotationDialWidget::onRotationChanged);
        QTest::mousePress(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QTest::mouseRelease(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QCOMPARE(started.count(), 1);
        // The press announces a start, but with the value still 10 the release has no change to
        // report.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(dial.rotation(), 10);
        QVERIFY(!dial.isBusy());

        // Dragging away and back again is no change either.
        QTest::mousePress(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        moveTo(&dial, QPoint(30, 40), Qt::LeftButton);
        // Ten pixels down from 10 gives 0.
        QCOMPARE(dial.rotation(), 0);
        // No move back to (30, 30) is sent, so the return to 10 has to come from the release event
        // itself.
        QTest::mouseRelease(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QCOMPARE(dial.rotation(), 10);
        QCOMPARE(changed.count(), 0);
    }

    void otherButtonsAreIgnored_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void otherButtonsAreIgnored()
    {
        QFETCH(int, button);
        const auto b = Qt::MouseButton(button);
        CRotationDialWidget dial(nullptr);
        dial.resize(60, 60);
        dial.setRotation(10, true);
        QSignalSpy started(&dial, &CRotationDialWidget::onRotationStarted);
        QSignalSpy changing(&dial, &CRotationDialWidget::onRotationChanging);
        QSignalSpy changed(&dial, &CRotationDialWidget::onRotationChanged);
        QTest::mousePress(&dial, b, Qt::NoModifier, QPoint(30, 10));
        // With the left button these 40 pixels down would give 10 - 40 = -30, wrapped to 330.
        moveTo(&dial, QPoint(30, 50), b);
        QTest::mouseRelease(&dial, b, Qt::NoModifier, QPoint(30, 50));
        QCOMPARE(dial.rotation(), 10);
        QVERIFY(!dial.isBusy());
        QCOMPARE(started.count(), 0);
        QCOMPARE(changing.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void leftWithAnotherButtonHeldIsIgnored()
    {
        CRotationDialWidget dial(nullptr);
        dial.resize(60, 60);
        dial.setRotation(10, true);
        QSignalSpy started(&dial, &CRotationDialWidget::onRotationStarted);
        // Left is the button that caused this press, but the state says right is held as well. A
        // drag starts only if left is held alone, so looking at the causing button would not be
        // enough.
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(30, 10), dial.mapToGlobal(QPoint(30, 10)), Qt::LeftButton,
                          Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &press);
        moveTo(&dial, QPoint(30, 40), Qt::LeftButton | Qt::RightButton);
        QCOMPARE(started.count(), 0);
        QCOMPARE(dial.rotation(), 10);
    }

    void indexMarkTurnsWithValue()
    {
        CRotationDialWidget dial(nullptr);
        dial.resize(80, 80);
        // At 0 the mark points down and to the right, at 180 up and to the left.
        const QPoint lowerRight(40 + 14, 40 + 14);
        // An offset of 14 on both axes lies on the diagonal, about 20 pixels from the centre of
        // the 80 by 80 dial.
        const QPoint upperLeft(40 - 14, 40 - 14);
        auto brightness = [](const QImage &img, const QPoint &p) { return qGray(img.pixel(p)); };

        dial.setRotation(0, true);
        const QImage at0 = dial.grab().toImage();
        dial.setRotation(180, true);
        const QImage at180 = dial.grab().toImage();
        // The same pixel is compared between two images, so shading that does not turn with the
        // value cancels out. The margin of 20, on a grey scale of 0 to 255, keeps slight rendering
        // differences from passing as the mark.
        QVERIFY(brightness(at0, lowerRight) > brightness(at180, lowerRight) + 20);
        QVERIFY(brightness(at180, upperLeft) > brightness(at0, upperLeft) + 20);
    }
};

QTEST_MAIN(TestCRotationDialWidget)
#include "tst_crotationdialwidget.moc"
