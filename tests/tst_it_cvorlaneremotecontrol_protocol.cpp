// The controller's serial protocol against a real pseudo-terminal: the simulated box for the
// normal and faulty replies, a scripted pty of our own for a few exact odd replies.
#include <QtTest>

#include <QRegularExpression>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "config/csettingsrecord.h"
#include "device/protocol/cdevicestatus.h"
#include "device/protocol/creplycodec.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/logcapture.h"
#include "support/rawpty.h"
#include "support/sanitizers.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {
// The exact rule line the controller logs around its commands and queries. Tests compare whole
// lists of log lines with it, so a change in its length makes them fail.
const QString Hashes = QStringLiteral("############################################");

// A pty whose far end answers scripted replies from a thread of its own, so the replies come
// while the controller blocks in its waits. Also used to pre-load bytes and to hang up.
class ScriptedPty
{
public:
    // Joins the thread before the members go. Destroying a std::thread that is still joinable ends
    // the program.
    ~ScriptedPty() { stop(); }

    // Call once, or again only after stop(): assigning a new thread to one that is still joinable
    // ends the program. False means no pty could be opened and no thread was started.
    bool open()
    {
        m_master = openRawPty(&m_name);
        if (m_master < 0)
            return false;
        // Set before the thread starts. The other way round, run() could see false on its first
        // look and return at once, leaving every command unanswered.
        m_running = true;
        m_thread = std::thread([this]() { run(); });
        return true;
    }
    QString portName() const { return m_name; }

    // The next line `command` (without its line end) is answered with `bytes`.
    void answer(const QByteArray &command, const QByteArray &bytes)
    {
        // An entry serves one command and is then gone, and entries for the same command are used
        // in the order they were added. A command with no entry left gets no reply, which is how a
        // silent box is played.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.append(qMakePair(command, bytes));
    }
    void writeNow(const QByteArray &bytes) { ::write(m_master, bytes.constData(), size_t(bytes.size())); }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void clearReceived()
    {
        // Also drops a half-received line, so that its tail is not joined to the next command.
        // Scripted answers stay.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_pending.clear();
    }
    void stop()
    {
        // The order matters: flag, join, then close. Closing first would let the thread poll or
        // read a descriptor that is no longer its own. The joinable() test and the -1 left in
        // m_master let stop() run after a failed open, or a second time from the destructor.
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    // The thread's loop: it waits for bytes, cuts them into lines and answers those that match the
    // script. Bytes may arrive in any portions, so matching is done on complete lines taken from
    // m_pending and not on what one read returned.
    void run()
    {
        while (m_running) {
            pollfd p{m_master, POLLIN, 0};
            // The 10 ms limit is what lets the loop look at m_running again when nothing arrives.
            // Without it stop() could wait in join for good.
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // Held from here through the reply's write. The command is in m_received before its
            // answer goes out, so a test that has seen the answer can compare received() at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, int(n));
            m_pending.append(buffer, int(n));
            int lf;
            // One read may bring several commands or only part of one. Complete lines are handled
            // in turn and what follows the last line feed stays for the next read.
            while ((lf = m_pending.indexOf('\n')) >= 0) {
                QByteArray line = m_pending.left(lf);
                m_pending.remove(0, lf + 1);
                // Takes off every carriage return at the end, since rotation commands carry two:
                // "M045\r\r\n" is matched as "M045". Their second line end then gives an empty
                // line, which is looked up in the script like the others.
                while (line.endsWith('\r'))
                    line.chop(1);
                for (int i = 0; i < m_script.size(); ++i) {
                    if (m_script.at(i).first == line) {
                        // takeAt removes the entry as it is used, so a repeated command moves on
                        // to the next entry. The break that follows is needed too: the indexes
                        // after i have just shifted, and one command gets one answer.
                        const QByteArray reply = m_script.takeAt(i).second;
                        ::write(m_master, reply.constData(), size_t(reply.size()));
                        break;
                    }
                }
            }
        }
    }

    // Our end of the pty, -1 while there is none. The controller opens the other end by m_name.
    int m_master = -1;
    QString m_name;
    std::thread m_thread;
    // Atomic because the test's thread writes it in stop() while run() reads it without the lock.
    std::atomic<bool> m_running{false};
    // Guards m_received, m_pending and m_script, which both threads use. Mutable so that the const
    // received() can lock it.
    mutable std::mutex m_mutex;
    QByteArray m_received;
    // The bytes after the last line feed, not yet a whole command. m_received keeps the raw bytes
    // for comparison, while this one is used up line by line.
    QByteArray m_pending;
    QList<QPair<QByteArray, QByteArray>> m_script;
};

// User plus system time of this whole process, all its threads included, so only the difference
// between two calls means anything. Child processes are not counted.
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is the resident size in pages. With pages of 4096 bytes, 2500 pages
// give 2500 * 4 = 10000 kB. Answers -1 when the file cannot be read or has too few fields.
long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Highest bit first, separated by spaces, as the reply dump writes them: 0x41 ('A') gives "0 1 0 0
// 0 0 0 1".
QString bitsOf(quint8 b)
{
    QStringList bits;
    for (int i = 7; i >= 0; --i)
        bits << QString::number((b >> i) & 1);
    return bits.join(QLatin1Char(' '));
}
} // namespace

