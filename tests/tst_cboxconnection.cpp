// The link on its own, without a controller or a window: the device the factory hands out, the
// retries of a device that is missing or goes away (one log line per loss, one for the return),
// the waits that end when the device goes or at a whole line, the reply collection, and a network
// link that is closed by its server or falls silent after it has answered (but not while the
// program itself could not look).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <memory>

#include <unistd.h>

#include "device/link/cboxconnection.h"
#include "device/protocol/creplycodec.h"
#include "support/inmemoryfactory.h"
#include "support/logcapture.h"
#include "support/rawpty.h"
#include "tools/boxsim/boxsimulator.h"

namespace {

const QString Name = QStringLiteral("in-memory box");
const QString LinkLines = QStringLiteral("CVorlaneRemoteControl - Ligacao");

QString lostLine(const QString &name, const QString &reason, int everyMs = 2000)
{
    return QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: %2; nova tentativa a cada %3 ms")
        .arg(name, reason)
        .arg(everyMs);
}

// The link's upkeep intervals shortened in about the defaults' proportions, so that the retries and
// silences the tests go through take a fraction of a second each.
CBoxConnection::Timings shortTimings()
{
    CBoxConnection::Timings timings;
    timings.reconnectIntervalMs = 400;
    timings.quickRetryMs = 50;
    timings.quickRetryWindowMs = 1000;
    timings.networkSilenceMs = 1000;
    timings.silenceLookMs = 100;
    return timings;
}
const CBoxConnection::Timings Short = shortTimings();

QString backLine(const QString &name)
{
    return QStringLiteral("CVorlaneRemoteControl - Ligacao de volta [%1]").arg(name);
}

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The test's end of a raw pseudo-terminal, closed with the test.
struct RawPty
{
    RawPty() : master(openRawPty(&name)) {}
    ~RawPty()
    {
        if (master >= 0)
            ::close(master);
    }
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    QString name;
    int master;
};

// The real factory, with the time of every try.
class TimedFactory : public CPortFactory
{
public:
    TimedFactory() { clock.start(); }
    Opening open(const QString &portName) override
    {
        triedAtMs << clock.elapsed();
        return CPortFactory::open(portName);
    }
    QElapsedTimer clock;
    QList<qint64> triedAtMs;
};

QList<CBoxConnection::State> statesOf(const QSignalSpy &spy)
{
    QList<CBoxConnection::State> states;
    for (const QList<QVariant> &arguments : spy)
        states << arguments.at(0).value<CBoxConnection::State>();
    return states;
}

// A network box on the loopback: every connection is kept; while `answering` it answers every
// write with `reply`, the bytes after `split` PieceGapMs later.
class LoopbackServer : public QObject
{
public:
    LoopbackServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connections << socket;
                connect(socket, &QIODevice::readyRead, this, [this, socket]() {
                    socket->readAll();
                    if (!answering)
                        return;
                    socket->write(reply.left(split));
                    socket->flush();
                    const QByteArray rest = reply.mid(split);
                    if (!rest.isEmpty())
                        QTimer::singleShot(pieceGapMs, socket, [socket, rest]() { socket->write(rest); });
                });
            }
        });
    }
    QString name() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    int pieceGapMs = 300;
    bool answering = true;
    QByteArray reply = "ok\r\n";
    int split = INT_MAX;
    QList<QPointer<QTcpSocket>> connections;

private:
    QTcpServer m_server;
};

} // namespace

class TestCBoxConnection : public QObject
{
    Q_OBJECT

private slots:
    void programKeepsTheLongIntervals();
    void opensTheFactoryDeviceAndTalksToIt();
    void missingDeviceIsTriedAgainUntilItComes();
    void deviceThatGoesAwayEndsTheWaitAndIsOpenedAgain();
    void closeStopsTheRetries();
    void collectionStopsWhereTheCheckSays();
    void refusedNetworkConnectionIsTriedAgain();
    void networkLinkLoss_data();
    void networkLinkLoss();
    void networkLinkIsTriedAtOnceThenQuicklyThenEveryInterval();
    void deviceThatComesBackIsOpenedAtOnce_data();
    void deviceThatComesBackIsOpenedAtOnce();
    void adapterBackUnderAnotherNumberNamesItsStableName();
    void portNameStaysInItsLine_data();
    void portNameStaysInItsLine();
    void emptyNameOpensAndRetriesNothing();
    void replyWaitEndsAtAWholeLine();
    void gatherPauseEndsOnItsOwnTime();
    void sleepPausesOnlyForBytesThatEndNoReply_data();
    void sleepPausesOnlyForBytesThatEndNoReply();
    void waitKeepsItsLengthAroundAWaitInside_data();
    void waitKeepsItsLengthAroundAWaitInside();
    void programThatCouldNotLookDoesNotLoseTheLink();
};

