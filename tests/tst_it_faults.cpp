// The whole window against a misbehaving box: while the box is silent, answers garbage or "?>",
// cuts its replies short or talks without line ends, the operator sees POWER go dark and the
// antenna and radio buttons keep the last real state, even when the box changes meanwhile; when
// the box behaves again the panel shows its real state at once. Late replies never make the panel
// show a state the box never had.

#include <QtTest>

#include "device/protocol/creplycodec.h"
#include "support/faultwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {
const QByteArray Poll("K0\r\n");
}

class TestItFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void faultShowsUnknownThenRecovers_data();
    void faultShowsUnknownThenRecovers();
    void lateRepliesShowOnlyRealStates();

private:
    // Moves the box to the given antenna and radio and waits until the panel shows it with POWER on.
    bool showBoxState(int antenna, int radio);
    int polls() const { return m_sim->received().count(Poll); }

    BoxSimProcess *m_sim = nullptr;
    CMainWindow *m_window = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestItFaults::initTestCase()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
    m_sim = new BoxSimProcess({"--model", "sw408k", "--antenna", "1", "--radio", "1"});
    QVERIFY(startWindow(*m_sim, m_window));
    m_panel = g_device->remoteControlWidget();
    QVERIFY(showBoxState(1, 1));
}

void TestItFaults::cleanupTestCase()
{
    destroyWindowAndAntennas(m_window);
    delete m_sim;
    m_sim = nullptr;
    removeApplicationFiles();
}

bool TestItFaults::showBoxState(int antenna, int radio)
{
    if (!m_sim->sendControl(QStringLiteral("set antenna %1").arg(antenna)) ||
        !m_sim->sendControl(QStringLiteral("set radio %1").arg(radio)))
        return false;
    const PanelView wanted = expectedView({antenna}, radio, true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        const PanelView now = viewOf(m_panel);
        if (now.sameButtons(wanted) && now.power)
            return true;
        QTest::qWait(20);
    }
    qWarning("panel shows %s, wanted %s", qPrintable(viewOf(m_panel).toString()), qPrintable(wanted.toString()));
    return false;
}

void TestItFaults::faultShowsUnknownThenRecovers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("antennaBefore");
    QTest::addColumn<int>("antennaDuring"); // the box moves here while the fault lasts
    QTest::addColumn<int>("radioDuring");
    // Hold the fault until the reader has had to cut a line at its cap.
    QTest::addColumn<bool>("untilCappedLine");

    QTest::newRow("silent box") << "silent" << 2 << 5 << 3 << false;
    QTest::newRow("garbage lines") << "garbage" << 3 << 6 << 2 << false;
    QTest::newRow("?> storm") << "error" << 4 << 1 << 3 << false;
    QTest::newRow("replies cut short") << "truncated" << 5 << 2 << 2 << false;
    QTest::newRow("babbling without line ends") << "babble" << 6 << 3 << 1 << true;
}

