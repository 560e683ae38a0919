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
    "$sim" --model switch "$@" --die-with-parent >"$scratch/simout" 2>/dev/null &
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
