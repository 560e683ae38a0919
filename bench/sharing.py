#!/usr/bin/env python3
# The sharing server under its clients: the real VorlaneRemoteControl with sharing on, against
# vorlane-boxsim's pseudo-terminal (every read recorded with --record), on the X server of $DISPLAY
# (PLATFORM=offscreen for none). Phases of SECONDS each: the program alone, with CLIENTS box-protocol
# clients sending K0 every 50 ms, with WATCHERS JSON clients watching the state, with both at once
# (4 + 4 when both do not fit in the server's 8 places), alone again. The simulator's antenna is
# switched every CHANGE_MS in every phase. Per phase: the program's CPU share (every thread,
# /proc/PID/task/*/schedstat), the K0 lines the box read per second and per pass the program logged,
# any other bytes the box read, the polls answered; for the watchers the push latency, from writing
# the control line to each watcher's line that shows the new antenna (median, p90, worst, against
# the pass period), and from the box's report of it (the first K0 the box read after the change,
# answered at once; the record's clock is ours to a millisecond).
#     bench/sharing.py APP SIM [--seconds 20] [--clients 8] [--watchers 8] [--change-ms 1000]
#     ./scripts/bench sharing --seconds 10
# `hammer PORT [SECONDS] [--clients 4] [--watchers 4]` only runs the clients against a server on
# 127.0.0.1:PORT (connecting again whenever it is not there), for another bench to measure the
# program while they run (SIGTERM ends it with a line of counts):
#     bench/sharing.py hammer 4541 600 &
#     ./scripts/bench ping --sharing-port 4541
import argparse
import json
import os
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

POLL_S = 0.05


class Clients:
    """The pollers and watchers on one selector loop in a thread of their own."""

    def __init__(self, port, pollers, watchers):
        self.port = port
        self.counts = {"polls": 0, "answers": 0, "connects": 0}
        self.lines = []  # (monotonic time, watcher index, state)
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.pollers = pollers
        self.watchers = watchers
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()

    def finish(self):
        self.stop.set()
        self.thread.join()

    def connect(self, kind, index):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=1)
        except OSError:
            return None
        s.setblocking(False)
        if kind == "watch":
            s.sendall(b'{"watch":true}\n')
        self.counts["connects"] += 1
        return {"sock": s, "kind": kind, "index": index, "buf": b"", "next": time.monotonic()}

    def run(self):
        sel = selectors.DefaultSelector()
        wanted = [("poll", i) for i in range(self.pollers)] + [("watch", i) for i in range(self.watchers)]
        clients = {}
        retry_at = 0.0
        while not self.stop.is_set():
            now = time.monotonic()
            if len(clients) < len(wanted) and now >= retry_at:
                present = {(c["kind"], c["index"]) for c in clients.values()}
                for kind, index in wanted:
                    if (kind, index) in present:
                        continue
                    c = self.connect(kind, index)
                    if c is None:
                        retry_at = now + 0.2
                        break
                    clients[c["sock"].fileno()] = c
                    sel.register(c["sock"], selectors.EVENT_READ, c)
            due = [c for c in clients.values() if c["kind"] == "poll"]
            timeout = 0.2
            for c in due:
                if c["next"] <= now:
                    try:
                        c["sock"].send(b"K0\r\n")
                        self.counts["polls"] += 1
                    except OSError:
                        pass
                    c["next"] += POLL_S
                    if c["next"] < now:
                        c["next"] = now + POLL_S
                timeout = min(timeout, max(0.0, c["next"] - now))
            for key, _ in sel.select(timeout):
                c = key.data
                try:
                    data = c["sock"].recv(65536)
                except OSError:
                    data = b""
                at = time.monotonic()
                if not data:
                    sel.unregister(c["sock"])
                    del clients[c["sock"].fileno()]
                    c["sock"].close()
                    # Closed by the server (full, or gone): not again at once.
                    retry_at = at + 0.2
                    continue
                if c["kind"] == "poll":
                    self.counts["answers"] += data.count(b"ST=")
                    continue
                c["buf"] += data
                while b"\n" in c["buf"]:
                    line, c["buf"] = c["buf"].split(b"\n", 1)
                    try:
                        state = json.loads(line).get("state")
                    except ValueError:
                        state = None
                    if state is not None:
                        with self.lock:
                            self.lines.append((at, c["index"], state))
        for c in clients.values():
            c["sock"].close()


def cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except OSError:
        pass
    return total