// Drives one controller over a pseudo-terminal and checks three things together: the bytes on the
// wire, the answers of its methods and the exact log lines. ScriptedPty serves where the precise
// reply bytes matter, the simulated box where its settings and faults do. Most tests go through
// openQuiet, because a running monitor would add its own queries to the wire and the log. The
// controller lives in m_controller, so that cleanup frees it even when a check leaves a test
// early.
class TestVorlaneProtocol : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void openMissingPort();
    void commandsBeforeOpen();
    void closedPortLines();
    void commandWireBytes_data();
    void commandWireBytes();
    void angleReplies_data();
    void angleReplies();
    void replyDump();
    void statusErrorStopsCollecting();
    void nulLedStatusReply();
    void statusReplies_data();
    void statusReplies();
    void staleReplyFailsNextQuery();
    void statusAndAngleQuery();
    void babblingDeviceStaysBounded();
    void hangUpClosesThePort();

private:
    // A generic controller opened on `portName` with its monitoring stopped again, so that
    // a test sees only the bytes it causes itself.
    CVorlaneRemoteControl *openQuiet(const QString &portName);
    void deleteController();

    // Null between tests, except between the rows of commandWireBytes. A test that creates a
    // controller stores it here before its first check.
    CVorlaneRemoteControl *m_controller = nullptr;
    // The rows of commandWireBytes share one simulator and one controller opened on it: a row's
    // bytes never depend on a fresh start, and the start-up sweep is paid once.
    std::unique_ptr<BoxSimProcess> m_sharedSim;
};

// Runs before every test and every data row. A pair left over from commandWireBytes is dropped as
// soon as another test begins, since that one creates its own controller and would overwrite the
// pointer.
void TestVorlaneProtocol::init()
{
    // Wrapped in a QByteArray so that the names are compared by their text. Two char pointers
    // would be compared by address.
    if (m_sharedSim && QByteArray(QTest::currentTestFunction()) != "commandWireBytes")
        deleteController();
    QFile::remove(CSettingsRecord::filePath());
}

// Runs after every row. With a shared simulator and a passed row it returns early, and the
// settings file is then removed by the next init().
void TestVorlaneProtocol::cleanup()
{
    // Kept for the next row; a failed row leaves no state to the next one.
    if (m_sharedSim && !QTest::currentTestFailed())
        return;
    deleteController();
    QFile::remove(CSettingsRecord::filePath());
}

void TestVorlaneProtocol::cleanupTestCase()
{
    // When commandWireBytes is the last test run, no later init() comes to drop the shared pair,
    // so it is done here.
    deleteController();
}

// Can be called again when nothing is left: a null controller and an empty m_sharedSim are both
// passed over.
void TestVorlaneProtocol::deleteController()
{
    if (m_controller) {
        // The list is fetched while the controller still exists, and the antennas are deleted only
        // after it. The controller therefore never holds pointers to freed antennas, not even in
        // its destructor.
        const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
        delete m_controller;
        qDeleteAll(antennas);
        m_controller = nullptr;
    }
    // After the controller, so that the port still has its other side while the controller lets go
    // of it.
    m_sharedSim.reset();
    // The constructor registers the controller in this global. It must be empty again, or the next
    // test would meet a deleted controller there.
    QVERIFY(!g_remoteControl);
}

// Null when the port did not open; m_controller is set even then, for cleanup. Opening starts the
// monitoring and its first queries, so the wire and the log already hold some traffic on return:
// tests clear the one and start their LogCapture after this call.
CVorlaneRemoteControl *TestVorlaneProtocol::openQuiet(const QString &portName)
{
    const CSettingsRecord config;
    m_controller = new CVorlaneRemoteControl(config);
    if (!m_controller->open(portName))
        return nullptr;
    m_controller->stopMonitoring();
    return m_controller;
}

