#!/usr/bin/env bash
# What a misbehaving box costs the real program: runs VorlaneRemoteControl (on the X server of
# $DISPLAY, or offscreen with PLATFORM=offscreen, from a scratch directory of its own, so its INI and
# logs go there) against vorlane-boxsim with a fault,
# and prints the program's CPU share (utime + stime from /proc over wall time) and the growth of
# its log files in bytes per second. The program talks to the simulator's pseudo-terminal, or with
# "tcp" as the fifth argument to its TCP listener. With SYSCALLS=1 the measured span also runs under
# `strace -c -f` and its table follows (strace costs CPU of its own: take the share from a run without).
#     bench/faultload.sh APP SIM "babble" [SECONDS] [pty|tcp]
#     ./scripts/bench faultload "babble" [SECONDS] [pty|tcp]   (builds APP and SIM first)
#     bench/faultload.sh build/VorlaneRemoteControl build/tools/boxsim/vorlane-boxsim "run:102400" 30
#     SYSCALLS=1 bench/faultload.sh build/VorlaneRemoteControl build/tools/boxsim/vorlane-boxsim babble 10 tcp
set -euo pipefail
app="$(readlink -f "$1")"
sim="$(readlink -f "$2")"
fault="$3"
seconds="${4:-30}"
transport="${5:-pty}"
warmup="${WARMUP_SECONDS:-5}"

# shellcheck source=bench/benchrun.sh
source "$(dirname "$0")/benchrun.sh"

listen=()
[ "$transport" = tcp ] && listen=(--tcp 0)
bench_start_simulator "$sim" ${fault:+--fault "$fault"} "${listen[@]}"
if [ "$transport" = tcp ]; then
    read -r -u 3 word port
    [ "$word" = tcp ] || { echo "no TCP listener from the simulator" >&2; exit 1; }
fi
bench_drain_simulator
bench_place_program "$app" "$port"
QT_QPA_PLATFORM="${PLATFORM:-xcb}" QT_LOGGING_RULES="qt.qpa.*=false" "$scratch/VorlaneRemoteControl" >/dev/null 2>&1 &
apppid=$!

ticks() { awk '{print $14 + $15}' "/proc/$apppid/stat"; }
logbytes() { cat "$scratch"/VorlaneRemoteControl*.txt 2>/dev/null | wc -c; }
hz="$(getconf CLK_TCK)"

sleep "$warmup"
t0="$(date +%s.%N)"
c0="$(ticks)"
l0="$(logbytes)"
bench_span "$seconds"
t1="$(date +%s.%N)"
c1="$(ticks)"
l1="$(logbytes)"

awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v l0="$l0" -v l1="$l1" -v hz="$hz" -v f="$fault" -v tr="$transport" 'BEGIN {
    wall = t1 - t0
    printf "fault %-14s %s  wall %.1f s  cpu %.2f %% of a core  log %.1f KB/s\n", (f == "" ? "none" : f), tr, wall,
        100 * (c1 - c0) / hz / wall, (l1 - l0) / 1000 / wall
}'
[ "${SYSCALLS:-0}" = 1 ] && head -n 14 "$scratch/syscalls"
true
