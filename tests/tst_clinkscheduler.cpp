// Who uses the link when, without a link: commands stand for themselves and record what they
// sent, a Dispatch stands for an event that a wait delivered.
#include <QtTest>

#include "device/clinkscheduler.h"

namespace {
// A command that "writes" its name, then waits its gap; what the gap delivers runs inside it.
struct Box
{
    CLinkScheduler scheduler;
    QStringList wire;
    // Events the next gap delivers, one Dispatch each.
    QList<std::function<void()>> duringGap;

    bool command(const QString &name, bool gap = true)
    {
        const CLinkScheduler::Command turn(scheduler, [this, name, gap]() { command(name, gap); });
        if (turn.deferred())
            return true;
        wire << name;
        if (gap)
            wait();
        wire << name + QStringLiteral(" done");
        return true;
    }
    // A wait that serves the window's events.
    void wait()
    {
        const QList<std::function<void()>> events = std::exchange(duringGap, {});
        for (const std::function<void()> &event : events) {
            const CLinkScheduler::Dispatch dispatch(scheduler);
            event();
        }
    }
    void query(const QString &name)
    {
        const CLinkScheduler::Busy busy(scheduler);
        wire << name;
        wait();
        wire << name + QStringLiteral(" done");
    }
};
} // namespace

class TestLinkScheduler : public QObject
{
    Q_OBJECT

private slots:
    void commandsAskedInAGapFollowInOrder();
    void aCommandsOwnCodeIsNeverKept();
    void aQueryWaitLetsACommandThrough();
    void keptCommandsGoBeforeIdleCallsAndThePass();
    void commandsAskedDuringKeptOnesJoinTheEnd();
};

void TestLinkScheduler::commandsAskedInAGapFollowInOrder()
{
    Box box;
    box.duringGap = {[&]() { box.command("K2", false); }, [&]() { box.command("K7", false); }};
    box.command("KE");
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K2", "K2 done", "K7", "K7 done"}));
    QCOMPARE(box.scheduler.keptCommands(), 0);
    QVERIFY(!box.scheduler.isBusy());
}

void TestLinkScheduler::aCommandsOwnCodeIsNeverKept()
{
    // A model's command that calls the base's, and a command inside a pass: each is its caller's
    // own code and goes out at once.
    Box box;
    {
        const CLinkScheduler::Command outer(box.scheduler, [&]() { QFAIL("kept"); });
        QVERIFY(!outer.deferred());
        box.command("K1", false);
        box.wire << "after";
    }
    QCOMPARE(box.wire, (QStringList{"K1", "K1 done", "after"}));
}

void TestLinkScheduler::aQueryWaitLetsACommandThrough()
{
    // As before: a press during a poll's wait sends its command between the query and its reply.
    Box box;
    box.duringGap = {[&]() { box.command("K3", false); }};
    box.query("K0");
    QCOMPARE(box.wire, (QStringList{"K0", "K3", "K3 done", "K0 done"}));
}

void TestLinkScheduler::keptCommandsGoBeforeIdleCallsAndThePass()
{
    Box box;
    int passesDue = 0;
    box.scheduler.setPassDue([&]() {
        ++passesDue;
        box.wire << "pass due";
    });
    box.duringGap = {[&]() { QVERIFY(!box.scheduler.mayStartPass()); },
                     [&]() { box.scheduler.whenIdle([&]() { box.query("K0"); }); },
                     [&]() { box.command("K2", false); }};
    box.command("KE");
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K2", "K2 done", "K0", "K0 done", "pass due"}));
    QCOMPARE(passesDue, 1);
    QVERIFY(box.scheduler.mayStartPass());
}

void TestLinkScheduler::commandsAskedDuringKeptOnesJoinTheEnd()
{
    Box box;
    box.duringGap = {[&]() { box.command("K2"); }, [&]() { box.command("K3", false); },
                     // The next wait is K2's gap, once it has its turn.
                     [&]() { box.duringGap = {[&]() { box.command("K4", false); }}; }};
    box.command("KE");
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K2", "K2 done", "K3", "K3 done", "K4", "K4 done"}));
    QCOMPARE(box.scheduler.keptCommands(), 0);
}

QTEST_GUILESS_MAIN(TestLinkScheduler)
#include "tst_clinkscheduler.moc"