// The tests below mostly run on short intervals; the program's own are these, and its log lines
// ("nova tentativa a cada 2000 ms", "sem resposta ha 5000 ms") carry them.
void TestCBoxConnection::programKeepsTheLongIntervals()
{
    const CBoxConnection link;
    QCOMPARE(link.timings().reconnectIntervalMs, 2000);
    QCOMPARE(link.timings().quickRetryMs, 250);
    QCOMPARE(link.timings().quickRetryWindowMs, 5000);
    QCOMPARE(link.timings().connectTimeoutMs, 1000);
    QCOMPARE(link.timings().networkSilenceMs, 5000);
    QCOMPARE(link.timings().silenceLookMs, 500);
}

void TestCBoxConnection::opensTheFactoryDeviceAndTalksToIt()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(sim.control("heading 0 123", 0).compare(0, 2, "ok") == 0);
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    InMemoryFactory *seen = factory.get();
    CBoxConnection link;
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy states(&link, &CBoxConnection::stateChanged);

    LogCapture log;
    QVERIFY(link.open(Name));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 1")});
    QCOMPARE(opened.count(), 1);
    QCOMPARE(link.state(), CBoxConnection::State::Open);
    QCOMPARE(link.portName(), Name);
    QCOMPARE(seen->names, QStringList{Name});
    // A second open() keeps the link that is up.
    QVERIFY(link.open(QStringLiteral("another box")));
    QCOMPARE(seen->names.size(), 1);

    QVERIFY(link.write(CReplyCodec::switchCommand("C"), 1000));
    QByteArray line;
    // The in-memory device announces nothing: look at what it holds.
    QTRY_VERIFY_WITH_TIMEOUT(seen->devices.value(0)->bytesAvailable() >= 8, 5000);
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("AZ=123\n"));
    QVERIFY(!link.readLine(&line));

    const quint64 generation = link.generation();
    link.close();
    QVERIFY(!link.isOpen());
    QVERIFY(!link.hasDevice());
    QVERIFY(link.portName().isEmpty());
    QVERIFY(link.generation() != generation);
    QVERIFY(!link.write(CReplyCodec::switchCommand("C"), 1000));
    QCOMPARE(statesOf(states),
             (QList<CBoxConnection::State>{CBoxConnection::State::Open, CBoxConnection::State::Closed}));
}

void TestCBoxConnection::missingDeviceIsTriedAgainUntilItComes()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    auto factory = std::make_unique<InMemoryFactory>(&sim, 2);
    InMemoryFactory *seen = factory.get();
    CBoxConnection link;
    link.setTimings(Short);
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy lost(&link, &CBoxConnection::lost);

    LogCapture log;
    QVERIFY(!link.open(Name));
    QCOMPARE(log.lines(), (QStringList{
                              QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 0"),
                              QStringLiteral("CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [%1]: %2")
                                  .arg(Name, InMemoryFactory::MissingError),
                              lostLine(Name, InMemoryFactory::MissingError, Short.reconnectIntervalMs),
                          }));
    QCOMPARE(link.state(), CBoxConnection::State::Retrying);
    QVERIFY(link.isRetrying());
    QCOMPARE(link.lastError(), InMemoryFactory::MissingError);

    QVERIFY(opened.wait(20000));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(seen->names, (QStringList{Name, Name, Name}));
    // One try per interval (a coarse timer may fall due a little early), the open lines only once.
    for (int i = 1; i < seen->openedAtMs.size(); ++i)
        QVERIFY2(seen->openedAtMs.at(i) - seen->openedAtMs.at(i - 1) >= Short.reconnectIntervalMs * 9 / 10,
                 qPrintable(QString::number(seen->openedAtMs.at(i) - seen->openedAtMs.at(i - 1))));
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl::open()")), 2);
    QCOMPARE(lost.count(), 2);
    QCOMPARE(log.linesStartingWith(LinkLines).size(), 1);
    QVERIFY(link.isOpen());
    QVERIFY(!link.isRetrying());

    // The return is the box's answer, logged once.
    link.noteAnswered();
    link.noteAnswered();
    QCOMPARE(log.linesStartingWith(LinkLines),
             (QStringList{lostLine(Name, InMemoryFactory::MissingError, Short.reconnectIntervalMs), backLine(Name)}));
}