// A failed open is remembered: until close() is called, open() answers false without trying,
// whatever port it is given.
void TestVorlaneProtocol::openMissingPort()
{
    LogCapture log;
    const CSettingsRecord config;
    m_controller = new CVorlaneRemoteControl(config);
    QCOMPARE(g_remoteControl, m_controller);

    QVERIFY(!m_controller->open(QStringLiteral("/dev/vorlane-no-such-port")));
    // The six results, then the port and the serial layer's reason.
    QCOMPARE(log.linesStartingWith(QStringLiteral("CVorlaneRemoteControl::open()")),
             (QStringList{QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 0"),
                          QStringLiteral("CVorlaneRemoteControl::open() - Nao foi possivel abrir a porta "
                                         "[/dev/vorlane-no-such-port]: No such file or directory")}));
    // The monitoring must not start on a port that failed to open.
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl::startMonitoring()")), 0);
    QVERIFY(!m_controller->isOpen());

    // The failed port stays: open answers false at once, without trying again.
    log.clear();
    QVERIFY(!m_controller->open(QStringLiteral("/dev/vorlane-no-such-port")));
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl::open()")), 0);

    // After close, open tries again, and a real port now opens and starts the monitoring.
    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("generic")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // A good port, yet still refused, because the failed one has not been closed. After the
    // close() below the same call succeeds.
    QVERIFY(!m_controller->open(sim.portName()));
    QVERIFY(m_controller->close());
    log.clear();
    QVERIFY(m_controller->open(sim.portName()));
    QCOMPARE(log.linesStartingWith(QStringLiteral("CVorlaneRemoteControl::open()")),
             QStringList{QStringLiteral("CVorlaneRemoteControl::open() - 1 1 1 1 1 1")});
    QVERIFY(log.containsInOrder({QStringLiteral("CVorlaneRemoteControl::startMonitoring() - IN"),
                                 QStringLiteral("CVorlaneRemoteControl::startMonitoring() - 1"),
                                 QStringLiteral("CVorlaneRemoteControl::startMonitoring() - OUT")}));
    QVERIFY(m_controller->isOpen());
    QVERIFY(m_controller->open(sim.portName())); // an open port answers true, still no retry
    QVERIFY(m_controller->close());
    QVERIFY(!m_controller->isOpen());
}

// Before any open() even the toggles answer false. Compare closedPortLines, where a port that
// failed to open makes the same toggles answer true.
void TestVorlaneProtocol::commandsBeforeOpen()
{
    // No port object yet: nothing may be sent, and every command answers false.
    const CSettingsRecord config;
    m_controller = new CVorlaneRemoteControl(config);
    QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);
    QVERIFY(!m_controller->turnTo(10.0));
    QVERIFY(!m_controller->turnCCW());
    QVERIFY(!m_controller->turnCW());
    QVERIFY(!m_controller->stopRotation());
    QVERIFY(!m_controller->toggleAntenna(0));
    QVERIFY(!m_controller->toggleTxAntenna(0));
    QVERIFY(!m_controller->toggleRotor());
    QCOMPARE(started.count(), 0);
    QCOMPARE(m_controller->readAngle(), -1.0);
    QVERIFY(!m_controller->getStatus().valid);
}

// The state after a failed open: the port object exists but is closed. Queries fail, and the
// status queries report it once for that state, not once per query or per method.
void TestVorlaneProtocol::closedPortLines()
{
    LogCapture log;
    const CSettingsRecord config;
    m_controller = new CVorlaneRemoteControl(config);
    QVERIFY(!m_controller->open(QStringLiteral("/dev/vorlane-no-such-port")));
    log.clear();

    QCOMPARE(m_controller->readAngle(), -1.0);
    QVERIFY(log.lines().isEmpty()); // the heading query fails silently

    const CDeviceStatus status = m_controller->getStatus();
    QVERIFY(!status.valid);
    QCOMPARE(status.relayBoxId, -1);
    QCOMPARE(log.lines(), QStringList{QStringLiteral(
                              "................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta")});
    // Once per state: further queries on the same closed port add nothing to the log.
    log.clear();
    QVERIFY(!m_controller->getStatus().valid);
    // The other status query is silent too, because getStatus has already reported this closed
    // port. After a new attempt it is the first to ask, and the line carries its own name.
    QVERIFY(!m_controller->getStatusAndCurrentAngle().valid);
    QCOMPARE(log.lines(), QStringList());
    // A new attempt to open begins a new state.
    QVERIFY(m_controller->close());
    QVERIFY(!m_controller->open(QStringLiteral("/dev/vorlane-no-such-port")));
    log.clear();
    QVERIFY(!m_controller->getStatusAndCurrentAngle().valid);
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - Porta "
                                        "serial nao esta aberta")});
    QCOMPARE(m_controller->currentRotorFromStatus(nullptr), -1);

    // Commands are still written into the closed port: those that answer the wait fail,
    // the others answer true.
    QVERIFY(!m_controller->turnCCW());
    QVERIFY(!m_controller->turnCW());
    QVERIFY(!m_controller->stopRotation());
    QVERIFY(m_controller->toggleAntenna(1));
    QVERIFY(m_controller->toggleTxAntenna(1));
    QVERIFY(m_controller->toggleRotor());
    QVERIFY(m_controller->turnTo(5.0));
}

