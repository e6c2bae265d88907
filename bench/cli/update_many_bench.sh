#!/bin/bash
# zdv updating 100 simulated modules at once against updating one: the wall time of
# `zdv update` (search, commands, every file of every module, device_OK) in a
# private virtual LAN, median of RUNS runs each, and their ratio; every run must
# succeed. With ZDV_BENCH_TIME=1 also zdv's own CPU time per module updated.
# Root: the LAN; ethtool.
#   update_many_bench.sh ZDV MODSIM [RUNS] [MODULES]
#
# A veth hands a packet over by running the receiver's whole path (the bridge, the
# module's stack, waking its TFTP client) inside the sender's system call, where a
# real adapter's driver only queues it: zdv's CPU time would hold the simulated
# wire's work. So by default the LAN's veths receive in NAPI (GRO on; TSO off on
# the sending ends, or a UDP packet skips NAPI), and the bridge's port of the host
# in a kernel thread of its own: zdv's time is then its own work and its system
# calls up to the host's adapter, as on a real one. ZDV_BENCH_WIRE=inline keeps
# the veths' default, which charges the wire to zdv.
set -euo pipefail
zdv=$(realpath "$1")
modsim=$(realpath "$2")
runs=${3:-3}
count=${4:-100}
wire=${ZDV_BENCH_WIRE:-threads}
here=$(dirname "$(realpath "$0")")
vlan=$here/../../tools/vlan/vlan
lan=zb$$
work=$(mktemp -d)
modsim_pid=

cleanup() {
  [ -n "$modsim_pid" ] && kill "$modsim_pid" 2>/dev/null && wait "$modsim_pid" 2>/dev/null
  "$vlan" down "$lan" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" = 0 ] || { echo "update_many_bench: root is needed for the virtual LAN" >&2; exit 2; }
mkdir "$work/firmware"
# Sizes of a small real image set; short flashing pauses, so serving dominates.
head -c $((2 * 1024 * 1024)) /dev/urandom >"$work/firmware/Image"
head -c $((1024 * 1024)) /dev/urandom >"$work/firmware/Firmware.img"
for name in burnin.bin armboot.bin cod_control.dat; do head -c $((128 * 1024)) /dev/urandom >"$work/firmware/$name"; done
echo "update done" >"$work/firmware/device_OK"

# The host's packets are taken in by the thread of its bridge port; the modules'
# adapters take theirs in NAPI too, or a broadcast flooded to every module from
# that thread would overflow the backlog that a veth without NAPI queues on.
receive_in_threads() {
  ip netns exec "$lan-host" ethtool -K eth0 tso off >/dev/null
  ip netns exec "$lan-br" ethtool -K p0 gro on >/dev/null
  ip netns exec "$lan-br" sh -c 'echo 1 >/sys/class/net/p0/threaded'
  for ((i = 1; i <= count; i++)); do
    ip netns exec "$lan-br" ethtool -K "p$i" tso off >/dev/null
    ip netns exec "$lan-m$i" ethtool -K eth0 gro on >/dev/null
  done
}

"$vlan" up "$lan" "$count"
case $wire in
  threads) receive_in_threads ;;
  inline) ;;
  *) echo "update_many_bench: ZDV_BENCH_WIRE is threads or inline" >&2; exit 2 ;;
esac
"$modsim" --lan "$lan" --count "$count" --firmware "$work/firmware" --blksize 1428 --flash-ms "${ZDV_BENCH_FLASH_MS:-200}" ${ZDV_BENCH_CLIENT:+--tftp-client "$ZDV_BENCH_CLIENT"} >"$work/modsim.log" 2>&1 &
modsim_pid=$!
for _ in $(seq 50); do grep -q "modules ready\|module ready" "$work/modsim.log" && break; sleep 0.1; done

macs=()
for ((i = 1; i <= count; i++)); do macs+=("$(printf '00-1A-2B-00-00-%02X' "$i")"); done

run_update() { # modules...
  local start end
  start=$(date +%s.%N)
  ip netns exec "$lan-host" ${ZDV_BENCH_TIME:+/usr/bin/time -f "zdv cpu %U user %S sys"} "$zdv" update "$@" --firmware "$work/firmware" --timeout 60 >/dev/null 2>"$work/zdv.err" ||
    { echo "update_many_bench: zdv failed:" >&2; cat "$work/zdv.err" >&2; exit 1; }
  end=$(date +%s.%N)
  if [ -n "${ZDV_BENCH_TIME:-}" ]; then
    tail -1 "$work/zdv.err" | awk -v n=$# -v w="$wire" '{ printf "zdv cpu %.1f ms per module (%s user %s sys, %d modules, wire %s)\n", ($3 + $5) * 1000 / n, $3, $5, n, w }' >&2
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

one=()
many=()
for ((run = 1; run <= runs; run++)); do
  one+=("$(run_update "${macs[0]}")")
  many+=("$(run_update "${macs[@]}")")
  printf 'run %d: 1 module %.2f s, %d modules %.2f s\n' "$run" "${one[-1]}" "$count" "${many[-1]}"
done
if [ "$wire" = threads ]; then
  threaded=$(ip netns exec "$lan-br" ethtool -S p0 | awk '$1 == "rx_queue_0_xdp_packets:" { print $2 }')
  [ "${threaded:-0}" -gt 0 ] ||
    echo "update_many_bench: the host's packets did not go through its bridge port's thread: zdv's time holds the wire's" >&2
fi
one_median=$(printf '%s\n' "${one[@]}" | median)
many_median=$(printf '%s\n' "${many[@]}" | median)
intact=$(grep -c "files received intact" "$work/modsim.log" || true)
printf 'median: 1 module %.2f s, %d modules at once %.2f s, ratio %.2f (one after another: %d.00)\n' \
  "$one_median" "$count" "$many_median" "$(awk -v m="$many_median" -v o="$one_median" 'BEGIN { print m / o }')" "$count"
echo "update runs that ended with every file intact at the module: $intact of $((runs * (count + 1)))"
