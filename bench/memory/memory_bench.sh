#!/usr/bin/env bash
# The program's idle memory against a minimal Qt Widgets window's, both started
# the same way: under a private Xvfb, in a virtual LAN with no modules (so the
# program's sockets see nothing of the machine's network). For each, prints the
# time from the start to the window shown and the resident size once shown and
# idle (median of RUNS), then the ratio of the resident sizes.
#   bench/memory/memory_bench.sh APP MINIMAL_WINDOW [RUNS]     (root: the LAN)
set -euo pipefail
cd "$(dirname "$0")/../.."

app=${1:?usage: memory_bench.sh APP MINIMAL_WINDOW [RUNS]}
minimal=${2:?usage: memory_bench.sh APP MINIMAL_WINDOW [RUNS]}
runs=${3:-5}
idle_seconds=2

for tool in Xvfb xwininfo ip; do
  command -v "$tool" >/dev/null || { echo "memory_bench: $tool is missing; run scripts/setup" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "memory_bench: the virtual LAN needs root" >&2; exit 1; }

display=
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || { echo "memory_bench: no free display number" >&2; exit 1; }

lan=zdvmem$$
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  tools/vlan/vlan down "$lan"
}
trap cleanup EXIT

tools/vlan/vlan up "$lan" 0
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do # Xvfb takes its display within 5 s
  xwininfo -display "$display" -root >/dev/null 2>&1 && break
  sleep 0.05
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run: prints "milliseconds-to-shown resident-KiB".
measure() { # program, window title
  local start shown rss
  start=$(now_ms)
  ip netns exec "$lan-host" env DISPLAY="$display" QT_QPA_PLATFORM=xcb "$1" >/dev/null 2>&1 &
  program_pid=$!
  while (($(now_ms) - start < 30000)); do
    [[ $(xwininfo -display "$display" -name "$2" 2>/dev/null) == *IsViewable* ]] && break
    sleep 0.01
  done
  shown=$(now_ms)
  sleep "$idle_seconds"
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status")
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  echo "$((shown - start)) $rss"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

report() { # name, program, title; sets the global result_rss
  local results ms kib
  results=$(for _ in $(seq "$runs"); do measure "$2" "$3"; done)
  ms=$(cut -d' ' -f1 <<<"$results" | median)
  kib=$(cut -d' ' -f2 <<<"$results" | median)
  awk -v n="$1" -v ms="$ms" -v kib="$kib" -v runs="$runs" \
    'BEGIN {printf "%-16s window shown after %5d ms, resident %7.1f MiB (median of %d)\n", n, ms, kib / 1024, runs}'
  result_rss=$kib
}

report "application" "$app" "Ethernet Manager "
app_rss=$result_rss
report "minimal window" "$minimal" "minimal window"
awk -v a="$app_rss" -v m="$result_rss" \
  'BEGIN {printf "resident size ratio application / minimal window: %.2f (goal: at most 1.50)\n", a / m}'