void TestCBoxConnection::deviceThatGoesAwayEndsTheWaitAndIsOpenedAgain()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    InMemoryFactory *seen = factory.get();
    CBoxConnection link;
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy lost(&link, &CBoxConnection::lost);
    QSignalSpy states(&link, &CBoxConnection::stateChanged);
    QVERIFY(link.open(Name));
    QPointer<InMemoryBox> first = seen->devices.value(0);
    QVERIFY(first);

    LogCapture log;
    QTimer::singleShot(100, first, [first]() { first->hangUp(QStringLiteral("device unplugged")); });
    QElapsedTimer waited;
    waited.start();
    // The wait serves the events that bring the loss, and ends with it rather than after 30 s.
    QVERIFY(!link.serveEvents(30000));
    QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("device unplugged"));
    QVERIFY(!link.isOpen());
    QVERIFY(link.hasDevice());
    QByteArray line;
    QVERIFY(!link.readLine(&line));

    QVERIFY(opened.wait(20000));
    QCOMPARE(seen->names.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!first, 5000);
    QCOMPARE(log.linesStartingWith(LinkLines), QStringList{lostLine(Name, QStringLiteral("device unplugged"))});
    QCOMPARE(statesOf(states),
             (QList<CBoxConnection::State>{CBoxConnection::State::Open, CBoxConnection::State::Retrying,
                                           CBoxConnection::State::Open}));
}

void TestCBoxConnection::closeStopsTheRetries()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    auto factory = std::make_unique<InMemoryFactory>(&sim, -1);
    InMemoryFactory *seen = factory.get();
    CBoxConnection link;
    link.setTimings(Short);
    link.setPortFactory(std::move(factory));
    QVERIFY(!link.open(Name));
    QVERIFY(link.isRetrying());
    link.close();
    QVERIFY(!link.isRetrying());
    QCOMPARE(link.state(), CBoxConnection::State::Closed);
    // No try may follow: two intervals in which one would have come.
    QTest::qWait(2 * Short.reconnectIntervalMs);
    QCOMPARE(seen->names.size(), 1);
}

void TestCBoxConnection::collectionStopsWhereTheCheckSays()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(sim.control("heading 0 45", 0).compare(0, 2, "ok") == 0);
    CBoxConnection link;
    link.setPortFactory(std::make_unique<InMemoryFactory>(&sim));
    QVERIFY(link.open(Name));

    // Two replies waiting: the check stops after the first; the second stays for the next one.
    QVERIFY(link.write(CReplyCodec::switchCommand("C"), 1000));
    QVERIFY(link.write(CReplyCodec::switchCommand("C"), 1000));
    QTest::qWait(300);
    QList<QByteArray> seen;
    LogCapture log;
    const QByteArray first = link.collectReply(QStringLiteral("C"), 3, false, [&](const QByteArray &accumulation) {
        seen << accumulation;
        return true;
    });
    QCOMPARE(seen.size(), 1);
    QCOMPARE(first, QByteArray("AZ=045\n"));
    QCOMPARE(log.lines().value(0), QStringLiteral("Resposta de [C]: %1 bytes").arg(first.size()));

    // Lines accumulate until the check is satisfied; with nothing left every try is spent.
    seen.clear();
    const QByteArray rest = link.collectReply(QStringLiteral("C"), 3, true, [&](const QByteArray &accumulation) {
        seen << accumulation;
        return false;
    });
    QCOMPARE(rest, first);
    QCOMPARE(seen, QList<QByteArray>{first});

    link.close();
    QVERIFY(link.collectReply(QStringLiteral("C"), 3, false, [](const QByteArray &) { return false; }).isEmpty());
}

