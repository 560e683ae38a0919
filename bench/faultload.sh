#!/usr/bin/env bash
# What a misbehaving box costs the real program: runs VorlaneRemoteControl (offscreen, from a
# scratch directory of its own, so its INI and logs go there) against vorlane-boxsim with a fault,
# and prints the program's CPU share (utime + stime from /proc over wall time) and the growth of
# its log files in bytes per second.
#     bench/faultload.sh APP SIM "babble" [SECONDS]
#     bench/faultload.sh build/VorlaneRemoteControl build/tools/boxsim/vorlane-boxsim "run:102400" 30
set -euo pipefail
app="$(readlink -f "$1")"
sim="$(readlink -f "$2")"
fault="$3"
seconds="${4:-30}"
warmup="${WARMUP_SECONDS:-5}"

scratch="$(mktemp -d)"
simpid=""
apppid=""
cleanup() {
    [ -n "$apppid" ] && kill "$apppid" 2>/dev/null && wait "$apppid" 2>/dev/null || true
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

mkfifo "$scratch/simout"
"$sim" --model switch ${fault:+--fault "$fault"} --die-with-parent >"$scratch/simout" 2>/dev/null &
simpid=$!
exec 3<"$scratch/simout"
read -r -u 3 port
# Keep draining the simulator's output so it never blocks on a full pipe.
cat <&3 >/dev/null &

cp "$app" "$scratch/VorlaneRemoteControl"
printf '[General]\ncomPortName=%s\nrelayBoxId=0\n' "$port" >"$scratch/VorlaneRemoteControl.ini"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false" "$scratch/VorlaneRemoteControl" >/dev/null 2>&1 &
apppid=$!

ticks() { awk '{print $14 + $15}' "/proc/$apppid/stat"; }
logbytes() { cat "$scratch"/VorlaneRemoteControl*.txt 2>/dev/null | wc -c; }
hz="$(getconf CLK_TCK)"

sleep "$warmup"
t0="$(date +%s.%N)"
c0="$(ticks)"
l0="$(logbytes)"
sleep "$seconds"
t1="$(date +%s.%N)"
c1="$(ticks)"
l1="$(logbytes)"

awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v l0="$l0" -v l1="$l1" -v hz="$hz" -v f="$fault" 'BEGIN {
    wall = t1 - t0
    printf "fault %-14s wall %.1f s  cpu %.2f %% of a core  log %.1f KB/s\n", (f == "" ? "none" : f), wall,
        100 * (c1 - c0) / hz / wall, (l1 - l0) / 1000 / wall
}'