// One row is one operation with its argument, the exact bytes, the answer and the complete log.
// Headings are cut to whole degrees and padded to three digits, never rounded: 45.9 gives M045 and
// 359.99 gives M359. Receive antennas 0 to 3 map to K1 to K4, transmit antennas 0 to 3 to K5 to
// K8.
void TestVorlaneProtocol::commandWireBytes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("logLines");

    const QString h = Hashes;
    QTest::newRow("turnTo 45.9") << "turnTo 45.9" << QByteArray("M045\r\r\n\r\n") << true
                                 << QStringList{h, "Comando girar", h, h};
    QTest::newRow("turnTo 0") << "turnTo 0" << QByteArray("M000\r\r\n\r\n") << true
                              << QStringList{h, "Comando girar", h, h};
    QTest::newRow("turnTo 359.99") << "turnTo 359.99" << QByteArray("M359\r\r\n\r\n") << true
                                   << QStringList{h, "Comando girar", h, h};
    QTest::newRow("turnCCW") << "turnCCW" << QByteArray("L\r\r\n\r\n") << true << QStringList{h, "Comando CCW", h};
    QTest::newRow("turnCW") << "turnCW" << QByteArray("R\r\r\n\r\n") << true << QStringList{h, "Comando CW", h};
    QTest::newRow("stopRotation") << "stopRotation" << QByteArray("S\r\r\n\r\n") << true
                                  << QStringList{h, "Comando STOP", h};
    QTest::newRow("toggleAntenna 0") << "toggleAntenna 0" << QByteArray("K1\r\n") << true
                                     << QStringList{h, "Comando TogleRX", h};
    QTest::newRow("toggleAntenna 3") << "toggleAntenna 3" << QByteArray("K4\r\n") << true
                                     << QStringList{h, "Comando TogleRX", h};
    QTest::newRow("toggleTxAntenna 0") << "toggleTxAntenna 0" << QByteArray("K5\r\n") << true
                                       << QStringList{h, "Comando TogleTX", h};
    QTest::newRow("toggleTxAntenna 3") << "toggleTxAntenna 3" << QByteArray("K8\r\n") << true
                                       << QStringList{h, "Comando TogleTX", h};
    QTest::newRow("toggleRotor") << "toggleRotor" << QByteArray("K9\r\n") << true
                                 << QStringList{h, "Comando toggle Rotor", h};
    QTest::newRow("toggleSplit sends nothing") << "toggleSplit 2" << QByteArray() << true << QStringList{};
    QTest::newRow("toggleRadio sends nothing") << "toggleRadio 1" << QByteArray() << true << QStringList{};
}

// Calls the operation named by the row and compares everything it caused.
void TestVorlaneProtocol::commandWireBytes()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, wire);
    QFETCH(bool, result);
    QFETCH(QStringList, logLines);

    // True for the first row, and again after a failed row, whose cleanup has dropped both.
    if (!m_sharedSim) {
        m_sharedSim = std::make_unique<BoxSimProcess>(QStringList{QStringLiteral("--model"), QStringLiteral("generic")});
        QVERIFY2(m_sharedSim->start(), qPrintable(m_sharedSim->errorString()));
        QVERIFY(openQuiet(m_sharedSim->portName()));
    }
    BoxSimProcess &sim = *m_sharedSim;
    QVERIFY(m_controller->isOpen());
    QSignalSpy started(m_controller, &CVorlaneRemoteControl::onStartRotating);
    // Drops the bytes of the start-up sweep or of the row before, so that the comparison below
    // sees this row's bytes alone.
    sim.clearReceived();

    LogCapture log;
    const QStringList parts = operation.split(QLatin1Char(' '));
    const QString name = parts.first();
    const double argument = parts.value(1).toDouble();
    bool answered = false;
    if (name == "turnTo")
        answered = m_controller->turnTo(argument);
    else if (name == "turnCCW")
        answered = m_controller->turnCCW();
    else if (name == "turnCW")
        answered = m_controller->turnCW();
    else if (name == "stopRotation")
        answered = m_controller->stopRotation();
    else if (name == "toggleAntenna")
        answered = m_controller->toggleAntenna(int(argument));
    else if (name == "toggleTxAntenna")
        answered = m_controller->toggleTxAntenna(int(argument));
    else if (name == "toggleRotor")
        answered = m_controller->toggleRotor();
    else if (name == "toggleSplit")
        answered = m_controller->toggleSplit(int(argument));
    else if (name == "toggleRadio")
        answered = m_controller->toggleRadio(int(argument));
    else
        QFAIL("unknown operation");
    QCOMPARE(answered, result);
    // The whole log is compared, so an unexpected extra line fails as well as a missing one. This
    // works only because openQuiet has stopped the monitoring.
    QCOMPARE(log.lines(), logLines);

    if (wire.isEmpty()) {
        // Prove the link works, then check that nothing came before the probe.
        QVERIFY(m_controller->toggleAntenna(0));
        // Bytes arrive in the order they were written, so anything the operation had sent would
        // stand before K1 in the comparison below. No waiting time has to be guessed.
        QVERIFY(sim.waitForReceived("K1\r\n"));
        QCOMPARE(sim.received(), QByteArray("K1\r\n"));
    } else {
        QVERIFY(sim.waitForReceived(wire));
        // Nothing may follow the command's bytes: a short look for a stray write.
        QTest::qWait(100);
        QCOMPARE(sim.received(), wire);
    }

    if (name == "turnTo") {
        QCOMPARE(started.count(), 1);
        // The signal carries 45.9 where the wire carried 045: only the command is cut to whole
        // degrees.
        QCOMPARE(started.at(0).at(0).toDouble(), argument); // the unchanged heading
    } else {
        QCOMPARE(started.count(), 0);
    }
    if (name == "toggleRotor")
        QCOMPARE(m_controller->lastAngle(), -1.0);
}

