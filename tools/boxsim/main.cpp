// vorlane-boxsim: a simulated relay box on a pseudo-terminal.

#include "boxsimoptions.h"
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
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Plays a relay box at the far end of a serial line, reachable through a pseudo-terminal and, when
// enabled, one TCP connection. A single poll loop passes incoming bytes to the simulator and stdin
// lines to its control interface, then sends whatever output the simulator has ready. The same
// loop carries out hang-ups, unplugs, replugs and client drops by closing and opening descriptors.
// A descriptor of -1 means closed throughout, and the simulator is given times in microseconds
// since the session began. The device name goes to stdout after setup, so a reader that sees it
// can open the port.
int g_signalPipe[2] = {-1, -1};

// Turns a signal into a readable byte, so the poll loop notices it and leaves in the normal way.
// write() is async-signal-safe; closing the terminal or printing from here would not be.
void onSignal(int)
{
    const char c = 's';
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

// The steady clock keeps delays and deadlines right when the system's wall clock is changed.
int64_t monotonicUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Makes bytes readable in the verbose log: "K0" followed by a carriage return becomes "K0<0d>".
std::string printable(const std::string &bytes)
{
    std::string out;
    // The unsigned type matters: a byte such as 0xff in a signed char would be negative and print
    // as more than two hex digits.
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

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "vorlane-boxsim: %s\n", message.c_str());
    std::exit(2);
}

// Close-on-exec is set in both cases. O_NONBLOCK is added to the current status flags so that the
// others survive.
void setFlags(int fd, bool nonBlocking)
{
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonBlocking)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Resetting the caller's variable makes a second close harmless, and lets the poll loop skip the
// descriptor.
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

    // A pty number is given again as soon as it is free, while the program that used it may still hold
    // the serial layer's lock file for that name: a program opening the new pty would then be refused.
    static bool lockedByAnother(const char *device)
    {
        const std::string prefix = "/dev/";
        std::string name = device;
        if (name.compare(0, prefix.size(), prefix) != 0)
            return false;
        name = name.substr(prefix.size());
        for (char &c : name) {
            if (c == '/')
                c = '_';
        }
        struct stat info{};
        return lstat(("/var/lock/LCK.." + name).c_str(), &info) == 0 ||
               lstat(("/run/lock/LCK.." + name).c_str(), &info) == 0;
    }

    // A pty whose name no lock file claims; the ones passed over stay open meanwhile, so the system
    // does not hand the same number back.
    bool openUnlocked(std::string *error)
    {
        std::vector<int> passedOver;
        bool opened = false;
        for (int attempt = 0; attempt < 32; ++attempt) {
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
                *error = std::string("openpty failed: ") + std::strerror(errno);
                break;
            }
            char buf[256];
            if (ptsname_r(master, buf, sizeof buf) == 0 && lockedByAnother(buf)) {
                passedOver.push_back(master);
                passedOver.push_back(slave);
                master = slave = -1;
                continue;
            }
            opened = true;
            break;
        }
        for (int fd : passedOver)
            ::close(fd);
        if (!opened && error->empty())
            *error = "every pty offered is locked by another program";
        return opened;
    }

    // False with *error set when the system has no pty to give or the link cannot be made.
    bool open(std::string *error)
    {
        if (!openUnlocked(error))
            return false;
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
        // The master doubles as the "is open" mark: closing again after a hang-up leaves the path
        // alone, even if something else has been put there since.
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

    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with port
    // 4000 gives "[::1]:4000".
    std::string displayName() const
    {
        return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }

    // Listens on host:port; a port of 0 becomes the one the system picked, so a replug gets
    // the same one.
    bool listen(std::string *error)
    {
        // sockaddr_storage is large and aligned enough for either family; a colon in the host
        // selects IPv6.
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
        // The global ::listen has to be named in full, as this method hides it. On failure the
        // listener is closed again, so a later retry starts from -1.
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 4) != 0) {
            *error = "cannot listen on " + displayName() + ": " + std::strerror(errno);
            closeFd(listener);
            return false;
        }
        // Reads back the bound address. With port 0 this is where the real number becomes known,
        // for both displayName() and the next listen().
        if (getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        }
        // A connection can vanish between poll() and accept(); a non-blocking listener then
        // returns an error where a blocking one would stall the loop.
        setFlags(listener, true);
        return true;
    }

    // Host and port are kept, which is what lets a replug listen at the same place.
    void close()
    {
        closeFd(client);
        closeFd(listener);
    }
};

