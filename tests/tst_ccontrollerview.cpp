// The controller's decisions as its view sees them, without a widget: a switch box in memory,
// a view that records what it is told.
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/ccontrollerview.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "support/inmemoryfactory.h"

namespace {
// Records what the controller shows.
class RecordingView : public CControllerView
{
public:
    bool hasPanel() const override { return true; }
    void showStatus(const CDeviceStatus &status, bool) override { statuses.append(status); }
    void showUnknown() override { ++unknowns; }
    void clearUnknown() override { ++clears; }
    void showPower(bool on) override { power = on; }
    void showAsked(const QList<CPressGuard::Ask> &shown, bool = true) override
    {
        // Each call replaces the whole set, so an ask that was confirmed or given up goes away by
        // being left out of the next list.
        asks = shown;
        askHistory.append(shown);
    }

    // The antenna the last status shows selected, or -1.
    int shownAntenna() const
    {
        // The index counts from 0, while the simulator's selectAntenna() counts from 1: after
        // selectAntenna(3) this gives 2. The controller's pressAntenna() takes the same 0-based
        // index as this. Before the first status the result is -1 too.
        if (statuses.isEmpty())
            return -1;
        for (int i = 0; i < 8; ++i) {
            if (statuses.last().antennaSelected[i])
                return i;
        }
        return -1;
    }
    bool asked(CPressGuard::Press press, int index) const
    {
        for (const CPressGuard::Ask &ask : asks) {
            if (ask.press == press && ask.index == index)
                return true;
        }
        return false;
    }

    QList<CDeviceStatus> statuses;
    QList<QList<CPressGuard::Ask>> askHistory;
    QList<CPressGuard::Ask> asks;
    int unknowns = 0;
    int clears = 0;
    bool power = false;
};

// A text that does not parse fails the test and leaves only this helper: the simulator keeps its
// earlier fault and the calling test runs on to its next check.
void setFault(BoxSimulator &sim, const char *text)
{
    BoxSimulator::FaultSpec spec;
    std::string error;
    QVERIFY2(BoxSimulator::parseFault(text, spec, error), error.c_str());
    sim.setFault(spec, 0);
}
} // namespace

// Each test gets a new simulator, controller and view from init(). A test sets the box up through
// m_sim, opens the link, acts through the controller or the box and then reads what m_view
// recorded. What comes by polling is waited for; what the controller must do at once is checked
// without going back to the event loop.
class TestCControllerView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void passDrawsTheBoxStatus();
    void silentBoxIsShownUnknown();
    void hangUpIsShownUnknownAndDark();
    void askIsShownThenConfirmed();
    void askTheBoxIgnoresIsGivenUp();
    void refusedPressPutsTheLastStatusBack();

private:
    // Opens the link and waits for the first status the view is shown.
    void openAndWaitForStatus();

    BoxSimulator *m_sim = nullptr;
    // m_factory and m_view only look at objects handed over to the controller in init(), so they
    // must not be deleted here or used once the controller is gone.
    InMemoryFactory *m_factory = nullptr;
    CDeviceSW408KControl *m_controller = nullptr;
    RecordingView *m_view = nullptr;
};

void TestCControllerView::init()
{
    m_sim = new BoxSimulator(*CBoxModels::find("sw408k"));
    m_controller = new CDeviceSW408KControl(CSettingsRecord());
    auto factory = std::make_unique<InMemoryFactory>(m_sim);
    // The plain pointer has to be taken before the move, which leaves the unique_ptr empty. The
    // same goes for the view below.
    m_factory = factory.get();
    m_controller->setPortFactory(std::move(factory));
    auto view = std::make_unique<RecordingView>();
    m_view = view.get();
    m_controller->setView(std::move(view));
}

void TestCControllerView::cleanup()
{
    // The controller goes first, since the factory it was given works on the simulator.
    delete m_controller;
    m_controller = nullptr;
    delete m_sim;
    m_sim = nullptr;
}