// The prefix is accepted in either case with ':' or '=', and "AZ=" without digits reads as 0. In
// the ERR row the second line is joined to the first, and "ERRAZ=123" does not begin like a
// heading, so a good line after a bad one does not rescue the query.
void TestVorlaneProtocol::angleReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("heading");
    QTest::addColumn<QStringList>("readLines");

    QTest::newRow("az:045") << QByteArray("az:045\r\n") << 45.0 << QStringList{"        >>> Ang.Lido[az:045]"};
    QTest::newRow("Az=7") << QByteArray("Az=7\r\n") << 7.0 << QStringList{"        >>> Ang.Lido[Az=7]"};
    QTest::newRow("AZ= alone") << QByteArray("AZ=\r\n") << 0.0 << QStringList{"        >>> Ang.Lido[AZ=]"};
    QTest::newRow("ERR then AZ=123") << QByteArray("ERR\r\nAZ=123\r\n") << -1.0
                                     << QStringList{"        >>> Ang.Lido[ERR]", "        >>> Ang.Lido[ERRAZ=123]"};
    QTest::newRow("silent box") << QByteArray() << -1.0 << QStringList{};
}

// Reads a good heading of 250 first. lastAngle then has a known value that no row repeats, which
// shows whether the second reading replaced it or left it alone.
void TestVorlaneProtocol::angleReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(double, heading);
    QFETCH(QStringList, readLines);

    ScriptedPty pty;
    QVERIFY(pty.open());
    QVERIFY(openQuiet(pty.portName()));
    // Scripted only after openQuiet has returned, so that no start-up query can use the answer up.
    pty.answer("C", "AZ=250\r\n");
    QCOMPARE(m_controller->readAngle(), 250.0);
    QCOMPARE(m_controller->lastAngle(), 250.0);

    LogCapture log;
    // Removes the first "C" from the record, so that the check below sees exactly one query for
    // the second reading.
    pty.clearReceived();
    if (!reply.isEmpty())
        pty.answer("C", reply);
    QCOMPARE(m_controller->readAngle(), heading);
    QCOMPARE(pty.received(), QByteArray("C\r\n"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("        >>> Ang.Lido")), readLines);
    QCOMPARE(log.lines().mid(0, 2), (QStringList{Hashes, QStringLiteral("Comando [C] receber angulo")}));

    const QString failure =
        QStringLiteral("            >>>> [FALHA ao ler angulo. \"-1\" será utilizado para indicar erro]");
    if (heading < 0) {
        QCOMPARE(log.count(failure), 1);
        QCOMPARE(m_controller->lastAngle(), 250.0); // a failure keeps the last good heading
    } else {
        QCOMPARE(log.count(failure), 0);
        QCOMPARE(m_controller->lastAngle(), heading);
        QCOMPARE(log.lines().last(), Hashes);
    }
}

// The reply has 8 bytes on the wire but 7 in the dump: the carriage return is gone and the line
// feed is kept and counted.
void TestVorlaneProtocol::replyDump()
{
    ScriptedPty pty;
    QVERIFY(pty.open());
    QVERIFY(openQuiet(pty.portName()));
    LogCapture log;
    pty.answer("C", "AZ=123\r\n");
    QCOMPARE(m_controller->readAngle(), 123.0);

    QStringList expected{QStringLiteral("Resposta de [C]: 7 bytes")};
    const QByteArray line("AZ=123\n");
    for (int i = 0; i < line.size(); ++i)
        expected << QStringLiteral("Byte [%1 de 7]: %2").arg(i + 1).arg(bitsOf(quint8(line.at(i))));
    const QStringList dump =
        log.linesStartingWith(QStringLiteral("Resposta de")) + log.linesStartingWith(QStringLiteral("Byte ["));
    QCOMPARE(dump, expected);
    // Checked against written-out bits as well, because the expected lines come from bitsOf and
    // would share a mistake made there. 'A' is 0x41 and the line feed 0x0A.
    QCOMPARE(expected.at(1), QStringLiteral("Byte [1 de 7]: 0 1 0 0 0 0 0 1"));
    QCOMPARE(expected.at(7), QStringLiteral("Byte [7 de 7]: 0 0 0 0 1 0 1 0"));

    // An empty line is dumped as zero bytes.
    log.clear();
    logReply(QStringLiteral("K0"), QByteArray());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("Resposta de [K0]: zero bytes")});
}