void TestCBoxConnection::refusedNetworkConnectionIsTriedAgain()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString name = QStringLiteral("127.0.0.1:%1").arg(port);
    CBoxConnection link;
    link.setTimings(Short);
    QSignalSpy lost(&link, &CBoxConnection::lost);
    LogCapture log;
    QVERIFY(!link.open(name));
    QCOMPARE(link.state(), CBoxConnection::State::Connecting);
    QVERIFY(lost.wait(10000));
    QCOMPARE(link.state(), CBoxConnection::State::Retrying);
    QCOMPARE(log.lines().value(0), QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 0"));
    QVERIFY2(log.lines().value(1).startsWith(
                 QStringLiteral("CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [%1]: ").arg(name)),
             qPrintable(log.lines().value(1)));
    QCOMPARE(log.linesStartingWith(LinkLines).size(), 1);
    // The next try fails the same way, quietly.
    QVERIFY(lost.wait(10000));
    QCOMPARE(log.linesStartingWith(LinkLines).size(), 1);
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl::open()")), 2);
}

void TestCBoxConnection::networkLinkLoss_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    // The socket's own error comes before its disconnection.
    QTest::newRow("server closes the connection") << "close"
                                                  << "The remote host closed the connection";
    QTest::newRow("box falls silent after it answered")
        << "silent" << QStringLiteral("sem resposta ha %1 ms").arg(Short.networkSilenceMs);
}

void TestCBoxConnection::networkLinkLoss()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    LoopbackServer server;
    CBoxConnection link;
    link.setTimings(Short);
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy lost(&link, &CBoxConnection::lost);
    LogCapture log;
    QVERIFY(!link.open(server.name()));
    QVERIFY(opened.wait(10000));
    QVERIFY(link.isOpen());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 1")});

    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    QVERIFY(link.serveEvents(5000, true));
    QByteArray line;
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("ok\n"));

    if (how == QLatin1String("close")) {
        QTRY_COMPARE_WITH_TIMEOUT(server.connections.size(), 1, 5000);
        server.connections.at(0)->close();
    } else {
        server.answering = false;
    }
    QVERIFY(lost.wait(Short.networkSilenceMs + 10000));
    QCOMPARE(lost.at(0).at(0).toString(), reason);
    QCOMPARE(log.linesStartingWith(LinkLines), QStringList{lostLine(server.name(), reason, Short.reconnectIntervalMs)});

    // The next connection has never answered: it is kept however long it stays quiet.
    server.answering = false;
    QVERIFY(opened.wait(20000));
    QCOMPARE(server.connections.size(), 2);
    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    // The link must stay: a little longer than it may stay silent once it has answered.
    QTest::qWait(Short.networkSilenceMs + 500);
    QVERIFY(link.isOpen());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(server.connections.size(), 2);
}

void TestCBoxConnection::networkLinkIsTriedAtOnceThenQuicklyThenEveryInterval()
{
    auto server = std::make_unique<LoopbackServer>();
    const QString name = server->name();
    auto factory = std::make_unique<TimedFactory>();
    TimedFactory *seen = factory.get();
    CBoxConnection link;
    link.setTimings(Short);
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy lost(&link, &CBoxConnection::lost);
    QVERIFY(!link.open(name));
    QVERIFY(opened.wait(10000));
    link.noteAnswered();
    QTRY_COMPARE_WITH_TIMEOUT(server->connections.size(), 1, 5000);
    // The server goes, and with it the connection: nothing listens any more.
    server.reset();
    QVERIFY(lost.wait(10000));
    const qint64 lostAt = seen->clock.elapsed();
    const qint64 settledAt = Short.quickRetryWindowMs + Short.quickRetryMs;
    QTRY_VERIFY_WITH_TIMEOUT(seen->triedAtMs.last() - lostAt > settledAt + 5 * Short.reconnectIntervalMs / 2, 40000);
    // The first try follows the loss at once, well before the interval.
    QVERIFY2(seen->triedAtMs.at(1) - lostAt < Short.reconnectIntervalMs / 2,
             qPrintable(QString::number(seen->triedAtMs.at(1) - lostAt)));
    // Then quick tries for a while, never a busy loop; then the interval.
    int quick = 0;
    int slow = 0;
    for (int i = 3; i < seen->triedAtMs.size(); ++i) {
        const qint64 gap = seen->triedAtMs.at(i) - seen->triedAtMs.at(i - 1);
        const QByteArray shown = QByteArray::number(gap) + " ms before try " + QByteArray::number(i);
        if (seen->triedAtMs.at(i) - lostAt < Short.quickRetryWindowMs) {
            QVERIFY2(gap >= Short.quickRetryMs * 9 / 10, shown.constData());
            quick += gap < Short.reconnectIntervalMs / 2 ? 1 : 0;
        } else if (seen->triedAtMs.at(i - 1) - lostAt > settledAt) {
            QVERIFY2(gap >= Short.reconnectIntervalMs * 9 / 10, shown.constData());
            ++slow;
        }
    }
    QVERIFY2(quick >= 3, qPrintable(QString::number(quick)));
    QVERIFY(slow >= 2);
    QVERIFY(!link.isWatchingForDevice());
}