void TestItFaults::faultShowsUnknownThenRecovers()
{
    QFETCH(QString, fault);
    QFETCH(int, antennaBefore);
    QFETCH(int, antennaDuring);
    QFETCH(int, radioDuring);
    QFETCH(bool, untilCappedLine);

    QVERIFY(showBoxState(antennaBefore, 1));
    const PanelView before = viewOf(m_panel);
    const long residentBefore = residentKiB();

    LogCapture log;
    QVERIFY(m_sim->sendControl(QStringLiteral("fault ") + fault));
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(m_panel).power, 20000);
    QVERIFY(!g_device->isLinkOk());
    // The loss rule's run of failed passes: then nothing is known of the box.
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(m_panel).sameButtons(unknownView()), 20000);

    // The box changes while it cannot be heard: the panel shows its state as unknown, never the
    // last one, and POWER stays dark, for several more polls.
    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna %1").arg(antennaDuring)));
    QVERIFY(m_sim->sendControl(QStringLiteral("set radio %1").arg(radioDuring)));
    const int pollsAtFault = polls();
    QElapsedTimer clock;
    clock.start();
    const QString cappedDump = QStringLiteral("Resposta de [K0]: %1 bytes").arg(CReplyCodec::MaxLineLength);
    while ((polls() < pollsAtFault + 4 || (untilCappedLine && log.count(cappedDump) == 0)) && clock.elapsed() < 60000) {
        const PanelView now = viewOf(m_panel);
        QVERIFY2(now.sameButtons(unknownView()),
                 qPrintable(QStringLiteral("during the fault: %1, before: %2").arg(now.toString(), before.toString())));
        QVERIFY2(!now.power, qPrintable(now.toString()));
        QTest::qWait(20);
    }
    QVERIFY2(polls() >= pollsAtFault + 4, "the window stopped polling during the fault");
    if (untilCappedLine)
        QVERIFY(log.count(cappedDump) > 0);
    QVERIFY(log.count(QStringLiteral("................. monitoring has fail")) >= 2);
    // Whatever the box sent, no line handed on was longer than the reader's cap.
    for (const QString &dump : log.linesStartingWith(QStringLiteral("Resposta de [K0]: "))) {
        const int length = dump.section(QLatin1Char(' '), 3, 3).toInt();
        QVERIFY2(length <= CReplyCodec::MaxLineLength, qPrintable(dump));
    }

    // Recovery: the panel shows what the box really has now.
    QVERIFY(m_sim->sendControl(QStringLiteral("fault none")));
    const PanelView after = expectedView({antennaDuring}, radioDuring, true);
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(m_panel).sameButtons(after) && viewOf(m_panel).power, 30000);
    QVERIFY(g_device->isLinkOk());
    QVERIFY(m_window->isVisible());
    QVERIFY(g_device->isOpen());

#ifndef VORLANE_TEST_UNDER_ASAN
    // No buffer grew with the fault (the sanitizer's quarantine makes this figure meaningless there).
    const long residentAfter = residentKiB();
    QVERIFY2(residentAfter - residentBefore < 8192,
             qPrintable(QStringLiteral("resident %1 KiB -> %2 KiB").arg(residentBefore).arg(residentAfter)));
#else
    Q_UNUSED(residentBefore)
#endif
}

void TestItFaults::lateRepliesShowOnlyRealStates()
{
    QVERIFY(showBoxState(2, 1));
    const PanelView first = expectedView({2}, 1, true);
    const PanelView second = expectedView({6}, 3, true);

    LogCapture log;
    // Each reply comes after its query gave up and is read by the next poll instead.
    QVERIFY(m_sim->sendControl(QStringLiteral("fault late:700")));
    const int pollsAtFault = polls();
    QVERIFY(m_sim->waitForReceived(Poll, 20000, pollsAtFault + 3));
    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna 6")));
    QVERIFY(m_sim->sendControl(QStringLiteral("set radio 3")));

    bool sawSecond = false;
    const int pollsAtChange = polls();
    QElapsedTimer clock;
    clock.start();
    while ((polls() < pollsAtChange + 8 || !sawSecond) && clock.elapsed() < 60000) {
        const PanelView now = viewOf(m_panel);
        // A poll that gets no reply of its own keeps the last state or, once the link counts as lost,
        // shows it unknown; never a state of a late reply.
        QVERIFY2(now.sameButtons(first) || now.sameButtons(second) || now.sameButtons(unknownView()),
                 qPrintable(now.toString()));
        sawSecond = sawSecond || now.sameButtons(second);
        QTest::qWait(10);
    }
    QVERIFY2(sawSecond, qPrintable(viewOf(m_panel).toString()));
    QVERIFY(log.count(QStringLiteral("................. monitoring has fail")) >= 1);

    QVERIFY(m_sim->sendControl(QStringLiteral("fault none")));
    QVERIFY(showBoxState(4, 2));
    QVERIFY(m_window->isVisible());
}

QTEST_MAIN(TestItFaults)
#include "tst_it_faults.moc"