void TestVorlaneProtocol::statusErrorStopsCollecting()
{
    ScriptedPty pty;
    QVERIFY(pty.open());
    QVERIFY(openQuiet(pty.portName()));
    LogCapture log;
    // The error line and a good line arrive together; the query must stop at the error.
    pty.answer("K0", "x?>\r\nST=\x05\x48\r\n");
    QVERIFY(!m_controller->getStatus().valid);
    QCOMPARE(log.count(QStringLiteral("Comando [K0] receber status veio erro [x?>\\n]")), 1);
    // One dumped reply means that only the error line was read.
    QCOMPARE(log.countStartingWith(QStringLiteral("Resposta de [K0]")), 1);

    // The good line stayed in the port and is what the next query reads first.
    log.clear();
    // The script is empty by now, so this K0 gets no answer of its own and can only succeed with
    // the line left in the port. 0x05 has bits 0 and 2 set, hence antennas 0 and 2.
    const CDeviceStatus next = m_controller->getStatus();
    QVERIFY(next.valid);
    QVERIFY(next.antennaSelected[0] && next.antennaSelected[2]);
}

void TestVorlaneProtocol::nulLedStatusReply()
{
    ScriptedPty pty;
    QVERIFY(pty.open());
    QVERIFY(openQuiet(pty.portName()));
    LogCapture log;
    // The length is given because the text starts with a NUL, where a plain literal would end at
    // once. It counts the NUL, "ST=", two status bytes, CR and LF: 8.
    pty.answer("K0", QByteArray("\0ST=\x05\x48\r\n", 8));
    QVERIFY(!m_controller->getStatus().valid);
    QCOMPARE(log.count(QStringLiteral("................. CVorlaneRemoteControl::getStatus() - content error []")), 1);
}

// byte1 and byte2 are the status bytes the controller should end up with, after the fault has
// changed them: lfbyte:1 turns 0x05 into 0x0A, nulbyte:1 into 0x00. A line feed inside the status
// bytes must not end the reply. An empty expectedLog means no log line is looked for, and the rows
// that are not valid never use their bytes.
void TestVorlaneProtocol::statusReplies_data()
{
    QTest::addColumn<QStringList>("simulatorSetup");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");

    QTest::newRow("good reply 0x05 0x48") << QStringList{"set status 0x05 0x48"} << true << QString() << 0x05 << 0x48;
    QTest::newRow("relay box 15") << QStringList{"set status 0xF3 0x00"} << true << QString() << 0xf3 << 0x00;
    QTest::newRow("status byte equal to LF")
        << QStringList{"set status 0x05 0x48", "fault lfbyte:1"} << true << QString() << 0x0a << 0x48;
    QTest::newRow("NUL status byte") << QStringList{"set status 0x05 0x48", "fault nulbyte:1"} << true << QString()
                                     << 0x00 << 0x48;
    QTest::newRow("error reply") << QStringList{"fault error"} << false
                                 << "Comando [K0] receber status veio erro [?>\\n]" << 0 << 0;
    QTest::newRow("short reply") << QStringList{"set status 0x05 0x48", "fault truncated"} << false
                                 << QString::fromLatin1(
                                        "................. CVorlaneRemoteControl::getStatus() - error [ST=\\x05]")
                                 << 0 << 0;
    QTest::newRow("silent box") << QStringList{"fault silent"} << false
                                << "................. CVorlaneRemoteControl::getStatus() empty" << 0 << 0;
}

void TestVorlaneProtocol::statusReplies()
{
    QFETCH(QStringList, simulatorSetup);
    QFETCH(bool, valid);
    QFETCH(QString, expectedLog);
    QFETCH(int, byte1);
    QFETCH(int, byte2);

    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("generic")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(openQuiet(sim.portName()));
    // Applied in order: the status is set first and the fault then acts on it.
    for (const QString &line : simulatorSetup)
        QVERIFY2(sim.sendControl(line), qPrintable(line + ": " + sim.lastReply()));
    sim.clearReceived();

    LogCapture log;
    const CDeviceStatus status = m_controller->getStatus();
    QCOMPARE(sim.received(), QByteArray("K0\r\n"));
    QCOMPARE(log.lines().mid(0, 2), (QStringList{Hashes, QStringLiteral("Comando [K0] receber status")}));
    QCOMPARE(status.valid, valid);
    if (!expectedLog.isEmpty())
        QVERIFY2(log.count(expectedLog) == 1, qPrintable(log.lines().join('\n')));
    if (!valid) {
        // An unusable reply must not look like box 0, so the number stays at -1.
        QCOMPARE(status.relayBoxId, -1);
        return;
    }
    CDeviceStatus expected;
    // The expected values come from the program's own decoder. This test therefore covers how the
    // two bytes are found in the reply, not what their bits mean.
    CReplyCodec::decodeGenericStatus(expected, quint8(byte1), quint8(byte2));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(status.antennaSelected[i], expected.antennaSelected[i]);
        QCOMPARE(status.txAntenna[i], expected.txAntenna[i]);
    }
    QCOMPARE(status.relayBoxId, expected.relayBoxId);
    QCOMPARE(status.rotorSelected[0], expected.rotorSelected[0]);
    QCOMPARE(status.rotorSelected[1], expected.rotorSelected[1]);
    QCOMPARE(status.rotating, expected.rotating);
    // Rotor 0 is looked at before rotor 1, and -1 stands for neither.
    QCOMPARE(m_controller->currentRotorFromStatus(&status),
             expected.rotorSelected[0] ? 0 : (expected.rotorSelected[1] ? 1 : -1));
}

