// vorlane-boxsim: a simulated relay box on a pseudo-terminal.

#include "boxsimulator.h"
#include "ptyline.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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
  --tcp PORT            also listen for one TCP client at a time on PORT (0: one the system
                        picks); the second line on stdout is then "tcp HOST:PORT". The client
                        talks to the same box as the terminal; replies go where the last
                        command came from
  --tcp-host ADDRESS    address to listen on (default 127.0.0.1; ::1 for IPv6)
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
  hangup                close the terminal now (master and the simulator's own slave) and
                        the TCP listener and client, for good
  unplug[:MS]           the device goes away (terminal closed, --link path removed, TCP
                        listener and client closed) and after MS ms (default 1000) comes back
                        with the box's state intact: a new terminal behind the same --link
                        path and a listener on the same TCP port
  drop                  close the TCP client's connection (the listener stays)
  state                 "ok model=.. antenna=.. radio=.. send=.. split=.. splitantenna=..
                        relay=.. rotor=.. heading0=.. heading1=.. rotating0=.. rotating1=..
                        tx=.. status=.. fault=.. hungup=.. unplugged=.. replugs=..
                        connections=.. pace=.. commands=.."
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

void closeFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The box's end of the line: a raw pty, optionally behind a symbolic link.
struct Terminal
{
    int master = -1;
    // The simulator's own slave descriptor stays open while the terminal exists: without it the
    // master would see a hang-up each time the program closes the port.
    int slave = -1;
    std::string name;
    std::string link;

    // False with *error set when the system has no pty to give or the link cannot be made.
    bool open(std::string *error)
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            *error = std::string("openpty failed: ") + std::strerror(errno);
            return false;
        }
        // A fresh pty echoes and turns CR into LF; the box does neither.
        if (!makeBoxLine(slave)) {
            *error = "cannot set up the terminal";
            return false;
        }
        setFlags(master, true);
        setFlags(slave, false);
        char buf[256];
        if (ptsname_r(master, buf, sizeof buf) != 0) {
            *error = "ptsname failed";
            return false;
        }
        name = buf;
        if (!link.empty()) {
            unlink(link.c_str());
            if (symlink(name.c_str(), link.c_str()) != 0) {
                *error = "cannot make link " + link + ": " + std::strerror(errno);
                return false;
            }
        }
        return true;
    }

    // The link goes first, so whoever sees it gone finds the device gone too.
    void close()
    {
        if (!link.empty() && master >= 0)
            unlink(link.c_str());
        closeFd(master);
        closeFd(slave);
    }
};

// One TCP client at a time on a fixed address and port.
struct Network
{
    bool enabled = false;
    std::string host = "127.0.0.1";
    int port = 0;
    int listener = -1;
    int client = -1;

    std::string displayName() const
    {
        return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }

    // Listens on host:port; a port of 0 becomes the one the system picked, so a replug gets
    // the same one.
    bool listen(std::string *error)
    {
        sockaddr_storage address{};
        socklen_t length = 0;
        int family = AF_INET;
        if (host.find(':') != std::string::npos) {
            family = AF_INET6;
            auto *a6 = reinterpret_cast<sockaddr_in6 *>(&address);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(uint16_t(port));
            if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) {
                *error = "bad --tcp-host '" + host + "'";
                return false;
            }
            length = sizeof(sockaddr_in6);
        } else {
            auto *a4 = reinterpret_cast<sockaddr_in *>(&address);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(uint16_t(port));
            if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) {
                *error = "bad --tcp-host '" + host + "'";
                return false;
            }
            length = sizeof(sockaddr_in);
        }
        listener = socket(family, SOCK_STREAM, 0);
        if (listener < 0) {
            *error = std::string("socket failed: ") + std::strerror(errno);
            return false;
        }
        const int on = 1;
        // A replug listens again on the same port while the old connection may still linger.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 4) != 0) {
            *error = "cannot listen on " + displayName() + ": " + std::strerror(errno);
            closeFd(listener);
            return false;
        }
        if (getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        }
        setFlags(listener, true);
        return true;
    }

    void close()
    {
        closeFd(client);
        closeFd(listener);
    }
};

} // namespace

