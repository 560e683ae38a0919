/*
 * Checks how the azimuthal map turns an antenna's displayed heading towards its target. A step per
 * tick is worked out from the start and end headings and the ticks per poll, then each tick adds
 * it, wraps at north and decides whether to stop. The order of calls matters:
 * startAnimationTimer() sets the ticks per poll and runs the timer, and startAnimation() then
 * picks the antenna and its step. Some cases call tick() directly so the headings can be compared
 * one by one, while the last leaves the work to the running timer.
 */
#include <QtTest>

#include "support/maptesting.h"
#include "widgets/cazimuthalgeometry.h"
#include "widgets/cvorlaneazimuthalwidget.h"

using namespace MapTesting;

// The current arrow's animation towards a rotor's target: its step, its ticks, where it stops.
class TestAzimuthalAnimation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills a table, and its partner then runs
    // once per row. Renaming one without the other breaks the pair.
    void animationStep_data();
    void animationStep();
    void startAnimationNullAntenna();
    void animationTicks_data();
    void animationTicks();
    void crossingGuard_data();
    void crossingGuard();
    void zeroStep_data();
    void zeroStep();
    void animationWaitsForLink();
    void animationTimerRuns();
};

void TestAzimuthalAnimation::animationStep_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");

    QTest::newRow("clockwise across north") << 350.0 << 10.0 << 2.0;
    QTest::newRow("counter-clockwise across north") << 10.0 << 350.0 << -2.0;
    // The headings differ by 190, so the size is 360 - 190 = 170, or 17 a tick over 10 ticks. The
    // sign stays negative because the target is the smaller number.
    QTest::newRow("from above to: short magnitude, backwards") << 200.0 << 10.0 << -17.0;
    QTest::newRow("plain clockwise") << 100.0 << 130.0 << 3.0;
    QTest::newRow("plain counter-clockwise") << 130.0 << 100.0 << -3.0;
    QTest::newRow("no movement") << 50.0 << 50.0 << 0.0;
    // 360 and 0 are the same heading, so the step must be 0 and not a full turn of -36.
    QTest::newRow("from north edge") << 360.0 << 0.0 << 0.0;
}

void TestAzimuthalAnimation::animationStep()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);

    QCOMPARE(CAzimuthalGeometry::animationStepFor(from, to, 10), step);

    CVorlaneAzimuthalWidget map;
    QVERIFY(map.ticksPerPoll() > 0); // usable before the controller starts the timer
    // Comes before startAnimation(), which takes no tick count of its own: 350 to 10 is 20
    // degrees, and 10 ticks make that a step of 2.
    map.startAnimationTimer(10);
    auto antenna = makeAntenna(0);
    map.startAnimation(antenna.get(), from, to);
    QCOMPARE(map.animationStep(), step);
    QCOMPARE(map.animatedAntenna(), antenna.get());
    QCOMPARE(map.ticksPerPoll(), 10.0);
    // The antenna is declared after the map and so is destroyed first; the animation is ended
    // while it still exists.
    map.stopAnimation();
}

void TestAzimuthalAnimation::startAnimationNullAntenna()
{
    CVorlaneAzimuthalWidget map;
    QCOMPARE(map.animationStep(), 0.5);
    auto antenna = makeAntenna(0);
    map.startAnimation(antenna.get(), 370, 20);
    QCOMPARE(antenna->displayAngle(), 10.0); // single wrap
    // A null antenna drops the current one and puts the step back to its idle value of 0.5,
    // whatever headings are passed.
    map.startAnimation(nullptr, 0, 100);
    QVERIFY(!map.animatedAntenna());
    QCOMPARE(map.animationStep(), 0.5);
    QVERIFY(!map.isAnimating()); // starting the timer is the caller's job
}

void TestAzimuthalAnimation::animationTicks_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("ticksPerPoll");
    QTest::addColumn<QList<int>>("headings");

    // The step is 20 / 10 = 2, and 358 + 2 shows as 0, not 360.
    QTest::newRow("clockwise across north")
        << 350.0 << 10.0 << 10.0 << QList<int>{352, 354, 356, 358, 0, 2, 4, 6, 8, 10};
    QTest::newRow("counter-clockwise across north")
        << 10.0 << 350.0 << 10.0 << QList<int>{8, 6, 4, 2, 0, 358, 356, 354, 352, 350};
    QTest::newRow("plain clockwise") << 100.0 << 104.0 << 4.0 << QList<int>{101, 102, 103, 104};
    QTest::newRow("plain counter-clockwise") << 104.0 << 100.0 << 2.0 << QList<int>{102, 100};
}

