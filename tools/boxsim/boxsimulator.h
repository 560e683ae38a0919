#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "device/protocol/cboxlink.h"
#include "device/protocol/cboxmodels.h"

// The relay box's protocol as a state machine, free of any transport: bytes from the program go
// in through receive(), reply bytes come out of takeOutput() once they are due. Time is passed
// in by the caller (microseconds on any monotonic clock), so tests can step it by hand.
class BoxSimulator
{
public:
    // One simulated box per model: the model's protocol row (device/protocol/cboxmodels.h), which says
    // its keys, counts, rotors and status layout.
    using Row = CBoxModels::Row;
    using StatusLayout = CBoxModels::StatusLayout;
    using RotorMapping = CBoxModels::RotorMapping;
    static constexpr int MaxAntennas = CBoxModels::MaxAntennas;

    // Names the installed simulator took before its models were named by their keys: scripts
    // outside the tree may still start it with them.
    struct Alias
    {
        const char *name;
        const char *key;
    };
    static constexpr Alias Aliases[] = {
        {"switch", "sw408k"}, {"rotor", "generic"}, {"sw405", "sw405p"}, {"rt517", "rt517m"}};

    // The row of the model the application builds.
    static const Row &defaultRow() { return *CBoxModels::find(CBoxModels::InUseKey); }

    enum class Fault {
        None,
        Silent,    // no replies
        Delay,     // replies delayed by N ms
        Late,      // the same, with a default long enough for the query to have given up
        Error,     // every reply is "?>"
        Garbage,   // every reply is a random line that is no protocol reply
        Truncated, // replies cut short ("ST=" and one byte)
        LfByte,    // status byte N (1 or 2) sent as LF
        NulByte,   // status byte N (1 or 2) sent as NUL
        Babble,    // endless bytes without line ends instead of replies
        Run,       // every reply is a run of N bytes without a line end, sent at once
        Hangup,    // the pty is closed N ms after the next byte from the program
        Ignore     // switch keys are taken but change nothing; queries answered as usual
    };

    struct FaultSpec
    {
        Fault mode = Fault::None;
        int arg = 0;    // N of MODE:N
        int count = -1; // replies it still applies to; -1 = until changed
    };

    // A row of the fault table: "NAME" or "NAME:ARG".
    struct FaultRow
    {
        const char *name;
        Fault mode;
        int defaultArg;
        const char *argName; // nullptr: takes no argument
        const char *help;
    };
    static int faultCount();
    static const FaultRow &faultRow(int i);

    // Time one byte takes on the box's line (device/protocol/cboxlink.h), in whole microseconds.
    static constexpr int64_t ByteTimeUs = int64_t(CBoxLink::ByteTimeUs + 0.5);
    static constexpr int MaxLine = 256;
    // How long an "unplug" without a time keeps the device away.
    static constexpr int DefaultUnplugMs = 1000;

    explicit BoxSimulator(const Row &row = defaultRow());

    // --- wire side ---
    void receive(const std::string &bytes, int64_t nowUs);
    // Reply bytes due by nowUs, in order; they are removed from the queue.
    std::string takeOutput(int64_t nowUs);
    // Earliest time at which takeOutput() or hangupDue() will have something new; -1 for none.
    int64_t nextEventUs() const;
    bool hangupDue(int64_t nowUs) const;
    // The transport closed the pty: nothing more is sent or received.
    void markHungUp();

    // Unplugging: the device goes away and comes back replugDelayMs later with the box's state
    // intact. The transport asks unplugDue(), takes the device away and calls markUnplugged(),
    // then asks replugDue() and calls markReplugged() once the device is back.
    bool unplugDue() const { return m_unplugNow && !m_hungUp; }
    void markUnplugged(int64_t nowUs);
    bool isUnplugged() const { return m_replugAtUs >= 0; }
    bool replugDue(int64_t nowUs) const { return m_replugAtUs >= 0 && nowUs >= m_replugAtUs; }
    void markReplugged();
    // A network client's connection ended or a new one began: what was half received or still
    // queued belonged to the old connection.
    void resetLink();
    // "drop" asked for the network client's connection to be closed; true once per request.
    bool takeDropRequest();
    // A network client was accepted (counted in the state line).
    void noteConnection() { ++m_connections; }

    // --- control side (lines from stdin) ---
    // Returns "ok ..." or "error: ...".
    std::string control(const std::string &line, int64_t nowUs);
    bool quitRequested() const { return m_quit; }

    // The row of a model key, or of one of the older names the simulator still takes (aliasOf);
    // null for neither.
    static const Row *parseModel(const std::string &text);
    // The key an older model name stands for, or null.
    static const char *aliasOf(const std::string &text);
    static bool parseFault(const std::string &text, FaultSpec &faultSpec, std::string &error);
    static std::string faultName(const FaultSpec &faultSpec);

