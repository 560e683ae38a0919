// The window around the generic two-rotor model against the simulated rotor box: memory recall
// and its highlights, "+180", and turning the current antenna with a held key.

#include <QKeyEvent>
#include <QRegularExpression>
#include <QtTest>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"
#include "support/mainwindowtesting.h"
#include "widgets/cmemorybutton.h"
#include "widgets/cvorlaneazimuthalwidget.h"

using namespace mainwindowtesting;

namespace {

const QByteArray Poll("K0\r\n");

// The heading is padded to three digits, so 90 becomes "M090\r" and 0 becomes "M000\r". Tests
// search the received bytes for this exact text, and an unpadded number would not be found.
QByteArray turnCommand(int heading)
{
    return QByteArray("M") + QByteArray::number(heading).rightJustified(3, '0') + "\r";
}

const QByteArray StopCommand("S\r");

// Flattens the highlights into a list in button order, so a single comparison checks both the lit
// button and that the others are dark.
QList<bool> pendingFlags(const QVector<CMemoryButton *> &buttons)
{
    QList<bool> flags;
    for (CMemoryButton *button : buttons)
        flags << button->isPending();
    return flags;
}

// The expected counterpart of pendingFlags(). Index 10 is the "+180" button, and -1 matches no
// index, which gives a list with no highlight at all. The 11 entries have to equal the window's
// number of memory buttons, or each comparison fails on length.
QList<bool> onlyPending(int index)
{
    QList<bool> flags;
    for (int i = 0; i < 11; ++i)
        flags << (i == index);
    return flags;
}

// Builds the event by hand because the auto-repeat flag has to be chosen for each press and
// release. sendEvent() delivers it synchronously, so the window has handled the key when this
// returns.
void sendKey(QWidget *window, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(window, &event);
}

} // namespace

// Each test starts its own simulator with a known heading, lets startWindow() connect a window to
// it, waits until the antenna shows that heading, and then compares two sides: the window's
// highlights and targets, and the bytes the simulator received.
class TestItMainWindowRotor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recallSequenceMovesTheHighlight();
    void recallOfTheCurrentHeadingSendsNothing();
    void plus180TargetsTheOppositeHeading_data();
    void plus180TargetsTheOppositeHeading();
    void heldKeyTurnsOnceAndStopsAfterRelease();

private:
    bool startWindow(BoxSimProcess &sim, const QStringList &memories = QStringList());
    CVorlaneAntenna *currentAntenna() const;

    CMainWindow *m_window = nullptr;
};

void TestItMainWindowRotor::init()
{
    removeApplicationFiles();
    // A device left over from the previous test would make startWindow() work with the wrong
    // connection, so the test stops here.
    QVERIFY(!g_device);
}

void TestItMainWindowRotor::cleanup()
{
    destroyWindow(m_window);
    removeApplicationFiles();
}

bool TestItMainWindowRotor::startWindow(BoxSimProcess &sim, const QStringList &memories)
{
    // The simulator has to run first, since its port name goes into the settings.
    if (!sim.start()) {
        qWarning("simulator: %s", qPrintable(sim.errorString()));
        return false;
    }
    CSettingsRecord record;
    record.comPortName = sim.portName();
    // With another number here the window would start switching profiles in the middle of the
    // test.
    record.relayBoxId = 1; // the simulated rotor box's number
    record.interfaceMode = QStringLiteral("extended");
    // Memories beyond the given list keep the record's defaults.
    for (int i = 0; i < memories.size(); ++i)
        record.memories[i] = memories.at(i);
    // Saved before the window is built, so that it comes up with this port and these memories.
    record.save();

    m_window = new GenericModelWindow;
    m_window->show();
    m_window->activateWindow();
    // The && order matters: g_device is only touched once the window is active. The first poll
    // shows that traffic really reaches the simulator.
    return QTest::qWaitForWindowActive(m_window) && g_device->isOpen() && sim.waitForReceived(Poll, 10000);
}

CVorlaneAntenna *TestItMainWindowRotor::currentAntenna() const
{
    return m_window->findChild<CVorlaneAzimuthalWidget *>(QStringLiteral("azimuthalWidget"))->currentAntenna();
}

void TestItMainWindowRotor::recallSequenceMovesTheHighlight()
{
    // A slow rotor, so that nothing finishes while the test works.
    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "10", "--speed", "1"});
    QVERIFY(startWindow(sim, {"90", "200"}));
    CVorlaneAntenna *antenna = currentAntenna();
    QVERIFY(antenna);
    QVERIFY(antenna->hasRotor());
    QTRY_COMPARE_WITH_TIMEOUT(int(antenna->angle()), 10, 10000);
    const QVector<CMemoryButton *> memories = m_window->memoryButtons();

    QTest::keyClick(m_window, Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(pendingFlags(memories), onlyPending(0));
    QCOMPARE(m_window->recallButton(), memories.at(0));
    QCOMPARE(antenna->target(), 90.0);
    QVERIFY(sim.waitForReceived(turnCommand(90), 10000));

    // A second recall before the rotor stops is queued and takes the highlight at once.
    memories.at(1)->click();
    // The highlight and the running recall part ways here: button 1 is lit while button 0 still
    // owns the turn.
    QCOMPARE(pendingFlags(memories), onlyPending(1));
    QCOMPARE(m_window->recallButton(), memories.at(0));
    QCOMPARE(m_window->queuedRecallButton(), memories.at(1));

    // The stop hands the recall over to the queued button, which stays lit.
    emit g_device->onStopRotating();
    QCOMPARE(m_window->recallButton(), memories.at(1));
    QVERIFY(!m_window->queuedRecallButton());
    QCOMPARE(pendingFlags(memories), onlyPending(1));

    // With nothing queued, a second stop ends the recall and clears the last highlight.
    emit g_device->onStopRotating();
    QVERIFY(!m_window->recallButton());
    QCOMPARE(pendingFlags(memories), onlyPending(-1));

    // The antenna's arrival releases every highlight.
    memories.at(0)->setPending(true);
    memories.at(1)->setPending(true);
    emit antenna->onRotationDone();
    QCOMPARE(pendingFlags(memories), onlyPending(-1));
}

