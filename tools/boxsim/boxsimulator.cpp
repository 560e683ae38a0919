/*
 * Models the relay box without doing any input or output itself: receive() takes the program's
 * bytes, cuts them into lines and runs each as a command, and replies wait in m_out until
 * takeOutput() hands them over. control() changes the same state from the tester's side. The
 * callers pass in the time in microseconds, and advance() brings the rotors up to it before that
 * state is used. nextEventUs() tells when something falls due; hangups, unplugs and drops are
 * first only requested by a flag and take effect through the mark and take methods.
 */
#include "boxsimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Characters for noise: no line ends, no "?>" (an error reply), no letters that start a reply.
const char NoiseChars[] = "bcdefghijklmnopqrsuvwxyz0123456789#%&*+-_";

// Line feeds are not in the set because receive() has already split on them. Text of nothing but
// white space becomes empty, which handleLine() ignores.
std::string trim(const std::string &s)
{
    const char *ws = " \t\r";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Runs of white space count as one separator, so no word is empty and a blank line gives an empty
// list.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Base 0 lets the prefix choose the base: "0x48" is 72 and "010" is 8. The whole text must be used
// up, so "12a" fails. The value is overwritten even on failure, so callers must look at the result
// first.
bool parseInt(const std::string &text, long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

bool parseDouble(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The finite check turns away "inf" and "nan", which strtod accepts, and also a number too
    // large for a double.
    return end && *end == '\0' && std::isfinite(value);
}

bool parseBool(const std::string &text, bool &value)
{
    if (text == "1" || text == "on") {
        value = true;
        return true;
    }
    if (text == "0" || text == "off") {
        value = false;
        return true;
    }
    return false;
}

// "0" = none, otherwise 1-based numbers separated by commas, e.g. "1,3".
bool parseList(const std::string &text, int count, unsigned &mask)
{
    // "1,3" sets bits 0 and 2, mask 5. Zero is valid only as the whole text: "0,1" fails on the
    // range check, and an empty text fails because no item was found. After a failure the mask may
    // hold the items read so far.
    mask = 0;
    if (text == "0")
        return true;
    std::istringstream in(text);
    std::string item;
    bool any = false;
    while (std::getline(in, item, ',')) {
        long n = 0;
        if (!parseInt(item, n) || n < 1 || n > count)
            return false;
        mask |= 1u << (n - 1);
        any = true;
    }
    return any;
}

// The reverse of parseList() for the lowest eight bits: mask 5 gives "1,3" and an empty mask gives
// "0".
std::string listText(unsigned mask)
{
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (mask & (1u << i)) {
            if (!out.empty())
                out += ',';
            out += std::to_string(i + 1);
        }
    }
    return out.empty() ? std::string("0") : out;
}

std::string hexByte(uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

} // namespace

BoxSimulator::BoxSimulator(const Row &row) : m_row(row) {}

int BoxSimulator::indexOf(const std::string &key, const char *const keys[], int count)
{
    for (int i = 0; i < count; ++i) {
        // A null entry is a place without a key in the model's row and must be skipped before the
        // comparison, as a std::string cannot be compared with null.
        if (keys[i] && key == keys[i])
            return i;
    }
    return -1;
}

// Gives the index into m_rotors, or -1 when no rotor is selected, so callers must test it before
// indexing. With ByAntenna the answer follows m_antennas and m_rotor plays no part: if antennas 1
// and 3 are selected and only antenna 3 has a rotor, that rotor is the one.
int BoxSimulator::selectedRotor() const
{
    switch (m_row.rotors) {
    case RotorMapping::Key:
    case RotorMapping::Single:
        return m_rotor;
    case RotorMapping::ByAntenna:
        // The lowest selected antenna that hangs on a rotor picks it.
        for (int i = 0; i < m_row.antennas; ++i) {
            if ((m_antennas & (1u << i)) && m_row.rotorOfAntenna[i] >= 0)
                return m_row.rotorOfAntenna[i];
        }
        return -1;
    case RotorMapping::None:
        break;
    }
    return -1;
}

bool BoxSimulator::setAntennaMask(unsigned mask)
{
    // Any bit left after the shift belongs to an antenna the model lacks: with four antennas, mask
    // 0x10 leaves 1 and is refused without a change.
    if (mask >> antennaCount())
        return false;
    m_antennas = mask;
    return true;
}

bool BoxSimulator::selectAntenna(int n)
{
    if (n < 0 || n > antennaCount())
        return false;
    // Number 3 gives mask 4 and replaces the whole selection; 0 deselects all antennas.
    m_antennas = n == 0 ? 0u : 1u << (n - 1);
    return true;
}

bool BoxSimulator::setRadio(int n)
{
    // Radio 0 is accepted and means none: no radio bit is then set in the status bytes. A model
    // without radios refuses even that.
    if (m_row.radios == 0 || n < 0 || n > m_row.radios)
        return false;
    m_radio = n;
    return true;
}

// The split is held as an antenna number, with 0 for off. Switching it on again keeps the antenna
// it already has; with no antenna selected it goes to antenna 1.
bool BoxSimulator::setSplit(bool on)
{
    if (!m_row.hasSplit())
        return false;
    if (!on) {
        m_splitAntenna = 0;
    } else if (m_splitAntenna == 0) {
        // The split goes to the antenna in use, as if its split key had been pressed.
        int n = 1;
        for (int i = 0; i < antennaCount(); ++i) {
            if (m_antennas & (1u << i)) {
                n = i + 1;
                break;
            }
        }
        m_splitAntenna = n;
    }
    return true;
}

bool BoxSimulator::setRelay(int n)
{
    // The generic status layout carries the relay number in the upper four bits of its first byte,
    // which hold 0 to 15.
    if (n < 0 || n > 15)
        return false;
    m_relay = n;
    return true;
}

bool BoxSimulator::setTxMask(unsigned mask)
{
    if (m_row.txFlags == 0 || (mask >> m_row.txFlags))
        return false;
    m_tx = mask;
    return true;
}

bool BoxSimulator::setSelectedRotor(int rotor)
{
    // The one rotor of a box without a rotor key is always selected.
    if (m_row.rotors == RotorMapping::Single)
        return rotor == 0;
    // -1 deselects both rotors. Models where the antenna picks the rotor, or without rotors,
    // refuse the call because selectedRotor() would not look at m_rotor.
    if (m_row.rotors != RotorMapping::Key || rotor < -1 || rotor > 1)
        return false;
    m_rotor = rotor;
    return true;
}

bool BoxSimulator::setHeading(int rotor, double degrees, int64_t nowUs)
{
    if (!hasRotors() || rotor < 0 || rotor > 1 || degrees < 0.0 || degrees >= 360.0)
        return false;
    advance(nowUs);
    // The whole state is replaced, so a direction or target from before does not carry on from the
    // new heading.
    m_rotors[rotor] = RotorState();
    m_rotors[rotor].heading = degrees;
    return true;
}

bool BoxSimulator::setSpeed(double degPerSec)
{
    // Written as a negated comparison so that NaN is refused as well. advance() must have run
    // before a change, as control() sees to, or time already passed would be counted at the new
    // speed.
    if (!(degPerSec > 0.0))
        return false;
    m_speed = degPerSec;
    return true;
}

// Replaces the fault as a whole, which also disarms a hangup still waiting. A hangup gets no time
// yet: -1 means that receive() sets it at the first byte. Babble begins at once.
void BoxSimulator::setFault(const FaultSpec &faultSpec, int64_t nowUs)
{
    m_fault = faultSpec;
    m_hangupArmed = faultSpec.mode == Fault::Hangup;
    m_hangupAtUs = -1;
    m_babbleNextUs = faultSpec.mode == Fault::Babble ? nowUs : -1;
}

// The fixed bytes replace the computed ones in every status reply until the override is cleared.
// Keys and rotors go on changing the state underneath, and a byte fault can still overwrite one of
// them.
void BoxSimulator::overrideStatus(uint8_t byte1, uint8_t byte2)
{
    m_override = true;
    m_overrideByte1 = byte1;
    m_overrideByte2 = byte2;
}

void BoxSimulator::advance(int64_t nowUs)
{
    // The first call only sets the starting point, as there is no earlier time to measure from. A
    // time that is not later changes nothing, so calling this repeatedly with the same time is
    // harmless.
    if (m_lastAdvanceUs < 0 || nowUs <= m_lastAdvanceUs) {
        if (m_lastAdvanceUs < 0)
            m_lastAdvanceUs = nowUs;
        return;
    }
    // At 10 degrees per second, 500000 microseconds give a step of 5 degrees.
    const double step = m_speed * double(nowUs - m_lastAdvanceUs) / 1e6;
    m_lastAdvanceUs = nowUs;
    for (RotorState &r : m_rotors) {
        if (r.dir == 0)
            continue;
        double h = r.heading + r.dir * step;
        // A step may jump past the target, so passing it counts as arriving: from 90 towards 92
        // with a step of 5, h is 95 and is set back to 92. A target of -1 means turning without
        // one, while 0 is a real heading, hence the test for >= 0.
        if (r.target >= 0.0 && ((r.dir > 0 && h >= r.target) || (r.dir < 0 && h <= r.target))) {
            h = r.target;
            r.dir = 0;
            r.target = -1.0;
        }
        // The rotor turns between end stops at 0 and 359 degrees; it never crosses north.
        if (h <= 0.0 || h >= 359.0) {
            h = std::clamp(h, 0.0, 359.0);
            r.dir = 0;
            r.target = -1.0;
        }
        r.heading = h;
    }
}

uint8_t BoxSimulator::statusByte1() const
{
    if (m_override)
        return m_overrideByte1;
    switch (m_row.status) {
    // Antennas 1 and 3 with radio 2 give 0x05 | 0x80 = 0x85. Radio 3 has no bit here;
    // statusByte2() reports it.
    case StatusLayout::Switch: {
        uint8_t b = uint8_t(m_antennas & 0x3f);
        if (m_radio == 1)
            b |= 0x40;
        else if (m_radio == 2)
            b |= 0x80;
        return b;
    }
    case StatusLayout::Generic:
        // Antenna 2 with relay 3 gives 0x02 | 0x30 = 0x32.
        return uint8_t((m_antennas & 0x0f) | (m_relay << 4));
    case StatusLayout::SingleByte:
        return uint8_t((m_antennas & 0x3f) | (m_send ? 0x80 : 0));
    }
    return 0;
}

uint8_t BoxSimulator::statusByte2() const
{
    if (m_override)
        return m_overrideByte2;
    uint8_t b = 0;
    switch (m_row.status) {
    case StatusLayout::Switch:
        if (m_radio == 3)
            b |= 0x01;
        if (split())
            b |= 0x02;
        if (m_send)
            b |= 0x04;
        break;
    case StatusLayout::Generic:
        b = uint8_t(m_tx & 0x0f);
        if (m_send)
            b |= 0x10;
        break;
    case StatusLayout::SingleByte:
        return 0;
    }
    // Both two-byte layouts report the selected rotor the same way, its bits crossed.
    const int rotor = selectedRotor();
    // Rotor 1 has the lower bit and rotor 0 the higher. Rotor 0 while turning adds 0x40 and 0x80,
    // together 0xc0; with no rotor selected all three bits stay clear.
    if (rotor == 1)
        b |= 0x20;
    if (rotor == 0)
        b |= 0x40;
    if (rotor >= 0 && m_rotors[rotor].dir != 0)
        b |= 0x80;
    return b;
}

std::string BoxSimulator::headingDigits() const
{
    const int rotor = selectedRotor();
    const double h = rotor >= 0 ? m_rotors[rotor].heading : 0.0;
    char buf[8];
    // The fraction is cut off, not rounded, so 45.9 is sent as "045". Without a selected rotor the
    // digits are "000".
    std::snprintf(buf, sizeof buf, "%03d", int(h));
    return buf;
}

// "ST=" and the status byte(s), with the byte faults applied.
std::string BoxSimulator::statusReply() const
{
    uint8_t b1 = statusByte1();
    uint8_t b2 = statusByte2();
    // Applied after the bytes are worked out, so it hits overridden bytes too. Argument 2 on a
    // layout with one status byte falls back to that byte. An LF here looks like a line end to a
    // program that reads line by line.
    if (m_fault.mode == Fault::LfByte || m_fault.mode == Fault::NulByte) {
        const uint8_t v = m_fault.mode == Fault::LfByte ? 0x0a : 0x00;
        if (m_fault.arg == 2 && statusByteCount(m_row.status) == 2)
            b2 = v;
        else
            b1 = v;
    }
    std::string r = "ST=";
    // The bytes are appended as single characters, so a zero byte stays in the string and counts
    // towards its length.
    r += char(b1);
    if (statusByteCount(m_row.status) == 2)
        r += char(b2);
    return r;
}

uint32_t BoxSimulator::nextRandom()
{
    // xorshift32: deterministic for a given seed, so failures can be replayed.
    uint32_t x = m_random;
    // Shifts and XORs turn 0 into 0 again, so the state has to start from a seed other than 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_random = x;
    return x;
}

std::string BoxSimulator::garbageLine()
{
    std::string s = "#";
    // Gives 7 to 18 characters after the '#', each drawn from NoiseChars without its closing NUL.
    // How many numbers are drawn depends on the first one, so the order of the draws is part of
    // what a seed replays.
    const size_t n = 7 + nextRandom() % 12;
    for (size_t i = 0; i < n; ++i)
        s += NoiseChars[nextRandom() % (sizeof NoiseChars - 1)];
    return s;
}

void BoxSimulator::consumeFault()
{
    // A count of 0 means no limit and is left alone. With a count of 2 the first call leaves 1,
    // and the second reaches 0 and puts the default FaultSpec back.
    if (m_fault.count > 0 && --m_fault.count == 0)
        m_fault = FaultSpec();
}

// The time at which the last queued reply is through: for a paced one its start plus one byte time
// per byte. An empty queue gives -1, which loses against any due time in std::max.
int64_t BoxSimulator::queueEnd() const
{
    if (m_out.empty())
        return -1;
    const Pending &p = m_out.back();
    return p.paced ? p.startUs + int64_t(p.bytes.size()) * ByteTimeUs : p.startUs;
}

// Puts one reply into the queue, or drops or replaces it as the current fault demands. The caller
// sets faulted when it has already damaged the text itself, so that a fault with a count is used
// up by that reply; the cases below set it for the faults applied here.
void BoxSimulator::reply(std::string line, int64_t nowUs, bool faulted)
{
    int64_t due = nowUs;
    switch (m_fault.mode) {
    case Fault::Silent:
        consumeFault();
        return;
    // The reply is dropped without using up the count, since takeOutput() produces the noise that
    // takes its place.
    case Fault::Babble:
        return;
    case Fault::Run: {
        consumeFault();
        std::string run;
        run.reserve(size_t(m_fault.arg));
        while (run.size() < size_t(m_fault.arg))
            run += NoiseChars[run.size() % (sizeof NoiseChars - 1)];
        m_out.push_back(Pending{std::max(due, queueEnd()), run, 0, m_pace});
        return;
    }
    case Fault::Error:
        line = "?>";
        faulted = true;
        break;
    case Fault::Garbage:
        line = garbageLine();
        faulted = true;
        break;
    case Fault::Delay:
    case Fault::Late:
        // The argument is in milliseconds: 200 makes the reply due 200000 microseconds later. It
        // is widened first because 3600000 times 1000 does not fit in 32 bits.
        due += int64_t(m_fault.arg) * 1000;
        faulted = true;
        break;
    default:
        break;
    }
    if (faulted)
        consumeFault();
    line += "\r\n";
    // A reply never starts before the one ahead of it has ended, so a reply without delay cannot
    // overtake a delayed one and paced replies do not overlap.
    Pending p{std::max(due, queueEnd()), line, 0, m_pace};
    m_out.push_back(p);
}

void BoxSimulator::handleCommand(const std::string &cmd, int64_t nowUs)
{
    // The first handler that knows the command ends the search. Keys and rotor commands that are
    // accepted get no reply at all; only queries and unknown commands put one in the queue.
    if (handleQuery(cmd, nowUs) || handleKey(cmd) || handleRotorCommand(cmd))
        return;
    reply("?>", nowUs, false);
}

// "K0", "KG" and "C": the replies, which the reply faults act on.
bool BoxSimulator::handleQuery(const std::string &cmd, int64_t nowUs)
{
    const bool byteFault = m_fault.mode == Fault::LfByte || m_fault.mode == Fault::NulByte;
    const bool truncated = m_fault.mode == Fault::Truncated;
    // Truncated: "ST=" and all status bytes but the last, "T=" and one byte, "AZ=" and one digit.
    std::string r;
    if (cmd == "K0") {
        r = statusReply();
        // A reply with two status bytes is 5 long and is cut to 4, "ST=" and the first byte; one
        // with a single status byte is cut from 4 to 3, just "ST=".
        if (truncated)
            r.resize(2 + size_t(statusByteCount(m_row.status)));
    } else if (cmd == "KG" && m_row.statusAndHeading) {
        r = statusReply();
        // "ST=" becomes "TT=" and then, with the second character erased, "T=", so the status
        // bytes and any fault in them are taken over from statusReply().
        r[0] = 'T'; // "T=" byte1 byte2 ddd
        r.erase(1, 1);
        r += headingDigits();
        if (truncated)
            r.resize(4);
    } else if (cmd == "C" && selectedRotor() >= 0) {
        r = "AZ=" + headingDigits();
        if (truncated)
            r.resize(4);
        // A heading reply has no status byte, so an LF or NUL fault leaves it as it is and its
        // count is not used up. Without a selected rotor this branch is not reached and "C" is
        // answered "?>".
        reply(r, nowUs, truncated);
        return true;
    } else {
        return false;
    }
    reply(r, nowUs, truncated || byteFault);
    return true;
}

// K1..K9 and KA..KF: the keys of the model's row, antennas, radios, TX flags, splits and the rotor
// key.
bool BoxSimulator::handleKey(const std::string &cmd)
{
    if (m_fault.mode != Fault::Ignore)
        return applyKey(cmd);
    // A box that hears the key and does not act on it: what the key would change is put back.
    const unsigned antennas = m_antennas;
    const int splitAntenna = m_splitAntenna;
    const int radio = m_radio;
    const unsigned tx = m_tx;
    const int rotor = m_rotor;
    // The key is really applied, as that is how to learn whether this model has it. An unknown key
    // returns here and gets its "?>" without using up the fault's count.
    if (!applyKey(cmd))
        return false;
    // Every field that applyKey() can change must be saved above and restored here; a new kind of
    // key needs its field added to both.
    m_antennas = antennas;
    m_splitAntenna = splitAntenna;
    m_radio = radio;
    m_tx = tx;
    m_rotor = rotor;
    consumeFault();
    return true;
}

bool BoxSimulator::applyKey(const std::string &cmd)
{
    int n = indexOf(cmd, m_row.antennaKeys, m_row.antennas);
    if (n >= 0) {
        // With toggling keys, antenna 1 selected and the key of antenna 3 pressed, the mask goes
        // from 1 to 5, and back to 1 on the next press. Otherwise the new antenna replaces the old
        // one.
        if (m_row.antennasToggle)
            m_antennas ^= 1u << n;
        else
            selectAntenna(n + 1);
        return true;
    }
    n = indexOf(cmd, m_row.radioKeys, m_row.radios);
    if (n >= 0) {
        m_radio = n + 1;
        return true;
    }
    n = indexOf(cmd, m_row.txKeys, m_row.txFlags);
    if (n >= 0) {
        m_tx ^= 1u << n;
        return true;
    }
    // For a model without split the count is 0, so its split keys are not looked at and the
    // command stays unknown.
    n = indexOf(cmd, m_row.splitKeys, m_row.hasSplit() ? m_row.antennas : 0);
    if (n >= 0) {
        // The key of the antenna that has the split switches it off; any other split key moves the
        // split to its own antenna.
        m_splitAntenna = m_splitAntenna == n + 1 ? 0 : n + 1;
        return true;
    }
    if (m_row.rotorKey && cmd == m_row.rotorKey) {
        // Changes between rotors 0 and 1; from -1, no rotor, the first press selects rotor 0.
        m_rotor = m_rotor == 0 ? 1 : 0;
        return true;
    }
    return false;
}

// "Mddd", "L", "R" and "S" on the selected rotor.
bool BoxSimulator::handleRotorCommand(const std::string &cmd)
{
    if (!hasRotors())
        return false;
    RotorState *r = selectedRotor() >= 0 ? &m_rotors[selectedRotor()] : nullptr;
    // Needs exactly three digits and a selected rotor. "M45", "M0450" and a target above 359 all
    // end as unknown commands and are answered "?>".
    if (cmd.size() == 4 && cmd[0] == 'M' && r &&
        std::all_of(cmd.begin() + 1, cmd.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // atoi reads decimal whatever the leading zeros, so "M045" is 45, where parseInt() would
        // take it as octal.
        const int target = std::atoi(cmd.c_str() + 1);
        if (target > 359)
            return false;
        r->target = target;
        // The heading is current because receive() has called advance(). The sign is a plain
        // comparison, so from 350 to 10 the rotor goes down through 180 and not across north.
        // Already on target it does not start, and the target is cleared.
        r->dir = target > r->heading ? 1 : (target < r->heading ? -1 : 0);
        if (r->dir == 0)
            r->target = -1.0;
        return true;
    }
    if ((cmd == "L" || cmd == "R") && r) {
        r->target = -1.0;
        r->dir = cmd == "R" ? 1 : -1;
        // At an end stop a turn further outwards does not start, so the status never shows the
        // rotor as turning there. The command still counts as known.
        if ((r->dir < 0 && r->heading <= 0.0) || (r->dir > 0 && r->heading >= 359.0))
            r->dir = 0;
        return true;
    }
    // Stop is accepted even when no rotor is selected, unlike the other rotor commands.
    if (cmd == "S") {
        if (r) {
            r->dir = 0;
            r->target = -1.0;
        }
        return true;
    }
    return false;
}

void BoxSimulator::handleLine(const std::string &raw, int64_t nowUs)
{
    // CR counts as white space: "M045" CR CR LF CR LF is one command and one empty line.
    const std::string cmd = trim(raw);
    // An empty line gets no reply and is left out of the command count that "state" reports.
    if (cmd.empty())
        return;
    ++m_commands;
    handleCommand(cmd, nowUs);
}

void BoxSimulator::receive(const std::string &bytes, int64_t nowUs)
{
    if (m_hungUp || isUnplugged())
        return;
    advance(nowUs);
    // The delay runs from the first byte after the fault was set; later bytes do not push it back.
    // With an argument of 0 the hangup is due at once, though the commands in these bytes are
    // still carried out.
    if (m_hangupArmed && m_hangupAtUs < 0 && !bytes.empty())
        m_hangupAtUs = nowUs + int64_t(m_fault.arg) * 1000;
    for (char c : bytes) {
        if (c != '\n') {
            // A line may arrive in several calls, so m_line keeps its beginning between them. Past
            // MaxLine the remaining characters are dropped, which bounds the memory used, and at
            // the LF the line counts as one command and is answered "?>" without being
            // interpreted.
            if (m_line.size() < size_t(MaxLine))
                m_line += c;
            else
                m_lineOverflow = true;
            continue;
        }
        if (m_lineOverflow) {
            ++m_commands;
            reply("?>", nowUs, false);
        } else {
            handleLine(m_line, nowUs);
        }
        m_line.clear();
        m_lineOverflow = false;
    }
}

std::string BoxSimulator::takeOutput(int64_t nowUs)
{
    advance(nowUs);
    std::string out;
    if (m_hungUp || isUnplugged())
        return out;
    while (!m_out.empty()) {
        Pending &p = m_out.front();
        // The queue is in sending order, so a front reply that is not yet due holds back
        // everything behind it.
        if (p.startUs > nowUs)
            break;
        size_t upto = p.bytes.size();
        // One byte is released per full byte time: after two and a half of them 2 bytes are due,
        // and only those beyond p.sent are added. An unpaced reply goes out whole once its start
        // has come.
        if (p.paced)
            upto = std::min<size_t>(upto, size_t((nowUs - p.startUs) / ByteTimeUs));
        out.append(p.bytes, p.sent, upto - p.sent);
        p.sent = upto;
        if (p.sent < p.bytes.size())
            break;
        m_out.pop_front();
    }
    if (m_fault.mode == Fault::Babble && m_babbleNextUs >= 0) {
        // A real line cannot go faster than its baud rate, so babble at 9600 baud.
        if (nowUs - m_babbleNextUs > 4096 * ByteTimeUs)
            m_babbleNextUs = nowUs - 4096 * ByteTimeUs;
        while (m_babbleNextUs <= nowUs) {
            out += NoiseChars[nextRandom() % (sizeof NoiseChars - 1)];
            m_babbleNextUs += ByteTimeUs;
        }
    }
    return out;
}

// Gives the earliest time at which the caller has something to do, or -1 if nothing is waiting.
// Times below 0 mean "not set" and are passed over by the lambda.
int64_t BoxSimulator::nextEventUs() const
{
    if (m_hungUp)
        return -1;
    int64_t next = -1;
    auto consider = [&next](int64_t t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    if (!m_out.empty()) {
        const Pending &p = m_out.front();
        // The next paced byte is due one byte time after those already sent, exactly when the
        // division in takeOutput() yields one more. Using p.sent alone would wake the caller with
        // nothing to send.
        consider(p.paced ? p.startUs + int64_t(p.sent + 1) * ByteTimeUs : p.startUs);
    }
    if (m_fault.mode == Fault::Babble)
        consider(m_babbleNextUs);
    if (m_hangupArmed)
        consider(m_hangupAtUs);
    // Requests from control() have no time of their own; 0 lies in the past and so means at once.
    if (m_hangupNow || m_unplugNow || m_dropNow)
        consider(0);
    consider(m_replugAtUs);
    return next;
}

bool BoxSimulator::hangupDue(int64_t nowUs) const
{
    if (m_hungUp)
        return false;
    // True either for a hangup asked for by a control line or for the fault, once its first byte
    // has come and the delay is over.
    return m_hangupNow || (m_hangupArmed && m_hangupAtUs >= 0 && nowUs >= m_hangupAtUs);
}

// Carries out the hangup and cancels an unplug or replug still pending, so the device does not
// come back later. Queued replies and a half received line are lost.
void BoxSimulator::markHungUp()
{
    m_hungUp = true;
    m_hangupNow = false;
    m_hangupArmed = false;
    m_unplugNow = false;
    m_replugAtUs = -1;
    m_out.clear();
    m_line.clear();
}

void BoxSimulator::markUnplugged(int64_t nowUs)
{
    m_unplugNow = false;
    // The time to come back counts from the moment the unplug is carried out, not from the control
    // line that asked for it.
    m_replugAtUs = nowUs + int64_t(m_unplugDelayMs) * 1000;
    resetLink();
}

void BoxSimulator::markReplugged()
{
    m_replugAtUs = -1;
    ++m_replugs;
}

// Forgets replies in the queue and any unfinished line, so that no remainder from the old link
// runs into the first command or reply on the new one. Antennas, rotors and the fault are kept.
void BoxSimulator::resetLink()
{
    m_out.clear();
    m_line.clear();
    m_lineOverflow = false;
}

bool BoxSimulator::takeDropRequest()
{
    // Reading the request also clears it, so one "drop" line leads to one drop.
    const bool requested = m_dropNow;
    m_dropNow = false;
    return requested;
}

const char *BoxSimulator::aliasOf(const std::string &text)
{
    for (const Alias &alias : Aliases) {
        if (text == alias.name)
            return alias.key;
    }
    return nullptr;
}

const BoxSimulator::Row *BoxSimulator::parseModel(const std::string &text)
{
    // An older name is turned into its key first; any other text is looked up as it stands.
    const char *alias = aliasOf(text);
    return CBoxModels::find(alias ? alias : text.c_str());
}

namespace {
using Faults = BoxSimulator::Fault;

// A null argument name means the fault takes no ":N"; the number before it is used when a fault
// that takes one is given without it. "none" must stay the first row, since faultRow() falls back
// to row 0.
const BoxSimulator::FaultRow FaultRows[] = {
    {"none", Faults::None, 0, nullptr, "no fault"},
    {"silent", Faults::Silent, 0, nullptr, "no replies at all (commands still act)"},
    {"delay", Faults::Delay, 200, "N", "replies N ms late"},
    {"late", Faults::Late, 1000, "N", "the same with a longer default, after the program's query has given up"},
    {"error", Faults::Error, 0, nullptr, "every reply is \"?>\""},
    {"garbage", Faults::Garbage, 0, nullptr, "every reply is a random line that is no protocol reply"},
    {"truncated", Faults::Truncated, 0, nullptr,
     "replies cut short: \"ST=\" + all status bytes but the last, \"T=\" + byte1 + byte2, \"AZ=\" + one digit"},
    {"lfbyte", Faults::LfByte, 1, "B", "status byte B (1 or 2) is sent as LF (0x0A)"},
    {"nulbyte", Faults::NulByte, 1, "B", "status byte B (1 or 2) is sent as NUL (0x00)"},
    {"babble", Faults::Babble, 0, nullptr,
     "endless bytes without line ends (at the pace of {line}) instead of replies"},
    {"run", Faults::Run, 102400, "N", "every reply is a run of N bytes without a line end, sent at once"},
    {"hangup", Faults::Hangup, 0, "N", "close the terminal N ms after the next byte from the program"},
    {"ignore", Faults::Ignore, 0, nullptr,
     "the antenna, radio, TX, rotor and split keys are taken but change nothing (COUNT: the next COUNT keys); "
     "queries are answered as usual"},
};
} // namespace

int BoxSimulator::faultCount()
{
    return int(sizeof FaultRows / sizeof FaultRows[0]);
}

const BoxSimulator::FaultRow &BoxSimulator::faultRow(int i)
{
    return FaultRows[i >= 0 && i < faultCount() ? i : 0];
}

bool BoxSimulator::parseFault(const std::string &text, FaultSpec &faultSpec, std::string &error)
{
    const size_t colon = text.find(':');
    // Without a colon find() gives npos and substr() takes the whole text. "delay:50" gives the
    // name "delay" and argument 50, plain "delay" gives 200, and "silent:5" is refused.
    const std::string name = text.substr(0, colon);
    for (const FaultRow &f : FaultRows) {
        if (name != f.name)
            continue;
        FaultSpec s;
        s.mode = f.mode;
        s.arg = f.defaultArg;
        if (colon != std::string::npos) {
            long n = 0;
            if (!f.argName || !parseInt(text.substr(colon + 1), n) || n < 0 || n > 3600000) {
                error = "bad argument in fault '" + text + "'";
                return false;
            }
            if ((f.mode == Fault::LfByte || f.mode == Fault::NulByte) && n != 1 && n != 2) {
                error = "lfbyte/nulbyte take the status byte 1 or 2";
                return false;
            }
            s.arg = int(n);
        }
        // The result is written only here, so after an error the caller's FaultSpec is unchanged.
        faultSpec = s;
        return true;
    }
    error = "unknown fault '" + name + "'";
    return false;
}

std::string BoxSimulator::faultName(const FaultSpec &faultSpec)
{
    for (const FaultRow &f : FaultRows) {
        // Looks the row up by mode and writes the form parseFault() reads, such as "delay:200".
        // The count is not part of it.
        if (f.mode == faultSpec.mode)
            return f.argName ? std::string(f.name) + ":" + std::to_string(faultSpec.arg) : std::string(f.name);
    }
    return "?";
}

// Writes key=value pairs separated by spaces, so neither a key nor a value may contain one:
// BoxSimProcess::state() splits at spaces and then at the first '='. The rotor shown comes from
// selectedRotor() and so follows the antenna on models that work that way, and headings are cut to
// whole degrees.
std::string BoxSimulator::stateLine() const
{
    auto num = [](double v) { return std::to_string(int(v)); };
    std::string s;
    s += "model=" + std::string(m_row.key);
    s += " antenna=" + listText(m_antennas);
    s += " radio=" + std::to_string(m_row.radios == 0 ? 0 : m_radio);
    s += " send=" + std::to_string(int(m_send));
    s += " split=" + std::to_string(int(split()));
    s += " splitantenna=" + std::to_string(m_splitAntenna);
    s += " relay=" + std::to_string(m_relay);
    s += " rotor=" + (selectedRotor() < 0 ? std::string("none") : std::to_string(selectedRotor()));
    s += " heading0=" + num(m_rotors[0].heading);
    s += " heading1=" + num(m_rotors[1].heading);
    s += " rotating0=" + std::to_string(int(m_rotors[0].dir != 0));
    s += " rotating1=" + std::to_string(int(m_rotors[1].dir != 0));
    s += " tx=" + listText(m_tx);
    s += " status=" + (m_override ? hexByte(m_overrideByte1) + "," + hexByte(m_overrideByte2) : std::string("auto"));
    s += " fault=" + faultName(m_fault);
    s += " hungup=" + std::to_string(int(m_hungUp));
    // An unplug that is requested but not yet carried out already shows as 1.
    s += " unplugged=" + std::to_string(int(isUnplugged() || m_unplugNow));
    s += " replugs=" + std::to_string(m_replugs);
    s += " connections=" + std::to_string(m_connections);
    s += " pace=" + std::to_string(int(m_pace));
    s += " commands=" + std::to_string(m_commands);
    return s;
}

std::string BoxSimulator::control(const std::string &line, int64_t nowUs)
{
    // Done before any line is carried out, so "state" reports current headings and "speed" applies
    // only from now on.
    advance(nowUs);
    const std::vector<std::string> w = words(line);
    if (w.empty())
        return "error: empty control line";
    const std::string &verb = w[0];
    auto bad = [&line]() { return "error: cannot do '" + line + "'"; };

    if (verb == "state" && w.size() == 1)
        return "ok " + stateLine();
    if (verb == "quit" && w.size() == 1) {
        m_quit = true;
        return "ok";
    }
    if (verb == "hangup" && w.size() == 1) {
        if (m_hungUp)
            return "error: already hung up";
        m_hangupNow = true;
        return "ok";
    }
    // Compares only the first six characters so that "unplug:500" gets here too; unplugControl()
    // checks the rest and refuses a word such as "unplugged".
    if (verb.compare(0, 6, "unplug") == 0 && w.size() == 1)
        return unplugControl(verb);
    if (verb == "drop" && w.size() == 1) {
        m_dropNow = true;
        return "ok";
    }
    if (verb == "fault" && (w.size() == 2 || w.size() == 3))
        return faultControl(w, nowUs);
    if (verb == "heading" && w.size() == 3) {
        long r = 0;
        double d = 0;
        if (!parseInt(w[1], r) || !parseDouble(w[2], d) || !setHeading(int(r), d, nowUs))
            return bad();
        return "ok";
    }
    if (verb == "speed" && w.size() == 2) {
        double d = 0;
        if (!parseDouble(w[1], d) || !setSpeed(d))
            return bad();
        return "ok";
    }
    if (verb == "pace" && w.size() == 2) {
        bool on = false;
        if (!parseBool(w[1], on))
            return bad();
        setPace(on);
        return "ok";
    }
    // More than three words are let through because "set status" may take two bytes; setControl()
    // refuses the surplus for the other keys.
    if (verb == "set" && w.size() >= 3) {
        const std::string answer = setControl(w);
        return answer.empty() ? bad() : answer;
    }
    return "error: unknown control line '" + line + "'";
}

// "set KEY VALUE...": "ok", or empty for a line it cannot do.
std::string BoxSimulator::setControl(const std::vector<std::string> &w)
{
    const std::string &key = w[1];
    const std::string &value = w[2];
    long n = 0;
    bool on = false;
    unsigned mask = 0;
    bool done = false;
    if (key == "status") {
        if (value == "auto" && w.size() == 3) {
            clearStatusOverride();
            done = true;
        } else if (w.size() <= 4) {
            long b1 = 0;
            long b2 = 0;
            // "set status 0x05 0x48" fixes the bytes 5 and 72. When only one is given, b2 keeps
            // its 0 and the second byte is overridden with that.
            if (parseInt(value, b1) && b1 >= 0 && b1 <= 255 &&
                (w.size() == 3 || (parseInt(w[3], b2) && b2 >= 0 && b2 <= 255))) {
                overrideStatus(uint8_t(b1), uint8_t(b2));
                done = true;
            }
        }
    } else if (w.size() == 3) {
        // Each key parses first and then calls its setter, which checks against the model. On a
        // model without TX flags "set tx 0" passes parseList() but is refused by setTxMask().
        if (key == "antenna")
            done = parseList(value, antennaCount(), mask) && setAntennaMask(mask);
        else if (key == "tx")
            done = parseList(value, m_row.txFlags, mask) && setTxMask(mask);
        else if (key == "radio")
            done = parseInt(value, n) && setRadio(int(n));
        else if (key == "send" && parseBool(value, on)) {
            setSend(on);
            done = true;
        } else if (key == "split")
            done = parseBool(value, on) && setSplit(on);
        else if (key == "relay")
            done = parseInt(value, n) && setRelay(int(n));
        else if (key == "rotor")
            done = value == "none" ? setSelectedRotor(-1) : (parseInt(value, n) && setSelectedRotor(int(n)));
    }
    return done ? std::string("ok") : std::string();
}

// "unplug[:MS]"
std::string BoxSimulator::unplugControl(const std::string &verb)
{
    long ms = DefaultUnplugMs;
    // Plain "unplug" is six characters long and keeps the default. "unplug:" is refused because
    // the text after the colon is empty.
    if (verb.size() > 6 && (verb[6] != ':' || !parseInt(verb.substr(7), ms) || ms < 0 || ms > 3600000))
        return "error: unplug takes unplug[:MS]";
    if (m_hungUp || isUnplugged() || m_unplugNow)
        return "error: the device is not plugged in";
    m_unplugNow = true;
    m_unplugDelayMs = int(ms);
    return "ok";
}

// "fault MODE[:N] [COUNT]"
std::string BoxSimulator::faultControl(const std::vector<std::string> &w, int64_t nowUs)
{
    FaultSpec faultSpec;
    std::string error;
    // The current fault is replaced only after both the mode and the count have been accepted, so
    // a bad line leaves it in force.
    if (!parseFault(w[1], faultSpec, error))
        return "error: " + error;
    if (w.size() == 3) {
        long n = 0;
        if (!parseInt(w[2], n) || n < 1)
            return "error: bad reply count '" + w[2] + "'";
        faultSpec.count = int(n);
    }
    setFault(faultSpec, nowUs);
    return "ok " + faultName(faultSpec);
}

namespace {
// Checked at compile time, for both directions: an older name must lead to an existing row, and it
// must not itself be a key, because parseModel() looks at the older names first and that row could
// no longer be reached.
constexpr bool aliasesHaveRows()
{
    for (const BoxSimulator::Alias &alias : BoxSimulator::Aliases) {
        if (!CBoxModels::hasRow(alias.key) || CBoxModels::hasRow(alias.name))
            return false;
    }
    return true;
}
static_assert(aliasesHaveRows(), "an older model name stands for a key without a row, or is a key itself");
} // namespace