    // --- state (used by the option parser, the control lines and tests) ---
    const Row &row() const { return m_row; }
    int antennaCount() const { return m_row.antennas; }
    // Antenna outputs as a bit mask, bit 0 = antenna 1.
    bool setAntennaMask(unsigned mask);
    bool selectAntenna(int n); // 0 = none, otherwise antenna n alone
    int radio() const { return m_radio; }
    bool setRadio(int n); // 0 = none, 1..3
    bool send() const { return m_send; }
    void setSend(bool on) { m_send = on; }
    bool split() const { return m_splitAntenna != 0; }
    bool setSplit(bool on);
    int relay() const { return m_relay; }
    bool setRelay(int n); // 0..15
    bool setTxMask(unsigned mask);
    // The rotor that "C", "M", "L", "R" and "S" act on; -1 for none.
    int selectedRotor() const;
    bool setSelectedRotor(int rotor); // -1 = none
    double heading(int rotor) const { return m_rotors[rotor & 1].heading; }
    bool setHeading(int rotor, double degrees, int64_t nowUs); // also stops that rotor
    bool isTurning(int rotor) const { return m_rotors[rotor & 1].dir != 0; }
    double speed() const { return m_speed; }
    bool setSpeed(double degPerSec);
    bool pace() const { return m_pace; }
    void setPace(bool on) { m_pace = on; }
    const FaultSpec &fault() const { return m_fault; }
    void setFault(const FaultSpec &faultSpec, int64_t nowUs);
    // Raw status bytes that replace the modelled ones (K0 and KG) until cleared.
    void overrideStatus(uint8_t byte1, uint8_t byte2);
    void clearStatusOverride() { m_override = false; }
    void setSeed(uint32_t seed) { m_random = seed ? seed : 1; }
    long commandCount() const { return m_commands; }

    // Brings the rotors up to nowUs. Every entry point calls it; tests may too.
    void advance(int64_t nowUs);
    uint8_t statusByte1() const;
    uint8_t statusByte2() const;
    std::string stateLine() const;

private:
    struct RotorState
    {
        double heading = 0.0;
        double target = -1.0; // -1: turning until the end stop
        int dir = 0;          // -1 CCW, 0 stopped, +1 CW
    };

    struct Pending
    {
        int64_t startUs;
        std::string bytes;
        size_t sent = 0;
        bool paced = false;
    };

    void handleLine(const std::string &line, int64_t nowUs);
    void handleCommand(const std::string &cmd, int64_t nowUs);
    // The command families; each returns false for a command that is not its own.
    bool handleQuery(const std::string &cmd, int64_t nowUs);
    bool handleKey(const std::string &cmd);
    bool applyKey(const std::string &cmd);
    bool handleRotorCommand(const std::string &cmd);
    std::string setControl(const std::vector<std::string> &w);
    std::string unplugControl(const std::string &verb);
    std::string faultControl(const std::vector<std::string> &w, int64_t nowUs);
    static int statusByteCount(StatusLayout layout) { return layout == StatusLayout::SingleByte ? 1 : 2; }
    void reply(std::string line, int64_t nowUs, bool faulted);
    std::string statusReply() const;
    std::string headingDigits() const;
    std::string garbageLine();
    uint32_t nextRandom();
    bool hasRotors() const { return m_row.hasRotors(); }
    // The key's place in the row's list of `count` keys, or -1.
    static int indexOf(const std::string &key, const char *const keys[], int count);
    void consumeFault();
    int64_t queueEnd() const;

    const Row &m_row;
    unsigned m_antennas = 1;
    int m_radio = 1;
    bool m_send = false;
    int m_splitAntenna = 0;
    int m_relay = 1;
    unsigned m_tx = 0;
    int m_rotor = 0;
    RotorState m_rotors[2];
    double m_speed = 10.0;
    int64_t m_lastAdvanceUs = -1;
    bool m_pace = false;
    FaultSpec m_fault;
    int64_t m_hangupAtUs = -1; // armed: -1 not yet due (waits for a byte), otherwise due time
    bool m_hangupArmed = false;
    bool m_hangupNow = false;
    bool m_hungUp = false;
    bool m_unplugNow = false;
    int m_unplugDelayMs = 0;
    int64_t m_replugAtUs = -1;
    long m_replugs = 0;
    bool m_dropNow = false;
    long m_connections = 0;
    int64_t m_babbleNextUs = -1;
    bool m_override = false;
    uint8_t m_overrideByte1 = 0;
    uint8_t m_overrideByte2 = 0;
    uint32_t m_random = 1;
    long m_commands = 0;
    bool m_quit = false;
    std::string m_line;
    bool m_lineOverflow = false;
    std::deque<Pending> m_out;
};