def user_system_ticks(pid):
    """The process's user and system time in clock ticks (/proc/PID/stat)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]), int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0, 0


def wire_reads(record, k0_times=None):
    """K0 lines and other bytes the box read so far; with k0_times, the time of each K0 (ms on the
    simulator's clock) is appended to it."""
    k0 = other = 0
    line = bytearray()
    with open(record) as f:
        for row in f:
            fields = row.split()
            for h in fields[1:]:
                c = int(h, 16)
                if c != 0x0A:
                    line.append(c)
                    continue
                text = bytes(line).strip(b"\r")
                line.clear()
                if text == b"K0":
                    k0 += 1
                    if k0_times is not None:
                        k0_times.append(int(fields[0]))
                elif text:
                    other += len(text)
    return k0, other


def passes_logged(scratch):
    count = 0
    for name in os.listdir(scratch):
        if name.startswith("VorlaneRemoteControl") and name.endswith(".txt"):
            with open(os.path.join(scratch, name), errors="replace") as f:
                count += sum(1 for row in f if "Comando [K0]" in row)
    return count


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


class Simulator:
    def __init__(self, sim, record):
        self.proc = subprocess.Popen([sim, "--model", "switch", "--antenna", "1", "--record", record,
                                      "--die-with-parent"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.port = self.proc.stdout.readline().strip()
        # Its record's clock starts right after that line (the same monotonic clock as ours, to a ms).
        self.started = time.monotonic()

    def control(self, line):
        """Writes a control line; the time it was written and the simulator's answer."""
        at = time.monotonic()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return at, self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def measure(args):
    scratch = tempfile.mkdtemp()
    sim = app = None
    try:
        record = os.path.join(scratch, "wire")
        sim = Simulator(args.sim, record)
        shutil.copy(args.app, os.path.join(scratch, "VorlaneRemoteControl"))
        port = args.port or free_port()
        ini = os.path.join(scratch, "VorlaneRemoteControl.ini")
        with open(ini, "w") as f:
            f.write(f"[General]\ncomPortName={sim.port}\nrelayBoxId=0\n\n"
                    f"[Sharing]\nenabled=true\naddress=127.0.0.1\nport={port}\ntoken={os.urandom(16).hex()}\n")
        os.chmod(ini, 0o600)
        env = dict(os.environ, QT_QPA_PLATFORM=args.platform, QT_LOGGING_RULES="qt.qpa.*=false")
        app = subprocess.Popen(args.wrap.split() + ["./VorlaneRemoteControl"], cwd=scratch, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        time.sleep(args.warmup)

        def phase(name, pollers=0, watchers=0):
            clients = None
            if pollers or watchers:
                clients = Clients(port, pollers, watchers)
                clients.start()
                time.sleep(1)
                with clients.lock:
                    clients.lines.clear()
            polls0 = clients.counts["polls"] if clients else 0
            answers0 = clients.counts["answers"] if clients else 0
            if "callgrind" in args.wrap:
                subprocess.run(["callgrind_control", "-z", str(app.pid)], stdout=subprocess.DEVNULL)
            t0, c0, (k0, o0), p0 = time.monotonic(), cpu_ns(app.pid), wire_reads(record), passes_logged(scratch)
            u0, s0 = user_system_ticks(app.pid)
            # The box changes in every phase alike, so that the window's own drawing of it is in every figure.
            changes = []
            antenna = 1
            end = t0 + args.seconds
            while time.monotonic() + args.change_ms / 1000 < end:
                time.sleep(args.change_ms / 1000)
                antenna = antenna % 6 + 1
                at, _ = sim.control(f"set antenna {antenna}")
                changes.append((at, antenna))
            time.sleep(max(0.0, end - time.monotonic()))
            t1, c1, (k1, o1), p1 = time.monotonic(), cpu_ns(app.pid), wire_reads(record), passes_logged(scratch)
            u1, s1 = user_system_ticks(app.pid)
            if "callgrind" in args.wrap:
                # A hint with digits would be taken for a process id.
                hint = "".join(ch for ch in name if ch.isalpha()) or "phase"
                subprocess.run(["callgrind_control", "-d", hint, str(app.pid)],
                               stdout=subprocess.DEVNULL)
            wall = t1 - t0
            passes = p1 - p0
            print(f"{name:12s} cpu {100 * (c1 - c0) / 1e9 / wall:.3f} % of a core; the box read "
                  f"{(k1 - k0) / wall:.2f} K0/s, {(k1 - k0) / passes if passes else 0:.3f} K0 a logged pass "
                  f"({passes} passes, {1000 * wall / passes if passes else 0:.1f} ms a pass), {o1 - o0} other bytes")
            tick = os.sysconf("SC_CLK_TCK")
            print(f"             of it user {100 * (u1 - u0) / tick / wall:.2f} %, system {100 * (s1 - s0) / tick / wall:.2f} % "
                  f"(in clock ticks of 1/{tick} s)")
            if not clients:
                return
            time.sleep(0.5)
            clients.finish()
            if pollers:
                polls = clients.counts["polls"] - polls0
                answers = clients.counts["answers"] - answers0
                print(f"             {polls} K0 sent by the clients, {answers} answered; "
                      f"{clients.counts['connects']} connections made")
            if not watchers:
                return
            # Each change against each watcher's first line that shows it, after it was made.
            latencies = []
            missed = 0
            with clients.lock:
                lines = list(clients.lines)
            for i, (at, shown) in enumerate(changes):
                until = changes[i + 1][0] if i + 1 < len(changes) else float("inf")
                for w in range(watchers):
                    seen = [t for t, idx, st in lines if idx == w and at <= t < until and st.get("antenna") == shown]
                    if seen:
                        latencies.append(1000 * (seen[0] - at))
                    else:
                        missed += 1
            pass_ms = 1000 * wall / passes if passes else 0
            # The same from the box's report: the first K0 it read after the change, answered at once.
            k0_times = []
            wire_reads(record, k0_times)
            reports = [sim.started + ms / 1000 for ms in k0_times]
            from_report = []
            for i, (at, shown) in enumerate(changes):
                until = changes[i + 1][0] if i + 1 < len(changes) else float("inf")
                report = next((r for r in reports if r >= at), None)
                if report is None:
                    continue
                for w in range(watchers):
                    seen = [t for t, idx, st in lines if idx == w and at <= t < until and st.get("antenna") == shown]
                    if seen:
                        from_report.append(1000 * (seen[0] - report))
            if from_report:
                print(f"             from the box's report (the first K0 it read after the change): median "
                      f"{statistics.median(from_report):.1f} ms, p90 {percentile(from_report, 0.9):.1f} ms, worst "
                      f"{max(from_report):.1f} ms")
            if latencies:
                print(f"             push latency, {len(changes)} changes x {watchers} watchers: median "
                      f"{statistics.median(latencies):.1f} ms, p90 {percentile(latencies, 0.9):.1f} ms, worst "
                      f"{max(latencies):.1f} ms (a pass: {pass_ms:.1f} ms); {missed} not seen; "
                      f"{clients.counts['connects']} connections made")
            else:
                print(f"             push latency: no watcher line seen ({missed} missed)")

        phase("alone")
        if args.clients:
            phase(f"{args.clients} pollers", pollers=args.clients)
        if args.watchers:
            phase(f"{args.watchers} watchers", watchers=args.watchers)
        # Both at once, halved when they do not fit in the server's 8 places.
        both = (args.clients, args.watchers) if args.clients + args.watchers <= 8 else (4, 4)
        phase(f"{both[0]} + {both[1]}", pollers=both[0], watchers=both[1])
        phase("alone")
    finally:
        if app:
            app.terminate()
            app.wait()
        if sim:
            sim.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "hammer":
        parser = argparse.ArgumentParser(prog="sharing.py hammer")
        parser.add_argument("verb")
        parser.add_argument("port", type=int)
        parser.add_argument("seconds", type=float, nargs="?", default=3600)
        # The server's 8 places, half and half.
        parser.add_argument("--clients", type=int, default=4)
        parser.add_argument("--watchers", type=int, default=4)
        args = parser.parse_args()
        clients = Clients(args.port, args.clients, args.watchers)
        clients.start()
        stopped = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stopped.set())
        stopped.wait(args.seconds)
        clients.finish()
        print(f"hammer: {clients.counts['polls']} K0 sent, {clients.counts['answers']} answered, "
              f"{len(clients.lines)} watcher lines, {clients.counts['connects']} connects")
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("sim")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--watchers", type=int, default=8)
    parser.add_argument("--change-ms", type=int, default=1000)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--port", type=int, default=0)
    # A command the program runs under, e.g. "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.%p":
    # each phase is then dumped apart (callgrind_control -d), for callgrind_annotate.
    parser.add_argument("--wrap", default="")
    parser.add_argument("--platform", default=os.environ.get("PLATFORM", "xcb"))
    measure(parser.parse_args())


if __name__ == "__main__":
    main()
