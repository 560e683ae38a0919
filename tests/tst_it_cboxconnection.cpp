// The link against the simulator's babbling box, over its pseudo-terminal and over TCP: bytes that
// end no line are read a pause's worth at a time, not one wake per byte, and a reply wait among
// them takes its whole time instead of ending at the first byte.

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <memory>

#include "device/link/cboxconnection.h"
#include "device/link/cportfactory.h"
#include "device/protocol/creplycodec.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {

// The real factory, keeping the device it made.
class WatchedFactory : public CPortFactory
{
public:
    Opening open(const QString &portName) override
    {
        Opening opening = CPortFactory::open(portName);
        device = opening.device;
        return opening;
    }
    QPointer<QIODevice> device;
};

} // namespace

class TestItCBoxConnection : public QObject
{
    Q_OBJECT

private slots:
    void babbleIsReadInPieces_data();
    void babbleIsReadInPieces();
};

void TestItCBoxConnection::babbleIsReadInPieces_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("pseudo-terminal") << false;
    QTest::newRow("TCP") << true;
}

void TestItCBoxConnection::babbleIsReadInPieces()
{
    QFETCH(bool, tcp);
    QStringList arguments{"--model", "sw408k", "--fault", "babble"};
    if (tcp)
        arguments << "--tcp"
                  << "0";
    BoxSimProcess sim(arguments);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    auto factory = std::make_unique<WatchedFactory>();
    WatchedFactory *watched = factory.get();
    CBoxConnection link;
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    link.open(tcp ? sim.networkName() : sim.portName());
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 10000);
    QVERIFY(watched->device);
    QSignalSpy arrivals(watched->device.data(), &QIODevice::readyRead);

    // A plain wait and a reply wait, a second each, while about 960 bytes a second arrive. The
    // simulator babbles to the client that last wrote to it; the reply to that write is taken away.
    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    constexpr int WaitMs = 1000;
    QVERIFY(!link.serveEvents(WaitMs));
    QByteArray line;
    while (link.readLine(&line))
        QVERIFY2(line.endsWith('\n'), line.constData());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link.serveEvents(WaitMs, true));
    QVERIFY2(clock.elapsed() >= WaitMs - 10, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link.isOpen());

    const qint64 received = watched->device->bytesAvailable();
    QVERIFY2(received >= 500, qPrintable(QString::number(received)));
    // About one read per pause (200 here), where one per byte would be about 1900.
    const int wakes = arrivals.count();
    QVERIFY2(wakes <= 3 * WaitMs / CBoxConnection::ByteGatherMs,
             qPrintable(QStringLiteral("%1 reads for %2 bytes").arg(wakes).arg(received)));
}

QTEST_GUILESS_MAIN(TestItCBoxConnection)
#include "tst_it_cboxconnection.moc"