void TestItMainWindowRotor::recallOfTheCurrentHeadingSendsNothing()
{
    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "45", "--speed", "1"});
    // "M1" and "M2" stand for unset memories; the third holds 45, the heading the rotor already
    // has.
    QVERIFY(startWindow(sim, {"M1", "M2", "45"}));
    CVorlaneAntenna *antenna = currentAntenna();
    QTRY_COMPARE_WITH_TIMEOUT(antenna->angle(), 45.0, 10000);
    const QVector<CMemoryButton *> memories = m_window->memoryButtons();
    sim.clearReceived();

    // An unset memory recalls nothing at all.
    QTest::keyClick(m_window, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(!m_window->recallButton());

    QTest::keyClick(m_window, Qt::Key_F3, Qt::ShiftModifier);
    // The button is still recorded as the recalled one, but it is not lit because there is nothing
    // to wait for.
    QCOMPARE(m_window->recallButton(), memories.at(2));
    QCOMPARE(pendingFlags(memories), onlyPending(-1));
    // Waiting for two more polls gives a wrongly sent turn time to arrive. Looking for a bare "M"
    // then catches a turn to any heading.
    const int polls = sim.received().count(Poll);
    QVERIFY(sim.waitForReceived(Poll, 10000, polls + 2));
    QVERIFY2(!sim.received().contains("M"), sim.received().constData());
}

void TestItMainWindowRotor::plus180TargetsTheOppositeHeading_data()
{
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("target");

    // The target wraps at 360: 270 + 180 = 450 gives 90, and 180 + 180 gives 0, not 360.
    QTest::newRow("270 -> 90") << 270 << 90;
    QTest::newRow("180 -> 0") << 180 << 0;
    QTest::newRow("90 -> 270") << 90 << 270;
    QTest::newRow("0 -> 180") << 0 << 180;
}

void TestItMainWindowRotor::plus180TargetsTheOppositeHeading()
{
    QFETCH(int, heading);
    QFETCH(int, target);

    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", QString::number(heading), "--speed", "1"});
    QVERIFY(startWindow(sim));
    CVorlaneAntenna *antenna = currentAntenna();
    QTRY_COMPARE_WITH_TIMEOUT(int(antenna->angle()), heading, 10000);
    sim.clearReceived();

    QTest::mouseClick(m_window->memoryButtons().at(10), Qt::LeftButton);
    QCOMPARE(antenna->target(), double(target));
    QVERIFY(sim.waitForReceived(turnCommand(target), 10000));
    QCOMPARE(pendingFlags(m_window->memoryButtons()), onlyPending(10));
    QCOMPARE(m_window->recallButton(), m_window->memoryButtons().at(10));
}

void TestItMainWindowRotor::heldKeyTurnsOnceAndStopsAfterRelease()
{
    BoxSimProcess sim({"--model", "generic", "--rotor", "0", "--heading0", "100", "--speed", "1"});
    QVERIFY(startWindow(sim));
    CVorlaneAntenna *antenna = currentAntenna();
    QTRY_COMPARE_WITH_TIMEOUT(int(antenna->angle()), 100, 10000);
    sim.clearReceived();

    // Two seconds of Right with the keyboard's auto-repeat: release/press pairs every 50 ms.
    sendKey(m_window, QEvent::KeyPress, Qt::Key_Right, false);
    QElapsedTimer held;
    held.start();
    // qWait() keeps the event loop running, so timers and polls go on between the repeats. At 50
    // ms a round this makes up to about 40 pairs, none of which may count as a real release.
    while (held.elapsed() < 2000) {
        QTest::qWait(50);
        sendKey(m_window, QEvent::KeyRelease, Qt::Key_Right, true);
        sendKey(m_window, QEvent::KeyPress, Qt::Key_Right, true);
    }
    QVERIFY2(sim.received().count(turnCommand(179)) == 1, sim.received().constData());
    QVERIFY2(!sim.received().contains(StopCommand), sim.received().constData());

    // The stop makes the heading read from the box (a little past 100) the antenna's target.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^\\.{17} target passou a ser \\[1[0-7][0-9]\\]$")));
    sendKey(m_window, QEvent::KeyRelease, Qt::Key_Right, false);
    // Nothing is stopped by the release itself: the direction timer does it later.
    QVERIFY(!sim.received().contains(StopCommand));
    QVERIFY(sim.waitForReceived(StopCommand, 10000));

    const int polls = sim.received().count(Poll);
    QVERIFY(sim.waitForReceived(Poll, 10000, polls + 2));
    // Nothing was cleared since before the first press, so these counts cover the whole hold, the
    // release and two further polls.
    const QByteArray all = sim.received();
    QCOMPARE(all.count(turnCommand(179)), 1);
    QCOMPARE(all.count(StopCommand), 1);
}

QTEST_MAIN(TestItMainWindowRotor)
#include "tst_it_mainwindowrotor.moc"
