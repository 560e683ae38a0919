# Shared by the shell benches (faultload, pollcpu, passcost); sourced after `set -euo pipefail`:
# a scratch directory, the simulated switch box and the real program started in it, both stopped
# and the directory removed on every path.
scratch="$(mktemp -d)"
simpid=""
apppid=""
bench_cleanup() {
    [ -n "$apppid" ] && kill "$apppid" 2>/dev/null && wait "$apppid" 2>/dev/null || true
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap bench_cleanup EXIT

# bench_start_simulator SIM [ARGS...]: vorlane-boxsim as the switch box with ARGS; sets `port` to
# its pseudo-terminal and leaves the rest of its output on descriptor 3 (see bench_drain_simulator).
bench_start_simulator() {
    local sim="$1"
    shift
    mkfifo "$scratch/simout"
    "$sim" --model sw408k "$@" --die-with-parent >"$scratch/simout" 2>/dev/null &
    simpid=$!
    exec 3<"$scratch/simout"
    read -r -u 3 port
}

# Keeps draining the simulator's output so it never blocks on a full pipe.
bench_drain_simulator() {
    cat <&3 >/dev/null &
}

# bench_place_program APP PORT: the program copied into the scratch directory with an INI for PORT.
bench_place_program() {
    cp "$1" "$scratch/VorlaneRemoteControl"
    printf '[General]\ncomPortName=%s\nrelayBoxId=0\n' "$2" >"$scratch/VorlaneRemoteControl.ini"
}

# bench_span SECONDS: lets the program run for SECONDS; with SYSCALLS=1 its system calls over them are
# counted into $scratch/syscalls (strace -c, which costs CPU of its own).
bench_span() {
    if [ "${SYSCALLS:-0}" = 1 ]; then
        timeout -s INT "$1" strace -c -f -p "$apppid" -o "$scratch/syscalls" || true
    else
        sleep "$1"
    fi
}
