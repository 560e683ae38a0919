#!/usr/bin/env bash
# The real program's CPU share while it polls and nobody touches it: VorlaneRemoteControl from a
# scratch directory with its own INI file, against vorlane-boxsim's pseudo-terminal, standard output
# on /dev/null, on the X server of $DISPLAY (PLATFORM=offscreen for none). After WARMUP_SECONDS (3)
# the scheduler's counts of every thread (/proc/PID/task/*/schedstat) are read over SECONDS; the
# status queries the log got meanwhile are counted too. On a shared machine the figure is an upper
# bound: other work costs the program caches and wake-ups.
#     bench/pollcpu.sh APP SIM [SECONDS]
#     DISPLAY=:14 bench/pollcpu.sh build/VorlaneRemoteControl build/tools/boxsim/vorlane-boxsim 60
set -euo pipefail
app="$(readlink -f "$1")"
sim="$(readlink -f "$2")"
seconds="${3:-60}"
warmup="${WARMUP_SECONDS:-3}"
platform="${PLATFORM:-xcb}"

# shellcheck source=bench/benchrun.sh
source "$(dirname "$0")/benchrun.sh"

bench_start_simulator "$sim"
bench_drain_simulator
bench_place_program "$app" "$port"
(cd "$scratch" && QT_QPA_PLATFORM="$platform" QT_LOGGING_RULES="qt.qpa.*=false" exec ./VorlaneRemoteControl \
    >/dev/null 2>&1) &
apppid=$!

cpuns() { cat /proc/"$apppid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
passes() { cat "$scratch"/VorlaneRemoteControl*.txt 2>/dev/null | grep -c 'Comando \[K0\]' || true; }

sleep "$warmup"
t0="$(date +%s%N)"
c0="$(cpuns)"
p0="$(passes)"
sleep "$seconds"
t1="$(date +%s%N)"
c1="$(cpuns)"
p1="$(passes)"
awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v n="$((p1 - p0))" 'BEGIN {
    wall = (t1 - t0) / 1e9
    printf "wall %.1f s  passes %d  cpu %.3f %% of a core  %.1f us per pass\n", wall, n, 100 * (c1 - c0) / 1e9 / wall,
        (n > 0 ? (c1 - c0) / 1e3 / n : 0)
}'
