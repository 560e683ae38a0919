// What a JSON watcher of the sharing server is told of band following, with the window on the simulated
// switch box and rigctld's dummy rig: the rigs' bands and frequencies, following on or paused, a switch
// held under transmit, each as one pushed line when it changes and nothing while nothing does.
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

#include "config/csettingsrecord.h"
#include "mainwindow/cmainwindow.h"
#include "support/dummyrig.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace mainwindowtesting;

namespace {
constexpr int Generous = 20000;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QJsonObject rigOf(const QJsonObject &state, int radio)
{
    return state.value(QStringLiteral("rigs")).toArray().at(radio).toObject();
}
} // namespace

class TestItSharingBandFollow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldsAbsentWithoutBandFollowing();
    void watcherFollowsTheRigAndTheHold();

private:
    // The window on `sim` with sharing on; radio 1 on the dummy rig (40m: antenna 2) when `rig`.
    bool startWindow(BoxSimProcess &sim, bool rig);
    bool connectClient();
    // The next line's state; a line that is no state, or one equal to the last pushed, fails the test.
    QJsonObject nextState();
    // Pushed states until one meets `wanted` (the last one read); an empty object when none came.
    QJsonObject stateWhen(const std::function<bool(const QJsonObject &)> &wanted);

    DummyRig m_rig;
    CMainWindow *m_window = nullptr;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_client;
    QJsonObject m_last;
    bool m_repeated = false;
};

void TestItSharingBandFollow::initTestCase()
{
    if (!DummyRig::available())
        QSKIP("needs rigctld and rigctl (libhamlib-utils; scripts/setup installs it)");
}

void TestItSharingBandFollow::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
    QVERIFY2(m_rig.start(), "rigctld did not come up on a free port");
    m_last = QJsonObject();
    m_repeated = false;
}

void TestItSharingBandFollow::cleanup()
{
    m_client.reset();
    destroyWindow(m_window);
    removeApplicationFiles();
    m_rig.stop();
}

bool TestItSharingBandFollow::startWindow(BoxSimProcess &sim, bool rig)
{
    if (!prepareBoxFor(sim, 0))
        return false;
    CSettingsRecord record;
    if (rig) {
        record.bandFollow.enabled = true;
        record.bandFollow.rigs[0] = m_rig.address();
        record.bandFollow.setAntennaFor(0, QStringLiteral("40m"), 2);
    }
    m_port = freePort();
    record.sharing.enabled = true;
    record.sharing.port = m_port;
    record.sharing.token = CSharingSettings::newToken();
    record.save();
    m_window = new CMainWindow;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window) && QTest::qWaitFor([]() { return g_device->isOpen(); }, Generous) &&
           sim.waitForReceived("K0\r\n", Generous) && connectClient();
}

bool TestItSharingBandFollow::connectClient()
{
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, m_port);
    if (!m_client->waitForConnected(Generous))
        return false;
    m_client->write(R"({"watch":true})" "\n");
    if (!QTest::qWaitFor([this]() { return m_client->canReadLine(); }, Generous))
        return false;
    return QJsonDocument::fromJson(m_client->readLine()).object() == QJsonObject({{"ok", true}});
}

QJsonObject TestItSharingBandFollow::nextState()
{
    if (!QTest::qWaitFor([this]() { return m_client->canReadLine(); }, Generous))
        return QJsonObject();
    const QJsonObject state = QJsonDocument::fromJson(m_client->readLine()).object().value("state").toObject();
    m_repeated = m_repeated || state == m_last;
    m_last = state;
    return state;
}

QJsonObject TestItSharingBandFollow::stateWhen(const std::function<bool(const QJsonObject &)> &wanted)
{
    QDeadlineTimer deadline(Generous);
    while (!deadline.hasExpired()) {
        const QJsonObject state = nextState();
        if (state.isEmpty())
            break;
        if (wanted(state))
            return state;
    }
    return QJsonObject();
}

void TestItSharingBandFollow::fieldsAbsentWithoutBandFollowing()
{
    BoxSimProcess sim({"--model", "switch", "--antenna", "1"});
    QVERIFY(startWindow(sim, false));
    const QJsonObject state = stateWhen([](const QJsonObject &s) { return s.value("antenna").toInt() == 1; });
    QVERIFY(!state.isEmpty());
    for (const char *key : {"following", "held", "rigs"})
        QVERIFY2(!state.contains(QLatin1String(key)), key);
}

void TestItSharingBandFollow::watcherFollowsTheRigAndTheHold()
{
    BoxSimProcess sim({"--model", "switch", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(sim, true));

    // The dummy rig starts on 145 MHz; radios 2 and 3 have no rig.
    QJsonObject state =
        stateWhen([](const QJsonObject &s) { return !rigOf(s, 0).isEmpty() && s.value("antenna").toInt() == 1; });
    QVERIFY(!state.isEmpty());
    QCOMPARE(state.value("following").toBool(), true);
    QVERIFY(state.value("held").isNull());
    QCOMPARE(state.value("rigs").toArray().size(), 3);
    QCOMPARE(rigOf(state, 0), QJsonObject({{"band", "2m"}, {"frequency", 145000000}}));
    QVERIFY(state.value("rigs").toArray().at(1).isNull());
    QVERIFY(state.value("rigs").toArray().at(2).isNull());

    // Steady: the passes and the rig's readings go on, and nothing is pushed.
    QTest::qWait(1000);
    QCOMPARE(m_client->readAll(), QByteArray());

    QVERIFY(m_rig.set({"F", "10136000"}));
    state = stateWhen([](const QJsonObject &s) { return rigOf(s, 0).value("band") == "30m"; });
    QCOMPARE(rigOf(state, 0).value("frequency").toDouble(), 10136000.0);

    // Keyed while moving to 40m: the switch to antenna 2 is held, and let go when the radio unkeys.
    QVERIFY(m_rig.setNow("T 1"));
    QVERIFY(m_rig.setNow("F 7074000"));
    state = stateWhen([](const QJsonObject &s) { return !s.value("held").isNull(); });
    QCOMPARE(state.value("held").toObject(), QJsonObject({{"antenna", 2}}));
    QCOMPARE(rigOf(state, 0).value("band").toString(), QStringLiteral("40m"));
    QCOMPARE(state.value("antenna").toInt(), 1);
    QVERIFY(m_rig.setNow("T 0"));
    state = stateWhen([](const QJsonObject &s) { return s.value("antenna").toInt() == 2; });
    QVERIFY(state.value("held").isNull());
    QVERIFY(sim.waitForReceived("K2\r\n", Generous));

    // Paused from the window with the box no longer polled, so that no status of the box brings it: told
    // at once, the rig no longer read.
    g_device->setMonitoringInterval(24 * 3600 * 1000);
    QTest::qWait(200);
    QTRY_VERIFY_WITH_TIMEOUT(!g_device->isBusy(), Generous);
    QAction *pause = m_window->pauseBandFollowAction();
    QVERIFY(pause);
    pause->trigger();
    state = stateWhen([](const QJsonObject &s) { return !s.value("following").toBool(true); });
    QVERIFY(!state.isEmpty());
    QVERIFY(rigOf(state, 0).isEmpty());

    QVERIFY2(!m_repeated, "a state was pushed twice in a row");
}

QTEST_MAIN(TestItSharingBandFollow)
#include "tst_it_sharingbandfollow.moc"