void TestAzimuthalAnimation::animationTicks()
{
    QFETCH(double, from);
    QFETCH(double, target);
    QFETCH(double, ticksPerPoll);
    QFETCH(QList<int>, headings);

    CVorlaneAzimuthalWidget map;
    auto antenna = makeAntenna(0, from);
    map.addAntenna(antenna.get());
    antenna->setTarget(target);
    antenna->setRotating(true);
    map.startAnimationTimer(ticksPerPoll);
    map.startAnimation(antenna.get(), from, target);

    QList<int> seen;
    // The limit of 50 keeps a missed stop from hanging the test. The tick that reaches the target
    // also stops the animation, so the target is the last heading recorded and appears once.
    for (int i = 0; i < 50 && map.isAnimating(); ++i) {
        tick(map);
        seen.append(qRound(antenna->displayAngle()));
    }
    QCOMPARE(seen, headings);
    QVERIFY(!map.isAnimating());
    QVERIFY(!map.animatedAntenna());
    QCOMPARE(map.animationStep(), 0.5);
}

// A step pointing away from the target is allowed one tick, and kept only while it carries
// the arrow across north towards the target.
void TestAzimuthalAnimation::crossingGuard_data()
{
    QTest::addColumn<double>("display");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("step");
    QTest::addColumn<QList<int>>("headings");

    QTest::newRow("clockwise past target") << 20.0 << 10.0 << 2.0 << QList<int>{22};
    QTest::newRow("clockwise to a western target") << 350.0 << 200.0 << 2.0 << QList<int>{352};
    QTest::newRow("counter-clockwise past target") << 10.0 << 20.0 << -2.0 << QList<int>{8};
    QTest::newRow("counter-clockwise to an eastern target") << 10.0 << 100.0 << -3.0 << QList<int>{7};
    // 1 - 3 wraps to 358, which puts the arrow on the target's side of north, so it may go on to
    // 355.
    QTest::newRow("counter-clockwise across north") << 4.0 << 355.0 << -3.0 << QList<int>{1, 358, 355};
}

void TestAzimuthalAnimation::crossingGuard()
{
    QFETCH(double, display);
    QFETCH(double, target);
    QFETCH(double, step);
    QFETCH(QList<int>, headings);

    CVorlaneAzimuthalWidget map;
    auto antenna = makeAntenna(0, display);
    map.addAntenna(antenna.get());
    antenna->setTarget(target);
    map.startAnimationTimer(10);
    // Equal headings give a step of 0, which the next line replaces with one that startAnimation()
    // would not have chosen for this target.
    map.startAnimation(antenna.get(), display, display);
    map.setAnimationStep(step);

    QList<int> seen;
    for (int i = 0; i < 50 && map.isAnimating(); ++i) {
        tick(map);
        seen.append(qRound(antenna->displayAngle()));
    }
    QCOMPARE(seen, headings);
    QVERIFY(!map.isAnimating());
}

void TestAzimuthalAnimation::zeroStep_data()
{
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("stops");

    QTest::newRow("not rotating stops") << false << 80.0 << true;
    QTest::newRow("rotating and there stops") << true << 50.0 << true;
    // The antenna is reported as turning but is still away from its target, so the animation stays
    // alive with the arrow held at 50.
    QTest::newRow("rotating elsewhere waits") << true << 80.0 << false;
}

void TestAzimuthalAnimation::zeroStep()
{
    QFETCH(bool, rotating);
    QFETCH(double, target);
    QFETCH(bool, stops);

    CVorlaneAzimuthalWidget map;
    auto antenna = makeAntenna(0, 50);
    map.addAntenna(antenna.get());
    antenna->setTarget(target);
    antenna->setRotating(rotating);
    map.startAnimationTimer(10);
    map.startAnimation(antenna.get(), 50, 50);
    QCOMPARE(map.animationStep(), 0.0);

    tick(map);
    QCOMPARE(map.isAnimating(), !stops);
    QCOMPARE(antenna->displayAngle(), 50.0);
    map.stopAnimation();
}

void TestAzimuthalAnimation::animationWaitsForLink()
{
    TestModel model(4); // never opened: no valid status, so the link is down
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    map.setController(&model);
    CVorlaneAntenna *antenna = model.antennas().at(2);
    antenna->setTarget(100);
    map.startAnimationTimer(10);
    // The step is (100 - 90) / 10 = 1, so a tick that ignored the link would show 91.
    map.startAnimation(antenna, 90, 100);

    tick(map);
    QCOMPARE(antenna->displayAngle(), 90.0);
    QVERIFY(map.isAnimating());
    map.stopAnimation();
}

void TestAzimuthalAnimation::animationTimerRuns()
{
    CVorlaneAzimuthalWidget map;
    auto antenna = makeAntenna(0, 100);
    map.addAntenna(antenna.get());
    antenna->setTarget(103);
    map.startAnimationTimer(3);
    map.startAnimation(antenna.get(), 100, 103);
    QVERIFY(map.isAnimating());
    // Waiting here runs the event loop, which lets the real timer fire. Three ticks of 1 degree
    // are needed; the 10 seconds are only an upper limit for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!map.isAnimating(), 10000);
    QCOMPARE(antenna->displayAngle(), 103.0);

    map.stopAnimation(); // idle: nothing to stop, nothing changes
    QCOMPARE(map.animationStep(), 0.5);
}

// The test class has Q_OBJECT inside a .cpp file, so its moc output has to be included after the
// class for the program to link.
QTEST_MAIN(TestAzimuthalAnimation)
#include "tst_cvorlaneazimuthalwidget_animation.moc"