// The simulator between its box, its terminal, its TCP listener and stdin.
struct Session
{
    Session(BoxSimulator &box, Terminal &tty, Network &net, FILE *recordFile, bool chatty)
        : sim(box), terminal(tty), network(net), record(recordFile), verbose(chatty)
    {}

    // The session borrows these objects, so they must outlive it. It closes and reopens the
    // terminal's and network's descriptors in place.
    BoxSimulator &sim;
    Terminal &terminal;
    Network &network;
    FILE *record;
    bool verbose;
    // Zero point of the session's clock. Event times, the retry time and the deadline are all
    // compared on it, so a raw monotonicUs() value must not be mixed in.
    int64_t startUs = monotonicUs();
    // Replies go back where the last command came from.
    bool replyToClient = false;
    // A listener that could not be opened again after a replug is retried at this time.
    int64_t relistenAtUs = -1;
    // Cleared at end of input, because poll() would report an ended stdin as ready on every pass
    // and the loop would spin.
    bool stdinOpen = true;
    // Holds an unfinished control line between reads: after "a\nb" arrives, "a" is run and "b"
    // waits for its newline.
    std::string stdinBuffer;

    int64_t now() const { return monotonicUs() - startUs; }

    void note(const char *text) const
    {
        if (verbose)
            std::fprintf(stderr, "boxsim: %s\n", text);
    }

    // Clearing replyToClient sends later output to the terminal again. With no client the call
    // does nothing, so the simulator's link state is not reset needlessly.
    void dropClient()
    {
        if (network.client < 0)
            return;
        closeFd(network.client);
        replyToClient = false;
        sim.resetLink();
        note("TCP client gone");
    }

    // Closes both ways in and leaves the loop running, so control lines on stdin still work
    // afterwards.
    void hangUp()
    {
        terminal.close();
        network.close();
        sim.markHungUp();
        note("hung up");
    }

    // Unlike a hang-up, the simulator is told the time of the unplug; flushOutput() later asks it
    // whether the replug is due.
    void unplug()
    {
        terminal.close();
        network.close();
        replyToClient = false;
        sim.markUnplugged(now());
        note("unplugged");
    }

    // A failure sets the next try 100 ms ahead: at 2,500,000 it becomes 2,600,000. run() shortens
    // its wait to match, and success clears the time.
    void relisten()
    {
        std::string problem;
        if (network.listen(&problem)) {
            relistenAtUs = -1;
        } else {
            relistenAtUs = now() + 100000;
            std::fprintf(stderr, "vorlane-boxsim: %s; trying again\n", problem.c_str());
        }
    }

    // The new pty may get another device name, so a program that should find the box again is
    // better served by the link, which open() points at the new name.
    void replug()
    {
        std::string problem;
        if (!terminal.open(&problem))
            std::fprintf(stderr, "vorlane-boxsim: replug: %s\n", problem.c_str());
        if (network.enabled)
            relisten();
        sim.markReplugged();
        if (verbose)
            std::fprintf(stderr, "boxsim: plugged in again as %s\n", terminal.name.c_str());
    }