void TestCBoxConnection::deviceThatComesBackIsOpenedAtOnce_data()
{
    // How the device goes and comes back, relative to a temporary directory; the link's name is
    // always "name".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link"); // when not empty, `name` is a link to it
    QTest::addColumn<QString>("goes"); // "node", "link" or "directory"
    QTest::newRow("device node") << "dev/ttyUSB0"
                                 << ""
                                 << "node";
    QTest::newRow("symbolic link made again") << "box"
                                              << "pts/4"
                                              << "link";
    QTest::newRow("symbolic link stays, its device returns") << "box"
                                                             << "pts/4"
                                                             << "node";
    QTest::newRow("by-id name whose directory goes too") << "dev/serial/by-id/usb-FTDI-if00-port0"
                                                         << "dev/ttyUSB0"
                                                         << "directory";
}

void TestCBoxConnection::deviceThatComesBackIsOpenedAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, link);
    QFETCH(QString, goes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    const QString node = link.isEmpty() ? path : dir.filePath(link);
    QVERIFY(touch(node));
    const auto makeLink = [&]() {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QFile::link(QFileInfo(path).absoluteDir().relativeFilePath(node), path);
    };
    if (!link.isEmpty())
        QVERIFY(makeLink());

    BoxSimulator sim(*CBoxModels::find("generic"));
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    factory->gatedByFile = true;
    InMemoryFactory *seen = factory.get();
    CBoxConnection connection;
    // Long enough that a try on time is told from one that follows the device.
    CBoxConnection::Timings timings;
    timings.reconnectIntervalMs = 1000;
    connection.setTimings(timings);
    connection.setPortFactory(std::move(factory));
    QSignalSpy opened(&connection, &CBoxConnection::opened);
    QSignalSpy lost(&connection, &CBoxConnection::lost);
    QVERIFY(connection.open(path));
    QVERIFY(!connection.isWatchingForDevice());

    // Unplugged: the device and what names it go.
    QVERIFY(QFile::remove(node));
    if (goes == "link" || goes == "directory")
        QVERIFY(QFile::remove(path));
    if (goes == "directory")
        QVERIFY(QDir(dir.filePath("dev/serial")).removeRecursively());
    seen->devices.value(0)->hangUp(QStringLiteral("device unplugged"));
    QVERIFY(lost.wait(5000));
    QVERIFY(connection.isWatchingForDevice());
    // Right after a periodic try, so that the next one is a whole interval away.
    const int tries = seen->names.size();
    QTRY_VERIFY_WITH_TIMEOUT(seen->names.size() > tries, 10000);
    QCOMPARE(opened.count(), 1);

    QElapsedTimer back;
    back.start();
    QVERIFY(touch(node));
    if (goes == "link" || goes == "directory")
        QVERIFY(makeLink());
    QVERIFY(opened.wait(10000));
    QVERIFY2(back.elapsed() < timings.reconnectIntervalMs * 3 / 4, qPrintable(QString::number(back.elapsed())));
    QVERIFY(connection.isOpen());
    QVERIFY(!connection.isWatchingForDevice());
    QVERIFY(connection.suggestedPortName().isEmpty());
}

