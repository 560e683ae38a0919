#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A pseudo-terminal of our own between the program and the simulated box. A thread passes
// bytes both ways and stamps, on the bench's monotonic clock, the first byte of every line
// that starts with "K": that moment is when the box sees the command; and every status reply
// on its way back.
class PtyRelay
{
public:
    struct Command
    {
        int64_t ns = 0; // when the "K" was read from the program's side
        char code = 0;  // the byte after the "K" ('0' for a status query, '1'..'6' for antennas, ...)
    };

    PtyRelay() = default;
    ~PtyRelay();

    PtyRelay(const PtyRelay &) = delete;
    PtyRelay &operator=(const PtyRelay &) = delete;

    // Connects to the box at boxPort and opens the program's side; false with *error set otherwise.
    bool start(const QString &boxPort, QString *error);
    void stop();

    // Device path the program opens instead of the box's own.
    QString portName() const { return m_portName; }

    // Called on the relay thread for every command as soon as it has been seen.
    void setCommandCallback(std::function<void(const Command &)> callback);
    std::vector<Command> commands() const;
    void clearCommands();

    // Every status reply of the box ("ST=" and its two bytes), stamped as it passed on to the
    // program.
    struct Status
    {
        int64_t ns = 0;
        unsigned char byte1 = 0;
        unsigned char byte2 = 0;
    };
    std::vector<Status> statuses() const;

private:
    void run();
    void scan(const char *bytes, size_t size, int64_t ns);
    void scanReplies(const char *bytes, size_t size, int64_t ns);

    int m_master = -1;    // our pty, the program's side is its slave
    int m_keepSlave = -1; // held open so that the master never sees a hang-up between opens
    int m_box = -1;       // the simulator's pty slave
    int m_wake[2] = {-1, -1};
    QString m_portName;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::vector<Command> m_commands;
    std::mutex m_callbackMutex;
    std::function<void(const Command &)> m_callback;

    std::vector<Status> m_statuses;

    // Scanner state, relay thread only.
    int m_replyMatched = 0; // bytes of "ST=" and of the status seen so far
    Status m_reply;
    bool m_lineStart = true;
    bool m_pendingK = false;
    int64_t m_kNs = 0;
};