// Replies carry no mark of the query they belong to, so a late one is taken as the answer to
// whatever is asked next. That costs one failed query and no more.
void TestVorlaneProtocol::staleReplyFailsNextQuery()
{
    BoxSimProcess sim(
        {QStringLiteral("--model"), QStringLiteral("generic"), QStringLiteral("--heading0"), QStringLiteral("123")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(openQuiet(sim.portName()));
    QVERIFY(sim.sendControl(QStringLiteral("fault late:700 1")));

    LogCapture log;
    QCOMPARE(m_controller->readAngle(), -1.0); // the answer comes after the query gave up
    // Longer than the 700 ms delay, so the late line is already in the port when the next query
    // starts.
    QTest::qWait(900);
    log.clear();
    // The late heading line is read first by the next query and spoils it.
    QVERIFY(!m_controller->getStatus().valid);
    QVERIFY2(log.countStartingWith(
                 QStringLiteral("................. CVorlaneRemoteControl::getStatus() - content error [AZ=123")) == 1,
             qPrintable(log.lines().join('\n')));
    // With the stale line consumed, the box is understood again.
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->getStatus().valid, 10000);
}

void TestVorlaneProtocol::statusAndAngleQuery()
{
    ScriptedPty pty;
    QVERIFY(pty.open());
    QVERIFY(openQuiet(pty.portName()));
    LogCapture log;
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x48217 would be a single escape and not 'H' followed by 217.
    pty.answer("KG", "TX\x05\x48"
                     "217\r\n");
    const CDeviceStatus status = m_controller->getStatusAndCurrentAngle();
    QVERIFY(status.valid);
    QCOMPARE(status.angle, 217.0);
    QCOMPARE(m_controller->lastAngle(), 217.0);
    QVERIFY(status.antennaSelected[0] && status.antennaSelected[2] && status.rotorSelected[0]);
    QCOMPARE(log.count(QStringLiteral("................. Tudo lido [217.00]")), 1);
    QCOMPARE(log.lines().mid(0, 2), (QStringList{Hashes, QStringLiteral("Comando [KG] receber status e angulo")}));

    log.clear();
    // One status byte is missing and there is no heading. The prefix is right, so it is logged as
    // half wrong, unlike the wrong prefix below.
    pty.answer("KG", "TX\x05\r\n");
    QVERIFY(!m_controller->getStatusAndCurrentAngle().valid);
    QCOMPARE(
        log.count(QString::fromUtf8(
            "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo meio errado: [TX\\x05]")),
        1);

    log.clear();
    // The same bytes behind the prefix of a K0 reply: KG does not accept it. In the log 0x48 shows
    // as the printable H, while 0x05 is escaped.
    pty.answer("KG", "ST=\x05\x48"
                     "217\r\n");
    QVERIFY(!m_controller->getStatusAndCurrentAngle().valid);
    QCOMPARE(log.count(QString::fromUtf8("................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - "
                                         "conteúdo errado. Veio: [ST=\\x05H217]")),
             1);
}

// A device that never stops talking must not make memory, one log line or the log of one query
// grow without limit. All these queries fail; what is checked is how much they read and log.
void TestVorlaneProtocol::babblingDeviceStaysBounded()
{
    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("generic")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(openQuiet(sim.portName()));
    QVERIFY(sim.sendControl(QStringLiteral("fault babble")));

    LogCapture log;
    // Let the device talk for a while with nobody reading, then query repeatedly.
    QTest::qWait(1500);
    [[maybe_unused]] const long before = residentKilobytes(); // not compared under ASan
    const QRegularExpression lengthLine(QStringLiteral("^Resposta de \\[K0\\]: (\\d+) bytes$"));
    const QRegularExpression leftOutLine(QStringLiteral("^Resposta de \\[K0\\]: mais (\\d+) bytes nao registrados$"));
    QStringList lengths;
    for (int i = 0; i < 12; ++i) {
        log.clear();
        QVERIFY(!m_controller->getStatus().valid);
        // One query writes the length of every line it read, its first 32 bytes one by one, and
        // one line for what it left out of each line.
        int read = 0;
        // Bytes that were read but only counted in the log, summed over all lines of this query.
        int leftOut = 0;
        for (const QString &line : log.lines()) {
            if (const QRegularExpressionMatch m = lengthLine.match(line); m.hasMatch()) {
                read += m.captured(1).toInt();
                lengths << line;
            } else if (const QRegularExpressionMatch n = leftOutLine.match(line); n.hasMatch()) {
                leftOut += n.captured(1).toInt();
            }
        }
        const int dumped = log.countStartingWith(QStringLiteral("Byte ["));
        // The limit of 32 dumped bytes holds for the whole query, not for one line. With lines of
        // 20 and 30 bytes, 32 would be dumped and 18 reported as left out, which adds up to the 50
        // read.
        QCOMPARE(dumped, qMin(read, 32));
        QCOMPARE(dumped + leftOut, read);
        for (const QString &line : log.lines())
            QVERIFY2(line.size() <= 200, qPrintable(line.left(300)));
        // Gives the device time to fill the port again before the next round.
        QTest::qWait(200);
    }
    [[maybe_unused]] const long after = residentKilobytes();

    // Every line handed to the parser was cut at the cap, and the port kept its buffer small.
    QVERIFY(!lengths.isEmpty());
    for (const QString &line : qAsConst(lengths)) {
        // The length is the fourth word, index 3, of "Resposta de [K0]: N bytes".
        const int length = line.section(QLatin1Char(' '), 3, 3).toInt();
        QVERIFY2(length > 0 && length <= CReplyCodec::MaxLineLength, qPrintable(line));
    }
    // At least one line must have exactly the greatest length. Without this the check above would
    // also pass if the lines were short and the cap never came into play.
    QVERIFY(lengths.contains(QStringLiteral("Resposta de [K0]: %1 bytes").arg(CReplyCodec::MaxLineLength)));
#ifndef VORLANE_TEST_UNDER_ASAN
    // Growth allowed over the twelve rounds: under 4096 kB.
    QVERIFY2(after - before < 4096, qPrintable(QStringLiteral("resident %1 kB -> %2 kB").arg(before).arg(after)));
#endif

    // The box recovers once it stops babbling.
    QVERIFY(sim.sendControl(QStringLiteral("fault none")));
    // Asked repeatedly, since babble still waiting in the port can spoil the first queries.
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->getStatus().valid, 20000);
}