void TestCBoxConnection::adapterBackUnderAnotherNumberNamesItsStableName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dev = dir.filePath("dev");
    const QString byId = dev + "/serial/by-id";
    const QString stable = byId + "/usb-Prolific_PL2303-if00-port0";
    QVERIFY(touch(dev + "/ttyUSB0"));
    QVERIFY(touch(dev + "/ttyUSB3")); // another adapter, there all along
    QVERIFY(QDir().mkpath(byId));
    QVERIFY(QFile::link("../../ttyUSB0", stable));

    BoxSimulator sim(*CBoxModels::find("generic"));
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    factory->gatedByFile = true;
    InMemoryFactory *seen = factory.get();
    CBoxConnection link;
    link.setPortFactory(std::move(factory));
    QSignalSpy lost(&link, &CBoxConnection::lost);
    QVERIFY(link.open(dev + "/ttyUSB0"));

    LogCapture log;
    QVERIFY(QFile::remove(stable));
    QVERIFY(QFile::remove(dev + "/ttyUSB0"));
    seen->devices.value(0)->hangUp(QStringLiteral("device unplugged"));
    QVERIFY(lost.wait(5000));

    // Back as ttyUSB1: the node first, udev's link a moment later.
    QVERIFY(touch(dev + "/ttyUSB1"));
    QTest::qWait(200);
    QVERIFY(link.suggestedPortName().isEmpty());
    QVERIFY(QFile::link("../../ttyUSB1", stable));
    const QString line = QStringLiteral("CVorlaneRemoteControl - Adaptador de volta como [%1]; o nome [%2] o segue em "
                                        "qualquer numero")
                             .arg(dev + "/ttyUSB1", stable);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(line), 1, 5000);
    QCOMPARE(link.suggestedPortName(), stable);
    // Said once, and the configured name is still the one tried.
    QVERIFY(touch(dev + "/ttyUSB2"));
    QTest::qWait(300);
    QCOMPARE(log.countStartingWith("CVorlaneRemoteControl - Adaptador"), 1);
    QVERIFY(!link.isOpen());
    QVERIFY(link.isRetrying());
    QCOMPARE(seen->names.count(dev + "/ttyUSB0"), seen->names.size());
}

void TestCBoxConnection::portNameStaysInItsLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("inMemory"); // a device that comes on the next try, or the real factory
    QTest::newRow("line feed, carriage return and bell")
        << "box\none\r\x07"
        << "box\\none\\r\\x07" << InMemoryFactory::MissingError << true;
    const QString tooLong = QString(300, 'x');
    QTest::newRow("too long") << tooLong << tooLong << "port name of 300 characters, more than 256" << false;
}

// The open, loss and return lines quote the name with its control bytes escaped: none of them is
// ever split into a line without a time stamp.
void TestCBoxConnection::portNameStaysInItsLine()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    QFETCH(bool, inMemory);
    BoxSimulator sim(*CBoxModels::find("generic"));
    CBoxConnection link;
    link.setTimings(Short);
    if (inMemory)
        link.setPortFactory(std::make_unique<InMemoryFactory>(&sim, 1));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    LogCapture log;
    QVERIFY(!link.open(name));
    const QStringList failed{
        QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 0"),
        QStringLiteral("CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta [%1]: %2").arg(shown, reason),
        lostLine(shown, reason, Short.reconnectIntervalMs),
    };
    QCOMPARE(log.lines(), failed);
    QCOMPARE(link.lastError(), reason);
    if (!inMemory)
        return;
    QVERIFY(opened.wait(20000));
    link.noteAnswered();
    QCOMPARE(log.lines(), failed + QStringList{backLine(shown)});
}

