// vorlane-boxsim: a simulated relay box on a pseudo-terminal.

#include "boxsimulator.h"
#include "ptyline.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char Usage[] = R"(Usage: vorlane-boxsim [options]

Simulates the relay box on a pseudo-terminal. The first line on stdout is the device path of
the terminal (for example /dev/pts/7); open it at 9600 8N1. Commands are lines ending in LF;
CR counts as white space and empty lines are ignored. Replies end in CR LF.

Models:
  switch  six antennas (K1..K6, exclusive), three radios (K7..K9), split per antenna (KA..KF
          toggle the split on antenna 1..6). K0 -> "ST=" byte1 byte2: byte1 bits 0-5 antennas,
          bit 6 radio 1, bit 7 radio 2; byte2 bit 0 radio 3, bit 1 split, bit 2 send.
  rotor   four antennas (K1..K4 toggle), four TX flags (K5..K8 toggle), two rotors (K9 toggles
          the selected one). C -> "AZ=ddd"; Mddd turns the selected rotor to ddd; L/R turn
          CCW/CW until S or an end stop (0 and 359, the rotor never crosses north).
          K0 -> "ST=" byte1 byte2: byte1 bits 0-3 antennas, bits 4-7 relay number; byte2 bits
          0-3 TX, bit 4 send, bit 5 rotor 1 selected, bit 6 rotor 0 selected, bit 7 the
          selected rotor is turning. KG -> "T=" byte1 byte2 ddd.
  sw405   like switch, but K0 -> "ST=" and one byte: bits 0-5 antennas, bit 6 spare (0),
          bit 7 send.
  rt517   like switch, with antennas 1-2 on rotor 0 and 3-4 on rotor 1 (5-6 have none): the
          selected antenna selects its rotor, reported in byte2 as on the rotor box (bit 5
          rotor 1, bit 6 rotor 0, bit 7 turning); C, Mddd, L, R, S as on the rotor box.
  Anything else is answered "?>".

Options:
  --model switch|rotor|sw405|rt517   box model (default switch)
  --antenna LIST        antennas switched on, e.g. 3 or 1,3; 0 for none (default 1)
  --radio N             selected radio 0..3 (switch, sw405; default 1)
  --send                the send (transmit) indication is on
  --split               the split is on, for the first selected antenna
  --relay N             relay box number 0..15 (rotor; default 1)
  --rotor 0|1|none      selected rotor (rotor; default 0)
  --heading0 D, --heading1 D   rotor headings in degrees (default 0)
  --speed DEG_PER_SEC   rotor speed (default 10)
  --pace                send replies at the pace of 9600 baud 8N1 (1.042 ms per byte)
  --fault MODE[:N]      start with a fault (see below)
  --record FILE         log every read from the terminal as "<ms> <hex bytes>", one line per
                        read, ms since start on a monotonic clock; flushed at once
  --link PATH           also make PATH a symbolic link to the device (removed on exit)
  --timeout SECONDS     exit after this time
  --exit-on-eof         exit when stdin reaches its end (otherwise stdin EOF is ignored)
  --die-with-parent     exit when the parent process dies
  --seed N              seed for garbage and babble (default 1)
  --verbose             log commands and replies on stderr
  --help                this text

Faults:
  silent        no replies at all (commands still act)
  delay[:N]     replies N ms late (default 200)
  late[:N]      the same with default 1000, after the program's query has given up
  error         every reply is "?>"
  garbage       every reply is a random line that is no protocol reply
  truncated     replies cut short: "ST=" + byte1, "T=" + byte1 + byte2, "AZ=" + one digit
  lfbyte[:B]    status byte B (1 or 2, default 1) is sent as LF (0x0A)
  nulbyte[:B]   status byte B is sent as NUL (0x00)
  babble        endless bytes without line ends (at 9600 baud) instead of replies
  run[:N]       every reply is a run of N bytes (default 102400) without a line end, at once
  hangup[:N]    close the terminal N ms (default 0) after the next byte from the program

