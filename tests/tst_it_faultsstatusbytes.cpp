// Status bytes that look like line framing: a status byte equal to LF ends the reply line early
// and the rest arrives as a second line; a NUL cuts the text but not the bytes. The window must
// still show exactly the state those bytes encode, with POWER lit, and hold it.

#include <QtTest>

#include "tools/boxsim/boxsimprocess.h"
#include "support/faultwindow.h"
#include "support/mainwindowtesting.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {
const QByteArray Poll("K0\r\n");
}

class TestItFaultsStatusBytes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void framingBytesAsStatus_data();
    void framingBytesAsStatus();

private:
    BoxSimProcess *m_sim = nullptr;
    CMainWindow *m_window = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestItFaultsStatusBytes::initTestCase()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
    m_sim = new BoxSimProcess({"--model", "sw408k", "--antenna", "6", "--radio", "2"});
    QVERIFY(startWindow(*m_sim, m_window));
    m_panel = g_device->remoteControlWidget();
    QTRY_COMPARE_WITH_TIMEOUT(viewOf(m_panel), expectedView({6}, 2, true), 20000);
}

void TestItFaultsStatusBytes::cleanupTestCase()
{
    destroyWindowAndAntennas(m_window);
    delete m_sim;
    m_sim = nullptr;
    removeApplicationFiles();
}

void TestItFaultsStatusBytes::framingBytesAsStatus_data()
{
    QTest::addColumn<QString>("bytes"); // for "set status"
    QTest::addColumn<QList<int>>("antennas");
    QTest::addColumn<int>("radio");
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("split");

    // byte1 bits 0-5 antennas 1-6, bit 6 radio 1, bit 7 radio 2; byte2 bit 0 radio 3 (when 1 and
    // 2 are clear), bit 1 SPLIT, bit 2 SEND (with radio 3 only together with bit 0).
    QTest::newRow("byte1 LF") << "0x0a 0x04" << QList<int>{2, 4} << 0 << false << false;
    QTest::newRow("byte2 LF") << "0x41 0x0a" << QList<int>{1} << 1 << false << true;
    QTest::newRow("both LF") << "0x0a 0x0a" << QList<int>{2, 4} << 0 << false << true;
    QTest::newRow("byte1 NUL") << "0x00 0x05" << QList<int>{} << 3 << true << false;
    QTest::newRow("byte2 NUL") << "0x84 0x00" << QList<int>{3} << 2 << false << false;
    QTest::newRow("both NUL") << "0x00 0x00" << QList<int>{} << 0 << false << false;
    QTest::newRow("LF then NUL") << "0x0a 0x00" << QList<int>{2, 4} << 0 << false << false;
    QTest::newRow("NUL then LF") << "0x00 0x0a" << QList<int>{} << 0 << false << true;
    // A CR not followed by LF is an ordinary byte.
    QTest::newRow("byte1 CR") << "0x0d 0x04" << QList<int>{1, 3, 4} << 0 << false << false;
}

void TestItFaultsStatusBytes::framingBytesAsStatus()
{
    QFETCH(QString, bytes);
    QFETCH(QList<int>, antennas);
    QFETCH(int, radio);
    QFETCH(bool, send);
    QFETCH(bool, split);

    QVERIFY2(m_sim->sendControl(QStringLiteral("set status ") + bytes), qPrintable(m_sim->lastReply()));
    const PanelView wanted = expectedView(antennas, radio, true, send, split);
    QTRY_VERIFY2_WITH_TIMEOUT(viewOf(m_panel) == wanted,
                              qPrintable(viewOf(m_panel).toString() + QStringLiteral(" wanted ") + wanted.toString()),
                              20000);

    // And it holds, poll after poll: no reply is misread as a failure or as another state.
    const int polls = m_sim->received().count(Poll);
    QElapsedTimer clock;
    clock.start();
    while (m_sim->received().count(Poll) < polls + 5 && clock.elapsed() < 30000) {
        QVERIFY2(viewOf(m_panel) == wanted, qPrintable(viewOf(m_panel).toString()));
        QTest::qWait(20);
    }
    QVERIFY(m_sim->received().count(Poll) >= polls + 5);
    QVERIFY(g_device->isLinkOk());

    QVERIFY(m_sim->sendControl(QStringLiteral("set status auto")));
}

QTEST_MAIN(TestItFaultsStatusBytes)
#include "tst_it_faultsstatusbytes.moc"