// No port chosen: nothing is opened or tried again, the problem says to pick one, and a name given
// later opens like any other.
void TestCBoxConnection::emptyNameOpensAndRetriesNothing()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    CBoxConnection link;
    link.setTimings(Short);
    auto factory = std::make_unique<InMemoryFactory>(&sim);
    InMemoryFactory *made = factory.get();
    link.setPortFactory(std::move(factory));
    QSignalSpy opened(&link, &CBoxConnection::opened);
    LogCapture log;
    QVERIFY(!link.open(QString()));
    const QStringList noPort{QStringLiteral("CVorlaneRemoteControl::open() - Nenhuma porta escolhida: nada aberto")};
    QCOMPARE(log.lines(), noPort);
    QCOMPARE(link.problem().kind(), CLinkProblem::Kind::NoPort);
    QCOMPARE(link.problem().text(), QStringLiteral("No port chosen: pick the box's port"));
    QCOMPARE(link.state(), CBoxConnection::State::Closed);
    QVERIFY(!link.isRetrying());
    // Nothing may be tried: two intervals in which a try would have come.
    QTest::qWait(2 * Short.reconnectIntervalMs);
    QCOMPARE(log.lines(), noPort);
    QCOMPARE(made->openedAtMs.size(), 0);

    QVERIFY(link.open(QStringLiteral("box")));
    QCOMPARE(opened.count(), 1);
    QVERIFY(link.problem().kind() != CLinkProblem::Kind::NoPort);
}

void TestCBoxConnection::waitKeepsItsLengthAroundAWaitInside_data()
{
    QTest::addColumn<int>("outerMs");
    QTest::addColumn<int>("innerAtMs");
    QTest::addColumn<int>("innerMs");
    QTest::newRow("the inner wait ends first") << 200 << 20 << 40;
    QTest::newRow("the inner wait ends last") << 60 << 20 << 150;
    QTest::newRow("the inner wait starts at once") << 120 << 0 << 30;
}

void TestCBoxConnection::waitKeepsItsLengthAroundAWaitInside()
{
    // A wait that an event of another wait starts (a command's gap inside a query's sleep) keeps
    // its own length, and the outer one still ends at its time, or at once after the inner one.
    QFETCH(int, outerMs);
    QFETCH(int, innerAtMs);
    QFETCH(int, innerMs);
    CBoxConnection link;
    QElapsedTimer clock;
    qint64 innerStarted = -1;
    qint64 innerEnded = -1;
    QTimer::singleShot(innerAtMs, &link, [&]() {
        innerStarted = clock.nsecsElapsed();
        link.serveEvents(innerMs);
        innerEnded = clock.nsecsElapsed();
    });
    clock.start();
    QVERIFY(!link.serveEvents(outerMs));
    const qint64 outerEnded = clock.nsecsElapsed();
    QVERIFY(innerEnded >= 0);
    const QByteArray times = QByteArray::number(innerStarted) + " " + QByteArray::number(innerEnded) + " " +
                             QByteArray::number(outerEnded) + " ns";
    QVERIFY2(innerEnded - innerStarted >= qint64(innerMs) * 1000000, times.constData());
    QVERIFY2(outerEnded >= qMax(qint64(outerMs) * 1000000, innerEnded), times.constData());
}

void TestCBoxConnection::replyWaitEndsAtAWholeLine()
{
    LoopbackServer server;
    CBoxConnection link;
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QVERIFY(!link.open(server.name()));
    QVERIFY(opened.wait(10000));

    // A line that comes in two pieces: the wait goes on past the first piece and the line is read whole.
    server.reply = "ST=ab\r\n";
    server.split = 2;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    QVERIFY(link.serveEvents(10000, true));
    QVERIFY2(clock.elapsed() >= server.pieceGapMs - 50, qPrintable(QString::number(clock.elapsed())));
    QByteArray line;
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("ST=ab\n"));

    // Two lines at once: the second is there for the next wait, which ends at once without new bytes.
    server.reply = "one\r\ntwo\r\n";
    server.split = INT_MAX;
    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    QVERIFY(link.serveEvents(10000, true));
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("one\n"));
    QVERIFY(link.serveEvents(10000, true));
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("two\n"));

    // Nothing more comes: the wait takes its time and says so.
    QVERIFY(!link.serveEvents(200, true));
    QVERIFY(!link.readLine(&line));
}

