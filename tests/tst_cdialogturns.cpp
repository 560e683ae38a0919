// One of the window's modal dialogs at a time, and none opened inside a running pass: a request
// while the controller is busy opens once the pass has returned, and a further request meanwhile
// opens nothing more.

#include "mainwindow/cdialogturns.h"

#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The controller's side: busy or not, and the calls kept for when it is idle.
struct FakeController
{
    bool busy = false;
    QList<std::function<void()>> idleCalls;

    CDialogTurns::Busy busyFunction()
    {
        return [this]() { return busy; };
    }
    CDialogTurns::WhenIdle whenIdleFunction()
    {
        return [this](const std::function<void()> &call) { idleCalls.append(call); };
    }
    // The running pass returns.
    void becomeIdle()
    {
        busy = false;
        const QList<std::function<void()>> calls = idleCalls;
        idleCalls.clear();
        for (const auto &call : calls)
            call();
    }
};

} // namespace

class TestCDialogTurns : public QObject
{
    Q_OBJECT

private slots:
    void oneDialogAtATime()
    {
        FakeController controller;
        CDialogTurns turns(controller.busyFunction(), controller.whenIdleFunction());
        int reopened = 0;
        QVERIFY(turns.take([&reopened]() { ++reopened; }));
        QVERIFY(turns.isOpen());
        // A second request while the first dialog is open: refused, and not kept for later.
        QVERIFY(!turns.take([&reopened]() { ++reopened; }));
        QVERIFY(!turns.isQueued());
        QVERIFY(controller.idleCalls.isEmpty());
        turns.end();
        QVERIFY(!turns.isOpen());
        QVERIFY(turns.take([]() {}));
        QTest::qWait(50);
        QCOMPARE(reopened, 0);
    }

    void aBusyControllerOpensAfterThePass()
    {
        FakeController controller;
        controller.busy = true;
        CDialogTurns turns(controller.busyFunction(), controller.whenIdleFunction());
        int opened = 0;
        const std::function<void()> open = [&]() {
            ++opened;
            // The opening runs again through take(), as the window's slots do.
            QVERIFY(turns.take(open));
        };
        QVERIFY(!turns.take(open));
        QVERIFY(turns.isQueued());
        QVERIFY(!turns.isOpen());
        // More requests while one waits: no second opening is kept.
        QVERIFY(!turns.take(open));
        QVERIFY(!turns.take(open));
        QCOMPARE(controller.idleCalls.size(), 1);
        QCOMPARE(opened, 0);

        controller.becomeIdle();
        // Not inside the controller's idle call: from the event loop.
        QCOMPARE(opened, 0);
        QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 5000);
        QVERIFY(!turns.isQueued());
        QVERIFY(turns.isOpen());
        QTest::qWait(50);
        QCOMPARE(opened, 1);
    }

    void aTurnsObjectGoneOpensNothing()
    {
        FakeController controller;
        controller.busy = true;
        auto turns = std::make_unique<CDialogTurns>(controller.busyFunction(), controller.whenIdleFunction());
        bool opened = false;
        QVERIFY(!turns->take([&opened]() { opened = true; }));
        turns.reset();
        controller.becomeIdle();
        QTest::qWait(50);
        QVERIFY(!opened);
    }
};

QTEST_MAIN(TestCDialogTurns)
#include "tst_cdialogturns.moc"