    // Loops because a write may take part of the data: if 10 of 25 bytes go out, the next turn
    // offers the remaining 15. The descriptors are non-blocking, so a slow reader costs bytes, not
    // time.
    void writeAll(int fd, const std::string &out) const
    {
        size_t done = 0;
        while (done < out.size()) {
            // send() is used for the socket because MSG_NOSIGNAL does not exist for write(); the
            // pty master is not a socket and needs write().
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
    }

    // Line changes come before output, so that bytes go to the descriptors as they stand after a
    // hang-up, replug or drop and not to one about to be closed.
    void flushOutput()
    {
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
        // Output is taken before a descriptor is looked for, so bytes that fall due while the line
        // is closed are discarded and not delivered after a replug.
        const std::string out = sim.takeOutput(t);
        if (out.empty())
            return;
        // Falls back to the terminal when the last command came from there or the client has gone.
        const int fd = replyToClient && network.client >= 0 ? network.client : terminal.master;
        if (fd < 0)
            return;
        if (verbose)
            std::fprintf(stderr, "boxsim: tx %s\n", printable(out).c_str());
        writeAll(fd, out);
    }

    // One timestamp serves both the record and the simulator. A record line is milliseconds
    // followed by hex bytes: "K0" and a carriage return at 1,234,567 us gives "1234 4b 30 0d".
    void receive(const char *buf, ssize_t n, bool fromClient)
    {
        const int64_t at = now();
        const std::string bytes(buf, size_t(n));
        if (record) {
            std::fprintf(record, "%lld", static_cast<long long>(at / 1000));
            for (unsigned char c : bytes)
                std::fprintf(record, " %02x", c);
            std::fputc('\n', record);
            // Flushed per chunk, so the record can be followed while the simulator runs.
            std::fflush(record);
        }
        if (verbose)
            std::fprintf(stderr, "boxsim: rx%s %s\n", fromClient ? " (tcp)" : "", printable(bytes).c_str());
        // Set before the simulator sees the bytes, since the reply goes out later through
        // flushOutput(), which reads this flag.
        replyToClient = fromClient;
        sim.receive(bytes, at);
    }

    void readTerminal()
    {
        char buf[4096];
        // One read per pass is enough: poll() reports the descriptor again if more than 4096 bytes
        // were waiting.
        const ssize_t n = read(terminal.master, buf, sizeof buf);
        if (n > 0) {
            receive(buf, n, false);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Should not happen while our own slave descriptor is open; do not spin.
            usleep(10000);
        }
    }

    void readClient()
    {
        char buf[4096];
        // Zero means the peer closed the connection. EAGAIN and EINTR are passing conditions and
        // keep the client; other errors drop it.
        const ssize_t n = recv(network.client, buf, sizeof buf, 0);
        if (n > 0)
            receive(buf, n, true);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            dropClient();
    }

    void acceptClient()
    {
        const int fd = accept(network.listener, nullptr, nullptr);
        if (fd < 0)
            return;
        if (network.client >= 0) {
            // One client at a time: a second one is turned away at once.
            close(fd);
            return;
        }
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so it is set
        // again here.
        setFlags(fd, true);
        const int on = 1;
        // Sends short replies at once; otherwise they could be held back to be joined with later
        // ones, which would distort the simulated timing.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        network.client = fd;
        // A new client starts with a reset link, so a half-sent command from before cannot run
        // into its first one.
        sim.resetLink();
        sim.noteConnection();
        note("TCP client connected");
    }

    // False once stdin has ended and the simulator is to exit with it.
    bool readStdin(bool exitOnEof)
    {
        char buf[1024];
        // Stdin is left in the mode it was inherited in, so this read relies on poll() having
        // reported it ready.
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                stdinOpen = false;
                return !exitOnEof;
            }
            return true;
        }
        stdinBuffer.append(buf, size_t(n));
        size_t lf;
        // One read may hold several lines. A quit stops the loop at once, leaving any lines after
        // it unrun.
        while (!sim.quitRequested() && (lf = stdinBuffer.find('\n')) != std::string::npos) {
            std::string line = stdinBuffer.substr(0, lf);
            stdinBuffer.erase(0, lf + 1);
            // Accepts lines that end in CR LF as well.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::string answer = sim.control(line, now());
            if (verbose)
                std::fprintf(stderr, "boxsim: control '%s' -> %s\n", line.c_str(), answer.c_str());
            // A hangup, an unplug or a drop must have happened when its "ok" is read.
            flushOutput();
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
        }
        return true;
    }

    // Until quit, a signal, the deadline or the end of stdin with exitOnEof.
    void run(int64_t deadlineUs, bool exitOnEof)
    {
        while (!sim.quitRequested()) {
            const int64_t t = now();
            // A negative deadline means none. Leaving here when it is reached also keeps the
            // deadline's wait below above zero.
            if (deadlineUs >= 0 && t >= deadlineUs)
                break;
            int64_t waitUs = 1000000;
            const int64_t next = sim.nextEventUs();
            // The next event replaces the one-second default, even with a longer wait; an overdue
            // event gives 0, so poll() returns at once. The retry and the deadline can then only
            // shorten it.
            if (next >= 0)
                waitUs = std::max<int64_t>(0, next - t);
            if (relistenAtUs >= 0)
                waitUs = std::min(waitUs, std::max<int64_t>(0, relistenAtUs - t));
            if (deadlineUs >= 0)
                waitUs = std::min(waitUs, deadlineUs - t);

            // Room for the signal pipe, stdin, the terminal, the listener and the client. The list
            // is rebuilt on each pass because these open and close as the session runs.
            pollfd fds[5];
            int nfds = 0;
            fds[nfds++] = {g_signalPipe[0], POLLIN, 0};
            // Returns the slot used, or -1 for a closed descriptor, which ready() then treats as
            // not ready.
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

            // Rounds up to whole milliseconds: 1500 us waits 2 ms. Rounding down would turn the
            // last part of a millisecond into a wait of 0 and a busy loop.
            const int rc = poll(fds, nfds_t(nfds), int((waitUs + 999) / 1000));
            if (rc < 0 && errno != EINTR)
                fail(std::string("poll failed: ") + std::strerror(errno));
            if (rc > 0 && (fds[0].revents & POLLIN))
                break;
            // Any event counts, not just POLLIN, so that a hang-up or error reaches the read call
            // that deals with it. After an interrupted poll() rc is negative and nothing is ready.
            auto ready = [&](int index, int fd) { return rc > 0 && index >= 0 && fd >= 0 && fds[index].revents; };
            if (ready(masterIndex, terminal.master))
                readTerminal();
            // Read before accepting: a client that has left is dropped first, so its successor in
            // the same pass is not turned away.
            if (ready(clientIndex, network.client))
                readClient();
            if (ready(listenerIndex, network.listener))
                acceptClient();
            if (ready(stdinIndex, STDIN_FILENO) && !readStdin(exitOnEof))
                break;
            // Runs after a plain timeout too, which is how delayed replies and scheduled line
            // changes happen without input.
            flushOutput();
        }
    }
};

