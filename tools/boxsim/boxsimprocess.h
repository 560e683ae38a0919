#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs vorlane-boxsim (the simulated relay box on a pseudo-terminal) for a test or a developer tool.
//
//     BoxSimProcess sim({"--model", "sw408k", "--antenna", "3"});
//     QVERIFY2(sim.start(), qPrintable(sim.errorString()));
//     controller.open(sim.portName());
//     QVERIFY(sim.waitForReceived("K0\r\n"));          // the controller polled
//     QVERIFY(sim.sendControl("set radio 2"));          // change the box under the controller
//     QCOMPARE(sim.state().value("antenna"), QString("3"));
//
// The helper adds "--record <private file> --exit-on-eof --die-with-parent" to the arguments,
// so the simulator also goes away if the test process dies. The destructor stops the process
// (SIGTERM, then SIGKILL) and removes its files on every path.
//
// Simulator arguments (see `vorlane-boxsim --help` for the full text):
//   --model KEY (a model's key: modelKeys(), the rows of device/protocol/cboxmodels.h)
//   --antenna LIST   --radio N   --send   --split   --relay N
//   --rotor 0|1|none   --heading0 D   --heading1 D   --speed DEG_PER_SEC   --pace
//   --fault MODE[:N]   --timeout SECONDS   --link PATH   --seed N   --verbose
//   --tcp PORT (0: the system picks one; see networkName())   --tcp-host 127.0.0.1|::1
// Control lines (sendControl), each answered "ok ..." or "error: ...":
//   set antenna LIST | set radio N | set send 0|1 | set split 0|1 | set relay N
//   set rotor 0|1|none | set tx LIST
//   set antenna/tx take lists: "3", "1,3", "0" for none (tx: the models with TX flags)
//   set status auto | set status B1 [B2]      (raw status bytes, e.g. 0x05 0x48)
//   heading R D | speed DEG_PER_SEC | pace 0|1
//   fault none | fault MODE[:N] [COUNT]   (silent, delay:N, late:N, error, garbage, truncated,
//                                           lfbyte[:1|2], nulbyte[:1|2], babble, run[:N],
//                                           hangup[:N])
//   hangup | unplug[:MS] (the device goes away, back after MS ms) | drop (the TCP client) | state | quit
// Defaults: the model in use (CBoxModels::InUseKey), antenna 1, radio 1, relay 1, rotor 0,
// headings 0, 10 degrees/s, no fault. Unknown commands are answered "?>". A fault with COUNT
// affects only the next COUNT replies. After a hangup the simulator keeps running (control lines
// still work); the pty is gone.
// Record file: one line per read, "<ms> <hex bytes>", e.g. "1503 4b 30 0d 0a".
// Ends a child process: asks it to terminate, and kills it if it has not gone within graceMs.
void stopProcess(QProcess &process, int graceMs = 5000);

class BoxSimProcess
{
public:
    // One read of the simulator on its side of the pty, as written to the record file.
    struct Chunk
    {
        qint64 ms = 0;    // milliseconds since the simulator started (monotonic clock)
        QByteArray bytes; // exactly the bytes read in that chunk
    };

    explicit BoxSimProcess(const QStringList &arguments = QStringList());
    ~BoxSimProcess();

    BoxSimProcess(const BoxSimProcess &) = delete;
    BoxSimProcess &operator=(const BoxSimProcess &) = delete;

    // Starts the simulator and waits for the device path line. False (see errorString())
    // if the executable is missing, rejects its arguments or does not answer in time.
    bool start(int timeoutMs = 10000);
    // Stops the simulator (idempotent). The destructor calls it.
    void stop();
    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }
    QString errorString() const { return m_error; }

    // The name to open: a symbolic link of this simulator's own to its pty (unless the arguments give
    // a --link of their own, then the pty itself). A pty number is handed out again as soon as it is
    // free, so a program still trying a dead simulator's /dev/pts name, as programs under test do
    // after a loss, would open (and lock) the pty another test's simulator was just given; the link
    // goes with its simulator and its lock file is named after it.
    QString portName() const { return m_portName; }
    // The pty slave itself, e.g. "/dev/pts/7".
    QString devicePath() const { return m_devicePath; }
    // Before start(): portName() is the pty itself, for a test of what lies at the pty's own lock path.
    void useDeviceName() { m_deviceName = true; }
    // With --tcp: the port name of the simulator's TCP listener, e.g. "127.0.0.1:40123" or
    // "[::1]:40123"; empty otherwise. It stays the same across an unplug.
    QString networkName() const { return m_networkName; }
    QString recordPath() const;
    static QString simulatorPath();
    // The models the simulator answers, by the keys its --model takes.
    static QStringList modelKeys();
    // Another simulator executable than the one built beside this class (before start()).
    void setProgram(const QString &program) { m_program = program; }

    // Sends one control line and waits for the simulator's answer. True on "ok ...";
    // lastReply() then holds the text after "ok " (or after "error: " on failure).
    // The change is in effect when this returns.
    bool sendControl(const QString &line, int timeoutMs = 5000);
    QString lastReply() const { return m_lastReply; }
    // "state" parsed into key=value pairs: model, antenna ("3", "1,3", "0"), radio, send, split,
    // splitantenna, relay, rotor ("0", "1", "none"), heading0, heading1 (whole degrees),
    // rotating0, rotating1, tx, status ("auto" or "05,48"), fault, hungup, unplugged, replugs
    // (times the device came back), connections (TCP clients accepted), pace, commands
    // (non-empty command lines received). Empty on failure.
    QMap<QString, QString> state();

    // Bytes the simulator has received from the program since start() or the last
    // clearReceived(), in order and unchanged.
    QByteArray received() const;
    QList<Chunk> receivedChunks() const;
    // Forgets what has been received so far: later calls see only newer bytes.
    void clearReceived();
    // Runs the event loop (so the code under test keeps working) until received() contains
    // `bytes` at least `occurrences` times, or the timeout passes.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs = 5000, int occurrences = 1);

    // Everything the simulator printed on stdout after the device path (the control answers).
    QByteArray output() const { return m_output; }

private:
    // Starts the process; false with the reason in m_error.
    bool launch(int timeoutMs);
    // One line the simulator prints as it starts (its device, its TCP address).
    bool readStartLine(const QDeadlineTimer &deadline, QString *line);
    QList<Chunk> readAllChunks() const;

    QStringList m_arguments;
    QString m_program;
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_portName;
    QString m_devicePath;
    // The link this class asked for, empty when the arguments name one.
    QString m_ownLink;
    bool m_deviceName = false;
    QString m_networkName;
    QString m_error;
    QString m_lastReply;
    QByteArray m_output;
    QByteArray m_pending;
    int m_mark = 0; // chunks before this index are forgotten
};