void TestVorlaneProtocol::hangUpClosesThePort()
{
    // Through the simulator's link: the pty number it frees may go to a test running beside this
    // one, and the controller keeps trying the name it was given.
    QTemporaryDir dir;
    // The directory is declared before the simulator and so outlives it: locals are destroyed in
    // reverse order.
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({QStringLiteral("--model"), QStringLiteral("generic"), QStringLiteral("--link"), link});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const CSettingsRecord config;
    m_controller = new CVorlaneRemoteControl(config);
    // Opened directly and not through openQuiet, because it is a pass of the running monitoring
    // that has to notice the loss.
    QVERIFY(m_controller->open(link));
    QVERIFY(m_controller->isOpen());

    LogCapture log;
    QVERIFY(sim.sendControl(QStringLiteral("hangup")));
    // The next pass finds the device gone and closes the port.
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isOpen(), 10000);
    // Exactly one line, however many passes or tries follow.
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: ").arg(link)), 1);
    // The reason names the port going away, not the serial layer's "Unknown error".
    QCOMPARE(log.linesStartingWith(QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: ").arg(link)),
             QStringList{QStringLiteral("CVorlaneRemoteControl - Ligacao perdida [%1]: a porta desapareceu; nova "
                                        "tentativa a cada 2000 ms")
                             .arg(link)});
    QCOMPARE(int(m_controller->linkProblem().kind()), int(CLinkProblem::Kind::Lost));
    QVERIFY(!m_controller->isLinkOk());
    QVERIFY(m_controller->isRetrying());

    // Idle between the tries: a few seconds of event loop, with two tries of the vanished name
    // in them, cost nowhere near that in CPU and log nothing at all.
    const int linesBefore = log.lines().size();
    const double cpuBefore = processCpuSeconds();
    // With a try every 2000 ms, 4500 ms cover the tries at about 2 and 4 seconds. qWait keeps the
    // event loop running; a plain sleep would hold the timers back and prove nothing. The limit of
    // 0.5 s would catch a loop that spins between the tries.
    QTest::qWait(4500);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    QVERIFY2(cpuUsed < 0.5, qPrintable(QStringLiteral("%1 s of CPU in 4.5 s").arg(cpuUsed)));
    QCOMPARE(log.lines().mid(linesBefore), QStringList());
    QVERIFY(m_controller->isRetrying());

    // The link is in its "present but closed" state.
    QVERIFY(!m_controller->open(link));
    QVERIFY(!m_controller->turnCCW());
    QVERIFY(m_controller->toggleAntenna(0));
    QCOMPARE(m_controller->readAngle(), -1.0);
    log.clear();
    QVERIFY(!m_controller->getStatus().valid);
    QCOMPARE(log.lines(), QStringList{QStringLiteral(
                              "................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta")});
    // close() ends the retries.
    QVERIFY(m_controller->close());
    QVERIFY(!m_controller->isOpen());
    QVERIFY(!m_controller->isRetrying());
    // The name is forgotten as well, so nothing is left to try again.
    QVERIFY(m_controller->portName().isEmpty());
}

QTEST_GUILESS_MAIN(TestVorlaneProtocol)
#include "tst_it_cvorlaneremotecontrol_protocol.moc"