Control lines on stdin, each answered with one line "ok ..." or "error: ..." on stdout once it
has taken effect:
  set antenna LIST | set radio N | set send 0|1 | set split 0|1 | set relay N
  set rotor 0|1|none | set tx LIST (rotor TX flags)
  set status B1 [B2]    answer K0/KG with these raw bytes (e.g. 0x05 0x48); set status auto
  heading R D           put rotor R at D degrees and stop it
  speed DEG_PER_SEC | pace 0|1
  fault none | fault MODE[:N] [COUNT]   COUNT: only the next COUNT replies, then none
  hangup                close the terminal now (master and the simulator's own slave)
  state                 "ok model=.. antenna=.. radio=.. send=.. split=.. splitantenna=..
                        relay=.. rotor=.. heading0=.. heading1=.. rotating0=.. rotating1=..
                        tx=.. status=.. fault=.. hungup=.. pace=.. commands=.."
  quit                  exit

After a hangup the simulator keeps running (control lines still work) until it is stopped.
It exits on SIGTERM, SIGINT, quit, --timeout, or stdin EOF with --exit-on-eof.
)";

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 's';
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

int64_t monotonicUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string printable(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02x>", c);
            out += buf;
        }
    }
    return out;
}

bool parseNumber(const char *text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "vorlane-boxsim: %s\n", message.c_str());
    std::exit(2);
}

void setFlags(int fd, bool nonBlocking)
{
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonBlocking)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

