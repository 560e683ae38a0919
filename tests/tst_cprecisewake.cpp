// The precise wake on its own: it wakes the event loop once, never before its time (so its clock
// is the one of QDeadlineTimer), and a wake that is replaced or taken back, even after it fell due
// unseen, does not wake the loop.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "device/link/cprecisewake.h"

namespace {

// Runs the event loop until `until` has expired (a precise timer, which never falls due early, ends it).
void runLoopUntil(const QDeadlineTimer &until)
{
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    end.start(int(qMax<qint64>(0, until.remainingTime())) + 1);
    while (end.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

class TestCPreciseWake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void wakesOnceAndNotBeforeItsTime_data();
    void wakesOnceAndNotBeforeItsTime();
    void laterWakeReplacesTheEarlierOne();
    void cancelledWakeDoesNotWake_data();
    void cancelledWakeDoesNotWake();
};

void TestCPreciseWake::init()
{
    if (!CPreciseWake().isValid())
        QSKIP("no timer descriptor on this system");
}

void TestCPreciseWake::wakesOnceAndNotBeforeItsTime_data()
{
    QTest::addColumn<int>("inMs");
    QTest::newRow("passed already") << -5;
    QTest::newRow("soon") << 3;
    QTest::newRow("later") << 60;
}

void TestCPreciseWake::wakesOnceAndNotBeforeItsTime()
{
    QFETCH(int, inMs);
    CPreciseWake wake;
    const QDeadlineTimer at = QDeadlineTimer::current(Qt::PreciseTimer) + qint64(inMs);
    bool wasDue = false;
    int woke = 0;
    connect(&wake, &CPreciseWake::woke, this, [&]() {
        ++woke;
        wasDue = at.hasExpired();
    });
    wake.wakeAt(at.deadlineNSecs());
    QCOMPARE(wake.dueAt(), at.deadlineNSecs());
    // Nothing else is due in this loop: only the wake can end this wait.
    QTRY_COMPARE_WITH_TIMEOUT(woke, 1, 10000);
    QVERIFY(wasDue);
    QCOMPARE(wake.dueAt(), qint64(0));
    runLoopUntil(QDeadlineTimer(100, Qt::PreciseTimer));
    QCOMPARE(woke, 1);
}

void TestCPreciseWake::laterWakeReplacesTheEarlierOne()
{
    CPreciseWake wake;
    const QDeadlineTimer early = QDeadlineTimer::current(Qt::PreciseTimer) + 20;
    const QDeadlineTimer late = QDeadlineTimer::current(Qt::PreciseTimer) + 120;
    int woke = 0;
    bool lateWasDue = false;
    connect(&wake, &CPreciseWake::woke, this, [&]() {
        ++woke;
        lateWasDue = late.hasExpired();
    });
    wake.wakeAt(early.deadlineNSecs());
    wake.wakeAt(late.deadlineNSecs());
    QCOMPARE(wake.dueAt(), late.deadlineNSecs());
    QTRY_COMPARE_WITH_TIMEOUT(woke, 1, 10000);
    QVERIFY(lateWasDue);
    runLoopUntil(QDeadlineTimer(100, Qt::PreciseTimer));
    QCOMPARE(woke, 1);
}

void TestCPreciseWake::cancelledWakeDoesNotWake_data()
{
    QTest::addColumn<bool>("fallenDueFirst");
    QTest::newRow("still due") << false;
    // Its time has passed, but the loop has not looked yet.
    QTest::newRow("fallen due unseen") << true;
}

void TestCPreciseWake::cancelledWakeDoesNotWake()
{
    QFETCH(bool, fallenDueFirst);
    CPreciseWake wake;
    int woke = 0;
    connect(&wake, &CPreciseWake::woke, this, [&]() { ++woke; });
    const QDeadlineTimer at = QDeadlineTimer::current(Qt::PreciseTimer) + 30;
    wake.wakeAt(at.deadlineNSecs());
    if (fallenDueFirst) {
        while (!at.hasExpired())
            QThread::msleep(5);
    }
    wake.cancel();
    QCOMPARE(wake.dueAt(), qint64(0));
    runLoopUntil(at + 150);
    QCOMPARE(woke, 0);

    // It can be set again afterwards.
    wake.wakeAt((QDeadlineTimer::current(Qt::PreciseTimer) + 10).deadlineNSecs());
    QTRY_COMPARE_WITH_TIMEOUT(woke, 1, 10000);
}

QTEST_GUILESS_MAIN(TestCPreciseWake)
#include "tst_cprecisewake.moc"