int main(int argc, char **argv)
{
    BoxSimulator::Model model = BoxSimulator::Model::Switch;
    std::string antenna, radio, relay, rotor, heading0, heading1, speed, fault, seed;
    std::string recordPath, linkPath;
    Network network;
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
        } else if (a == "--tcp") {
            const std::string p = value();
            double port = -1;
            if (!parseNumber(p.c_str(), port) || port < 0 || port > 65535 || port != int(port))
                fail("bad TCP port '" + p + "'");
            network.enabled = true;
            network.port = int(port);
        } else if (a == "--tcp-host") {
            network.host = value();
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

    Terminal terminal;
    terminal.link = linkPath;
    std::string error;
    if (!terminal.open(&error))
        fail(error);
    if (network.enabled && !network.listen(&error))
        fail(error);

    FILE *record = nullptr;
    if (!recordPath.empty()) {
        record = std::fopen(recordPath.c_str(), "w");
        if (!record)
            fail("cannot write " + recordPath + ": " + std::strerror(errno));
    }

    std::printf("%s\n", terminal.name.c_str());
    if (network.enabled)
        std::printf("tcp %s\n", network.displayName().c_str());
    std::fflush(stdout);

    const int64_t startUs = monotonicUs();
    auto now = [startUs]() { return monotonicUs() - startUs; };
    const int64_t deadlineUs = timeoutSec > 0 ? int64_t(timeoutSec * 1e6) : -1;
    // Replies go back where the last command came from.
    bool replyToClient = false;
    // A listener that could not be opened again after a replug is retried at this time.
    int64_t relistenAtUs = -1;

    auto dropClient = [&]() {
        if (network.client < 0)
            return;
        closeFd(network.client);
        replyToClient = false;
        sim.resetLink();
        if (verbose)
            std::fprintf(stderr, "boxsim: TCP client gone\n");
    };

    auto hangUp = [&]() {
        terminal.close();
        network.close();
        sim.markHungUp();
        if (verbose)
            std::fprintf(stderr, "boxsim: hung up\n");
    };

    auto unplug = [&]() {
        terminal.close();
        network.close();
        replyToClient = false;
        sim.markUnplugged(now());
        if (verbose)
            std::fprintf(stderr, "boxsim: unplugged\n");
    };

    auto relisten = [&]() {
        std::string problem;
        if (network.listen(&problem)) {
            relistenAtUs = -1;
        } else {
            relistenAtUs = now() + 100000;
            std::fprintf(stderr, "vorlane-boxsim: %s; trying again\n", problem.c_str());
        }
    };

    auto replug = [&]() {
        std::string problem;
        if (!terminal.open(&problem))
            std::fprintf(stderr, "vorlane-boxsim: replug: %s\n", problem.c_str());
        if (network.enabled)
            relisten();
        sim.markReplugged();
        if (verbose)
            std::fprintf(stderr, "boxsim: plugged in again as %s\n", terminal.name.c_str());
    };

    auto writeAll = [&](int fd, const std::string &out) {
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = fd == network.client ? ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL)
                                                   : write(fd, out.data() + done, out.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Nobody reads and the buffer is full: the bytes are lost, as on a line.
                if (verbose)
                    std::fprintf(stderr, "boxsim: dropped %zu bytes\n", out.size() - done);
                return;
            }
        }
    };

    auto flushOutput = [&]() {
        const int64_t t = now();
        if (sim.hangupDue(t))
            hangUp();
        if (sim.unplugDue())
            unplug();
        if (sim.replugDue(t))
            replug();
        if (sim.takeDropRequest())
            dropClient();
        if (relistenAtUs >= 0 && t >= relistenAtUs)
            relisten();
        const std::string out = sim.takeOutput(t);
        if (out.empty())
            return;
        const int fd = replyToClient && network.client >= 0 ? network.client : terminal.master;
        if (fd < 0)
            return;
        if (verbose)
            std::fprintf(stderr, "boxsim: tx %s\n", printable(out).c_str());
        writeAll(fd, out);
    };

    auto receive = [&](const char *buf, ssize_t n, bool fromClient) {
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
            std::fprintf(stderr, "boxsim: rx%s %s\n", fromClient ? " (tcp)" : "", printable(bytes).c_str());
        replyToClient = fromClient;
        sim.receive(bytes, at);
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
        if (relistenAtUs >= 0)
            waitUs = std::min(waitUs, std::max<int64_t>(0, relistenAtUs - t));
        if (deadlineUs >= 0)
            waitUs = std::min(waitUs, deadlineUs - t);

        pollfd fds[5];
        int nfds = 0;
        fds[nfds++] = {g_signalPipe[0], POLLIN, 0};
        auto add = [&](int fd) {
            if (fd < 0)
                return -1;
            fds[nfds] = {fd, POLLIN, 0};
            return nfds++;
        };
        const int stdinIndex = stdinOpen ? add(STDIN_FILENO) : -1;
        const int masterIndex = add(terminal.master);
        const int listenerIndex = add(network.listener);
        const int clientIndex = add(network.client);

        const int rc = poll(fds, nfds_t(nfds), int((waitUs + 999) / 1000));
        if (rc < 0 && errno != EINTR)
            fail(std::string("poll failed: ") + std::strerror(errno));

        if (rc > 0 && (fds[0].revents & POLLIN))
            break;

        if (rc > 0 && masterIndex >= 0 && fds[masterIndex].revents) {
            char buf[4096];
            const ssize_t n = read(terminal.master, buf, sizeof buf);
            if (n > 0) {
                receive(buf, n, false);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Should not happen while our own slave descriptor is open; do not spin.
                usleep(10000);
            }
        }

        if (rc > 0 && clientIndex >= 0 && network.client >= 0 && fds[clientIndex].revents) {
            char buf[4096];
            const ssize_t n = recv(network.client, buf, sizeof buf, 0);
            if (n > 0)
                receive(buf, n, true);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                dropClient();
        }

        if (rc > 0 && listenerIndex >= 0 && network.listener >= 0 && fds[listenerIndex].revents) {
            const int fd = accept(network.listener, nullptr, nullptr);
            if (fd >= 0) {
                if (network.client >= 0) {
                    // One client at a time: a second one is turned away at once.
                    close(fd);
                } else {
                    setFlags(fd, true);
                    const int on = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    network.client = fd;
                    sim.resetLink();
                    sim.noteConnection();
                    if (verbose)
                        std::fprintf(stderr, "boxsim: TCP client connected\n");
                }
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
                    // A hangup, an unplug or a drop must have happened when its "ok" is read.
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

    terminal.close();
    network.close();
    if (record)
        std::fclose(record);
    return exitCode;
}