void TestCBoxConnection::gatherPauseEndsOnItsOwnTime()
{
    // A serial box whose reply comes in two pieces a moment apart: the first piece starts a pause
    // that holds the reading, so the second one wakes nothing. Only the pause's own wake ends it;
    // the line is read then, not when the wait's 20 s are up.
    RawPty pty;
    QVERIFY(pty.master >= 0);
    const int master = pty.master;

    CBoxConnection link;
    QVERIFY(link.open(pty.name));
    QVERIFY(::write(master, "ST", 2) == 2);
    QTimer::singleShot(3, &link, [master]() { QVERIFY(::write(master, "=ab\r\n", 5) == 5); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.serveEvents(20000, true));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QByteArray line;
    QVERIFY(link.readLine(&line));
    QCOMPARE(line, QByteArray("ST=ab\n"));
}

void TestCBoxConnection::sleepPausesOnlyForBytesThatEndNoReply_data()
{
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("pauses");
    // A real box's reply comes in pieces during a query's sleep: the first one starts a pause, the
    // rest that ends the line needs none.
    QTest::newRow("the rest of a reply after a pause") << QList<int>{5, 30} << QList<QByteArray>{"ST", "=ab\r\n"} << 1;
    // Lines after the reply are a box that keeps sending: each arrival pauses.
    QTest::newRow("lines after the reply")
        << QList<int>{5, 30, 55} << QList<QByteArray>{"ST=ab\r\n", "ST=ab\r\n", "ST=ab\r\n"} << 2;
}

void TestCBoxConnection::sleepPausesOnlyForBytesThatEndNoReply()
{
    QFETCH(QList<int>, atMs);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, pauses);
    RawPty pty;
    QVERIFY(pty.master >= 0);
    const int master = pty.master;

    CBoxConnection link;
    QVERIFY(link.open(pty.name));
    // A loaded machine may deliver two pieces as one arrival, which takes a pause less, never one
    // more: a try with fewer pauses is tried again.
    QList<int> seen;
    for (int attempt = 0; attempt < 5 && !seen.contains(pauses); ++attempt) {
        for (int i = 0; i < pieces.size(); ++i) {
            const QByteArray piece = pieces.at(i);
            QTimer::singleShot(atMs.at(i), &link, [master, piece]() {
                QVERIFY(::write(master, piece.constData(), size_t(piece.size())) == piece.size());
            });
        }
        QVERIFY(!link.serveEvents(100, false));
        seen << link.lastWaitGatherPauses();
        QByteArray line;
        while (link.readLine(&line))
            QCOMPARE(line, QByteArray("ST=ab\n"));
    }
    for (int n : qAsConst(seen))
        QVERIFY2(n <= pauses, qPrintable(QStringLiteral("pauses per try: %1").arg(n)));
    QVERIFY2(seen.contains(pauses), qPrintable(QStringLiteral("tries: %1").arg(seen.size())));
}

void TestCBoxConnection::programThatCouldNotLookDoesNotLoseTheLink()
{
    LoopbackServer server;
    CBoxConnection link;
    link.setTimings(Short);
    QSignalSpy opened(&link, &CBoxConnection::opened);
    QSignalSpy lost(&link, &CBoxConnection::lost);
    LogCapture log;
    QVERIFY(!link.open(server.name()));
    QVERIFY(opened.wait(10000));
    QVERIFY(link.write(CReplyCodec::switchCommand("K0"), 1000));
    QVERIFY(link.serveEvents(5000, true));

    // The thread is held longer than the link may stay silent, as a stopped process is: the box was
    // not asked and its silence is not counted.
    server.answering = false;
    QThread::msleep(Short.networkSilenceMs + 1000);
    // Two looks after the stall, and no loss from them.
    const int lookedMs = 2 * Short.silenceLookMs + 200;
    QTest::qWait(lookedMs);
    QVERIFY(link.isOpen());
    QCOMPARE(lost.count(), 0);

    // A silence the program sees is still the box's.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(lost.wait(Short.networkSilenceMs + 10000));
    QVERIFY2(clock.elapsed() >= Short.networkSilenceMs - lookedMs - 2 * Short.silenceLookMs - 100,
             qPrintable(QString::number(clock.elapsed())));
    const QString silent = QStringLiteral("sem resposta ha %1 ms").arg(Short.networkSilenceMs);
    QCOMPARE(lost.at(0).at(0).toString(), silent);
    QCOMPARE(log.linesStartingWith(LinkLines), QStringList{lostLine(server.name(), silent, Short.reconnectIntervalMs)});
}

QTEST_GUILESS_MAIN(TestCBoxConnection)
#include "tst_cboxconnection.moc"