int main(int argc, char **argv)
{
    BoxSimulator::Model model = BoxSimulator::Model::Switch;
    std::string antenna, radio, relay, rotor, heading0, heading1, speed, fault, seed;
    std::string recordPath, linkPath;
    bool send = false, split = false, pace = false, exitOnEof = false, dieWithParent = false, verbose = false;
    double timeoutSec = -1.0;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "--model") {
            const std::string m = value();
            if (!BoxSimulator::parseModel(m, model))
                fail("unknown model '" + m + "'");
        } else if (a == "--antenna") {
            antenna = value();
        } else if (a == "--radio") {
            radio = value();
        } else if (a == "--relay") {
            relay = value();
        } else if (a == "--rotor") {
            rotor = value();
        } else if (a == "--heading0") {
            heading0 = value();
        } else if (a == "--heading1") {
            heading1 = value();
        } else if (a == "--speed") {
            speed = value();
        } else if (a == "--fault") {
            fault = value();
        } else if (a == "--seed") {
            seed = value();
        } else if (a == "--record") {
            recordPath = value();
        } else if (a == "--link") {
            linkPath = value();
        } else if (a == "--timeout") {
            const std::string t = value();
            if (!parseNumber(t.c_str(), timeoutSec) || timeoutSec <= 0)
                fail("bad timeout '" + t + "'");
        } else if (a == "--send") {
            send = true;
        } else if (a == "--split") {
            split = true;
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--exit-on-eof") {
            exitOnEof = true;
        } else if (a == "--die-with-parent") {
            dieWithParent = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            fail("unknown option '" + a + "' (see --help)");
        }
    }

    // The initial state goes through the same control lines as runtime changes, so both accept
    // exactly the same values.
    BoxSimulator sim(model);
    auto apply = [&sim](const std::string &line) {
        const std::string r = sim.control(line, 0);
        if (r.compare(0, 2, "ok") != 0)
            fail(r.substr(std::min<size_t>(r.size(), 7)));
    };
    if (!antenna.empty())
        apply("set antenna " + antenna);
    if (!radio.empty())
        apply("set radio " + radio);
    if (!relay.empty())
        apply("set relay " + relay);
    if (!rotor.empty())
        apply("set rotor " + rotor);
    if (!heading0.empty())
        apply("heading 0 " + heading0);
    if (!heading1.empty())
        apply("heading 1 " + heading1);
    if (!speed.empty())
        apply("speed " + speed);
    if (send)
        apply("set send 1");
    if (split)
        apply("set split 1");
    if (!fault.empty())
        apply("fault " + fault);
    if (!seed.empty()) {
        double s = 0;
        if (!parseNumber(seed.c_str(), s) || s < 0)
            fail("bad seed '" + seed + "'");
        sim.setSeed(uint32_t(s));
    }
    sim.setPace(pace);

    if (dieWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }

    if (pipe(g_signalPipe) != 0)
        fail("pipe failed");
    setFlags(g_signalPipe[0], true);
    setFlags(g_signalPipe[1], true);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail(std::string("openpty failed: ") + std::strerror(errno));
    // A fresh pty echoes and turns CR into LF; the box does neither.
    if (!makeBoxLine(slave))
        fail("cannot set up the terminal");
    setFlags(master, true);
    setFlags(slave, false);
    // The simulator's own slave descriptor stays open for the whole run: without it the master
    // would see a hang-up each time the program closes the port.
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0)
        fail("ptsname failed");

    if (!linkPath.empty()) {
        unlink(linkPath.c_str());
        if (symlink(name, linkPath.c_str()) != 0)
            fail("cannot make link " + linkPath + ": " + std::strerror(errno));
    }

    FILE *record = nullptr;
    if (!recordPath.empty()) {
        record = std::fopen(recordPath.c_str(), "w");
        if (!record)
            fail("cannot write " + recordPath + ": " + std::strerror(errno));
    }

    std::printf("%s\n", name);
    std::fflush(stdout);

    const int64_t startUs = monotonicUs();
    auto now = [startUs]() { return monotonicUs() - startUs; };
    const int64_t deadlineUs = timeoutSec > 0 ? int64_t(timeoutSec * 1e6) : -1;

    auto hangUp = [&]() {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        master = slave = -1;
        sim.markHungUp();
        if (!linkPath.empty())
            unlink(linkPath.c_str());
        if (verbose)
            std::fprintf(stderr, "boxsim: hung up\n");
    };

    auto flushOutput = [&]() {
        const int64_t t = now();
        if (master >= 0 && sim.hangupDue(t))
            hangUp();
        const std::string out = sim.takeOutput(t);
        if (out.empty() || master < 0)
            return;
        if (verbose)
            std::fprintf(stderr, "boxsim: tx %s\n", printable(out).c_str());
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(master, out.data() + done, out.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Nobody reads and the terminal's buffer is full: the bytes are lost, as on a line.
                if (verbose)
                    std::fprintf(stderr, "boxsim: dropped %zu bytes\n", out.size() - done);
                break;
            }
        }
    };

    bool stdinOpen = true;
    std::string stdinBuffer;
    int exitCode = 0;

    while (!sim.quitRequested()) {
        const int64_t t = now();
        if (deadlineUs >= 0 && t >= deadlineUs)
            break;
        int64_t waitUs = 1000000;
        const int64_t next = sim.nextEventUs();
        if (next >= 0)
            waitUs = std::max<int64_t>(0, next - t);
        if (deadlineUs >= 0)
            waitUs = std::min(waitUs, deadlineUs - t);

        pollfd fds[3];
        int nfds = 0;
        fds[nfds++] = {g_signalPipe[0], POLLIN, 0};
        const int stdinIndex = stdinOpen ? nfds : -1;
        if (stdinOpen)
            fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
        const int masterIndex = master >= 0 ? nfds : -1;
        if (master >= 0)
            fds[nfds++] = {master, POLLIN, 0};

        const int rc = poll(fds, nfds_t(nfds), int((waitUs + 999) / 1000));
        if (rc < 0 && errno != EINTR)
            fail(std::string("poll failed: ") + std::strerror(errno));

        if (rc > 0 && (fds[0].revents & POLLIN))
            break;

        if (rc > 0 && masterIndex >= 0 && fds[masterIndex].revents) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                const int64_t at = now();
                const std::string bytes(buf, size_t(n));
                if (record) {
                    std::fprintf(record, "%lld", static_cast<long long>(at / 1000));
                    for (unsigned char c : bytes)
                        std::fprintf(record, " %02x", c);
                    std::fputc('\n', record);
                    std::fflush(record);
                }
                if (verbose)
                    std::fprintf(stderr, "boxsim: rx %s\n", printable(bytes).c_str());
                sim.receive(bytes, at);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Should not happen while our own slave descriptor is open; do not spin.
                usleep(10000);
            }
        }

        if (rc > 0 && stdinIndex >= 0 && fds[stdinIndex].revents) {
            char buf[1024];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                stdinBuffer.append(buf, size_t(n));
                size_t lf;
                while ((lf = stdinBuffer.find('\n')) != std::string::npos) {
                    std::string line = stdinBuffer.substr(0, lf);
                    stdinBuffer.erase(0, lf + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    const std::string answer = sim.control(line, now());
                    if (verbose)
                        std::fprintf(stderr, "boxsim: control '%s' -> %s\n", line.c_str(), answer.c_str());
                    // A hangup must have happened when its "ok" is read.
                    flushOutput();
                    std::printf("%s\n", answer.c_str());
                    std::fflush(stdout);
                    if (sim.quitRequested())
                        break;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                stdinOpen = false;
                if (exitOnEof)
                    break;
            }
        }

        flushOutput();
    }

    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
    if (!linkPath.empty() && !sim.isHungUp())
        unlink(linkPath.c_str());
    if (record)
        std::fclose(record);
    return exitCode;
}
