#!/usr/bin/env bash
# Instructions per monitoring pass of the real program, counted by callgrind, so that the figure
# does not move with the load of a shared machine: VorlaneRemoteControl (on the X server of
# $DISPLAY, or offscreen with PLATFORM=offscreen, from a scratch directory with its own INI file) polls
# vorlane-boxsim's pseudo-terminal under `valgrind --tool=callgrind`; WARMUP_SECONDS (5) after the
# first status query the counts are zeroed, after SECONDS more they are dumped, and the total is
# divided by the status queries ("Comando [K0]") the log got in between. The dump stays in OUT
# (default a temporary directory, printed) for callgrind_annotate.
#     bench/passcost.sh APP SIM [SECONDS] [OUT]
#     ./scripts/bench passcost [SECONDS] [OUT]   (builds APP and SIM first)
#     bench/passcost.sh build/VorlaneRemoteControl build/tools/boxsim/vorlane-boxsim 30
set -euo pipefail
app="$(readlink -f "$1")"
sim="$(readlink -f "$2")"
seconds="${3:-30}"
out="${4:-$(mktemp -d)}"
warmup="${WARMUP_SECONDS:-5}"
platform="${PLATFORM:-xcb}"
mkdir -p "$out"

# shellcheck source=bench/benchrun.sh
source "$(dirname "$0")/benchrun.sh"

bench_start_simulator "$sim"
bench_drain_simulator
bench_place_program "$app" "$port"
(cd "$scratch" && QT_QPA_PLATFORM="$platform" QT_LOGGING_RULES="qt.qpa.*=false" exec valgrind --tool=callgrind \
    --callgrind-out-file="$out/callgrind.out.%p" "$scratch/VorlaneRemoteControl" >/dev/null 2>"$scratch/valgrind.err") &
apppid=$!

passes() { cat "$scratch"/VorlaneRemoteControl*.txt 2>/dev/null | grep -c 'Comando \[K0\]' || true; }

# Start-up under valgrind takes long on a loaded machine: the warm-up counts from the first pass.
for _ in $(seq 600); do
    [ "$(passes)" -gt 0 ] && break
    sleep 0.5
done
[ "$(passes)" -gt 0 ] || { echo "no status query within 300 s" >&2; cat "$scratch/valgrind.err" >&2; exit 1; }
sleep "$warmup"
callgrind_control -z "$apppid" >/dev/null
p0="$(passes)"
sleep "$seconds"
callgrind_control -d "$apppid" >/dev/null
p1="$(passes)"
sleep 1
dump="$(ls -t "$out"/callgrind.out.* | grep -v '\.0$' | head -n 1 || true)"
[ -n "$dump" ] || dump="$(ls -t "$out"/callgrind.out.* | head -n 1)"
ir="$(callgrind_annotate "$dump" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}')"
awk -v ir="$ir" -v n="$((p1 - p0))" -v d="$dump" 'BEGIN {
    printf "passes %d  instructions %d  per pass %.0f  dump %s\n", n, ir, (n > 0 ? ir / n : 0), d
}'
