// Who uses the link when, without a link: commands stand for themselves and record what they
// sent, a Dispatch stands for an event that a wait delivered.
#include <QtTest>

#include "device/link/clinkscheduler.h"

namespace {
// A command that "writes" its name, then waits its gap; what the gap delivers runs inside it.
struct Box
{
    CLinkScheduler scheduler;
    QStringList wire;
    // Events the next gap delivers, one Dispatch each.
    QList<std::function<void()>> duringGap;

    bool command(const QString &name, bool gap = true, CLinkScheduler::Kind kind = CLinkScheduler::Kind::Other)
    {
        const CLinkScheduler::Command turn(
            scheduler, [this, name, gap, kind]() { command(name, gap, kind); }, kind);
        if (turn.deferred())
            return true;
        wire << name;
        if (gap)
            wait();
        wire << name + QStringLiteral(" done");
        return turn.end(true);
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
        busy.end();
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
    void keptCommandsGoBeforeIdleCalls();
    void aPassDueInAGapGoesBeforeKeptCommands();
    void commandsAskedDuringKeptOnesJoinTheEnd();
    void theNewestSelectionOfAKindWins();
    void hammeredSelectionsLeaveThePassItsTurn();
    void keptCommandsGoWhenThePassesStop();
    void onlyTheRunningTurnHoldsTheLink();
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
        outer.end();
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

void TestLinkScheduler::keptCommandsGoBeforeIdleCalls()
{
    Box box;
    box.duringGap = {[&]() { box.scheduler.whenIdle([&]() { box.query("K0"); }); },
                     [&]() { box.command("K2", false); }};
    box.command("KE");
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K2", "K2 done", "K0", "K0 done"}));
}

void TestLinkScheduler::aPassDueInAGapGoesBeforeKeptCommands()
{
    // The pass waits for the gap it fell due in, not for the commands kept during it: those follow
    // the passes, one after each.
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
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K0", "K0 done", "pass due"}));
    QCOMPARE(passesDue, 1);
    QCOMPARE(box.scheduler.keptCommands(), 1);
    // A press before the pass starts waits for it as well.
    box.command("K3", false);
    QCOMPARE(box.scheduler.keptCommands(), 2);

    QVERIFY(box.scheduler.mayStartPass());
    box.query("pass");
    QCOMPARE(box.wire.mid(5), (QStringList{"pass", "pass done", "K2", "K2 done"}));
    QCOMPARE(box.scheduler.keptCommands(), 1);
    QVERIFY(box.scheduler.mayStartPass());
    box.query("pass");
    QCOMPARE(box.wire.mid(9), (QStringList{"pass", "pass done", "K3", "K3 done"}));
    QCOMPARE(box.scheduler.keptCommands(), 0);
    QVERIFY(!box.scheduler.isBusy());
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

void TestLinkScheduler::theNewestSelectionOfAKindWins()
{
    // Pressed during a split's gap: antennas 1, 2, 3 and radios 1, 2 keep only antenna 3 and radio 2,
    // each where it was asked; the toggles in between all go out.
    using Kind = CLinkScheduler::Kind;
    Box box;
    box.duringGap = {[&]() { box.command("K1", false, Kind::AntennaSelection); },
                     [&]() { box.command("K7", false, Kind::RadioSelection); },
                     [&]() { box.command("K2", false, Kind::AntennaSelection); },
                     [&]() { box.command("K5", false); },
                     [&]() { box.command("K3", false, Kind::AntennaSelection); },
                     [&]() { box.command("K5", false); },
                     [&]() { box.command("K8", false, Kind::RadioSelection); }};
    box.command("KE");
    QCOMPARE(box.wire,
             (QStringList{"KE", "KE done", "K5", "K5 done", "K3", "K3 done", "K5", "K5 done", "K8", "K8 done"}));
}

void TestLinkScheduler::hammeredSelectionsLeaveThePassItsTurn()
{
    // Every gap brings a new antenna press and the timer's pass: the passes keep coming, one per
    // command, and each command that goes out is the newest press.
    using Kind = CLinkScheduler::Kind;
    Box box;
    int passesDue = 0;
    box.scheduler.setPassDue([&]() { ++passesDue; });
    int press = 0;
    std::function<void()> hammer;
    hammer = [&]() {
        box.duringGap = {[&]() { box.scheduler.mayStartPass(); },
                         [&]() { box.command(QStringLiteral("K%1").arg(++press), true, Kind::AntennaSelection); },
                         [&]() { box.command(QStringLiteral("K%1").arg(++press), true, Kind::AntennaSelection); },
                         [&]() { hammer(); }};
    };
    hammer();
    box.command("K0x", true, Kind::AntennaSelection);
    for (int pass = 1; pass <= 5; ++pass) {
        QCOMPARE(passesDue, pass);
        QCOMPARE(box.scheduler.keptCommands(), 1);
        QVERIFY(box.scheduler.mayStartPass());
        // The pass's own wait brings nothing but the presses of the next command's gap.
        box.duringGap = {[&]() { hammer(); }};
        box.query("pass");
    }
    // The wire: a pass between every two commands, each command the last press of its gap.
    QStringList expected{"K0x", "K0x done"};
    for (int pass = 1; pass <= 5; ++pass)
        expected << "pass"
                 << "pass done" << QStringLiteral("K%1").arg(2 * pass) << QStringLiteral("K%1 done").arg(2 * pass);
    QCOMPARE(box.wire, expected);
}

void TestLinkScheduler::keptCommandsGoWhenThePassesStop()
{
    // Kept for a pass that never comes (monitoring stopped): the next press takes them along.
    Box box;
    box.duringGap = {[&]() { box.scheduler.mayStartPass(); }, [&]() { box.command("K2", false); }};
    box.command("KE");
    QCOMPARE(box.scheduler.keptCommands(), 1);
    box.scheduler.passesStopped();
    box.command("K3", false);
    QCOMPARE(box.wire, (QStringList{"KE", "KE done", "K2", "K2 done", "K3", "K3 done"}));
    QCOMPARE(box.scheduler.keptCommands(), 0);
    QVERIFY(!box.scheduler.isBusy());
}

QTEST_GUILESS_MAIN(TestLinkScheduler)
void TestLinkScheduler::onlyTheRunningTurnHoldsTheLink()
{
    // What the writes and the gaps of a command or a query are checked against.
    Box box;
    const CLinkScheduler::Command command(box.scheduler, [&]() { QFAIL("kept"); });
    QVERIFY(box.scheduler.holds(command));
    {
        const CLinkScheduler::Busy query(box.scheduler);
        // The innermost scope holds the link, the one around it does not.
        QVERIFY(box.scheduler.holds(query));
        QVERIFY(!box.scheduler.holds(command));
        query.end();
        // An ended scope holds nothing.
        QVERIFY(!box.scheduler.holds(query));
    }
    QVERIFY(box.scheduler.holds(command));
    bool served = false;
    box.duringGap = {[&]() {
        served = true;
        QCOMPARE(box.scheduler.dispatchDepth(), 1);
        // Inside the gap's events the command's turn is not this event's own.
        QVERIFY(!box.scheduler.holds(command));
        // A command asked for meanwhile is kept: its turn is deferred and holds nothing.
        const CLinkScheduler::Command kept(box.scheduler, [&]() { box.wire << "K2"; });
        QVERIFY(kept.deferred());
        QVERIFY(!box.scheduler.holds(kept));
        // The event's own query holds it while it runs.
        const CLinkScheduler::Busy own(box.scheduler);
        QVERIFY(box.scheduler.holds(own));
        own.end();
    }};
    box.wait();
    QVERIFY(served);
    QCOMPARE(box.scheduler.dispatchDepth(), 0);
    QVERIFY(box.scheduler.holds(command));
    // The kept command goes out when the command's turn ends.
    QVERIFY(box.wire.isEmpty());
    command.end();
    QCOMPARE(box.wire, QStringList{"K2"});
    QVERIFY(!box.scheduler.isBusy());
}

#include "tst_clinkscheduler.moc"
