#!/usr/bin/env bash
# The real program's CPU share while it polls and nobody touches it: VorlaneRemoteControl from a
# scratch directory with its own INI file, against vorlane-boxsim's pseudo-terminal, standard output
# on /dev/null, on the X server of $DISPLAY (PLATFORM=offscreen for none). After WARMUP_SECONDS (3)
# the scheduler's counts of every thread (/proc/PID/task/*/schedstat) are read over SECONDS; the
# status queries the log got meanwhile are counted too. A line per thread follows: its share, its
# CPU per pass and its wake-ups per pass (the times it went to sleep, and the times it was put
# aside while it could run, from /proc/PID/task/TID/status). On a shared machine the figure is an
# upper bound: other work costs the program caches and wake-ups. With SYSCALLS=1 the measured span
# also runs under `strace -c -f` and its table follows, divided by the passes (strace costs CPU and
# wake-ups of its own: take the share from a run without). SIM_ARGS go to the simulator: with
# SIM_ARGS=--pace it sends each reply at the line's byte rate, in pieces, as a real box does.
# ./scripts/bench pollcpu [SECONDS] builds both and runs this on an Xvfb of its own (-displayfd).
#     bench/pollcpu.sh APP SIM [SECONDS]
#     ./scripts/bench pollcpu 60
#     SYSCALLS=1 ./scripts/bench pollcpu 20
set -euo pipefail
app="$(readlink -f "$1")"
sim="$(readlink -f "$2")"
seconds="${3:-60}"
warmup="${WARMUP_SECONDS:-3}"
platform="${PLATFORM:-xcb}"

# shellcheck source=bench/benchrun.sh
source "$(dirname "$0")/benchrun.sh"

# shellcheck disable=SC2086 # SIM_ARGS is a list of arguments
bench_start_simulator "$sim" ${SIM_ARGS:-}
bench_drain_simulator
bench_place_program "$app" "$port"
(cd "$scratch" && QT_QPA_PLATFORM="$platform" QT_LOGGING_RULES="qt.qpa.*=false" exec ./VorlaneRemoteControl \
    >/dev/null 2>&1) &
apppid=$!

cpuns() { cat /proc/"$apppid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
passes() { cat "$scratch"/VorlaneRemoteControl*.txt 2>/dev/null | grep -c 'Comando \[K0\]' || true; }
# One line per thread: id, name, CPU in ns, voluntary and involuntary switches.
threads() {
    local task
    for task in /proc/"$apppid"/task/*; do
        printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {print v, n}' \
                "$task/status")"
    done 2>/dev/null | sort
}

sleep "$warmup"
t0="$(date +%s%N)"
c0="$(cpuns)"
p0="$(passes)"
threads >"$scratch/threads0"
bench_span "$seconds"
t1="$(date +%s%N)"
c1="$(cpuns)"
p1="$(passes)"
threads >"$scratch/threads1"
n="$((p1 - p0))"
awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v n="$n" 'BEGIN {
    wall = (t1 - t0) / 1e9
    printf "wall %.1f s  passes %d  cpu %.3f %% of a core  %.1f us per pass\n", wall, n, 100 * (c1 - c0) / 1e9 / wall,
        (n > 0 ? (c1 - c0) / 1e3 / n : 0)
}'
join "$scratch/threads0" "$scratch/threads1" | awk -v wall="$(((t1 - t0) / 1000))" -v n="$n" '{
    cpu = $7 - $3; sleeps = $8 - $4; aside = $9 - $5
    if (n > 0)
        printf "  thread %-16s cpu %.3f %%  %.1f us per pass  per pass: %.2f sleeps, %.2f put aside\n", $2,
            100 * cpu / 1e3 / wall, cpu / 1e3 / n, sleeps / n, aside / n
}'
if [ "${SYSCALLS:-0}" = 1 ] && [ "$n" -gt 0 ]; then
    awk -v n="$n" '/^[ ]*[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ {
        calls = $4; name = $NF; if (name == "total") total = calls; else printf "  %-16s %.2f per pass\n", name, calls / n
    } END { printf "  %-16s %.2f per pass\n", "total", total / n }' "$scratch/syscalls"
fi