// The pipe exists before the handlers are installed, so onSignal() has somewhere to write.
void installSignalPipe()
{
    if (pipe(g_signalPipe) != 0)
        fail("pipe failed");
    setFlags(g_signalPipe[0], true);
    // A blocking write end could stall the handler if the pipe were ever full.
    setFlags(g_signalPipe[1], true);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a closed stdout or pipe then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv)
{
    BoxSimOptions options;
    std::string error;
    if (!options.parse(argc, argv, &error))
        fail(error);
    if (options.help) {
        std::fputs(BoxSimOptions::helpText().c_str(), stdout);
        return 0;
    }
    BoxSimulator sim(*options.model);
    if (!options.configure(sim, &error))
        fail(error);

    if (options.dieWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    installSignalPipe();

    Terminal terminal;
    terminal.link = options.linkPath;
    Network network;
    network.enabled = options.tcp;
    network.host = options.tcpHost;
    network.port = options.tcpPort;
    if (!terminal.open(&error))
        fail(error);
    if (network.enabled && !network.listen(&error))
        fail(error);

    FILE *record = nullptr;
    if (!options.recordPath.empty()) {
        record = std::fopen(options.recordPath.c_str(), "w");
        if (!record)
            fail("cannot write " + options.recordPath + ": " + std::strerror(errno));
    }

    std::printf("%s\n", terminal.name.c_str());
    if (network.enabled)
        std::printf("tcp %s\n", network.displayName().c_str());
    std::fflush(stdout);

    Session session(sim, terminal, network, record, options.verbose);
    session.run(options.timeoutSec > 0 ? int64_t(options.timeoutSec * 1e6) : -1, options.exitOnEof);

    terminal.close();
    network.close();
    if (record)
        std::fclose(record);
    return 0;
}