// Whatever the first status should show must be set on the simulator before this call. A failed
// check in here returns to the test, which then goes on.
void TestCControllerView::openAndWaitForStatus()
{
    QVERIFY(m_controller->open(QStringLiteral("memory")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->statuses.isEmpty(), 10000);
}

void TestCControllerView::passDrawsTheBoxStatus()
{
    QVERIFY(m_sim->selectAntenna(3));
    QVERIFY(m_sim->setRadio(2));
    openAndWaitForStatus();
    QVERIFY(m_view->power);
    QVERIFY(m_view->clears > 0);
    QCOMPARE(m_view->shownAntenna(), 2);
    QVERIFY(m_view->statuses.last().radioSelected[1]);
    QVERIFY(!m_view->statuses.last().radioSelected[0]);

    // The box changes on its own: the next passes draw the change.
    QVERIFY(m_sim->selectAntenna(5));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->shownAntenna(), 4, 10000);
}

void TestCControllerView::silentBoxIsShownUnknown()
{
    openAndWaitForStatus();
    // The view may have been told "unknown" earlier, so only a rise above this count proves that
    // the fault caused it.
    const int unknownsBefore = m_view->unknowns;
    setFault(*m_sim, "silent");
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->power, 10000);
    // Only once the loss rule counts the box as lost is its state unknown.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->unknowns > unknownsBefore, 10000);
    QVERIFY(!m_controller->isLinkOk());

    setFault(*m_sim, "none");
    const int statusesBefore = m_view->statuses.size();
    QTRY_VERIFY_WITH_TIMEOUT(m_view->statuses.size() > statusesBefore && m_view->power, 10000);
}

void TestCControllerView::hangUpIsShownUnknownAndDark()
{
    openAndWaitForStatus();
    QVERIFY(m_view->power);
    const int unknownsBefore = m_view->unknowns;
    QVERIFY(!m_factory->devices.isEmpty() && m_factory->devices.last());
    m_factory->devices.last()->hangUp(QStringLiteral("gone"));
    // The power is not waited for: once the unknown state is seen, it must be off already.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->unknowns > unknownsBefore, 10000);
    QVERIFY(!m_view->power);
}

void TestCControllerView::askIsShownThenConfirmed()
{
    QVERIFY(m_sim->selectAntenna(1));
    openAndWaitForStatus();
    QCOMPARE(m_view->shownAntenna(), 0);

    m_controller->pressAntenna(3);
    // Shown as asked at once, before any status says so.
    QVERIFY(m_view->asked(CPressGuard::Press::Antenna, 3));
    // The status and the end of the ask are two separate calls to the view, so each has its own
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->shownAntenna(), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->asks.isEmpty(), 10000);
}

void TestCControllerView::askTheBoxIgnoresIsGivenUp()
{
    QVERIFY(m_sim->selectAntenna(1));
    openAndWaitForStatus();
    setFault(*m_sim, "ignore");
    // The spy has to be connected before the press, or an early signal would be missed.
    QSignalSpy notConfirmed(m_controller, &CVorlaneRemoteControl::pressNotConfirmed);

    m_controller->pressAntenna(3);
    QVERIFY(m_view->asked(CPressGuard::Press::Antenna, 3));
    QVERIFY(notConfirmed.wait(10000));
    QVERIFY(m_view->asks.isEmpty());
    QCOMPARE(m_view->shownAntenna(), 0);
}

void TestCControllerView::refusedPressPutsTheLastStatusBack()
{
    QVERIFY(m_sim->selectAntenna(2));
    openAndWaitForStatus();
    // The gate answers with a reason, and that is what refuses the press.
    m_controller->setPressGate([]() { return QStringLiteral("transmitting"); });
    QSignalSpy refused(m_controller, &CVorlaneRemoteControl::pressRefused);
    const int statusesBefore = m_view->statuses.size();

    m_controller->pressAntenna(4);
    // No event loop runs between the press and these checks, so the refusal and the redraw must
    // both happen inside pressAntenna().
    QCOMPARE(refused.count(), 1);
    // Nothing asked; the box's last status is drawn again at once, over what the press did.
    QVERIFY(!m_view->asked(CPressGuard::Press::Antenna, 4));
    QVERIFY(m_view->statuses.size() > statusesBefore);
    QCOMPARE(m_view->shownAntenna(), 1);
}

QTEST_MAIN(TestCControllerView)
#include "tst_ccontrollerview.moc"
