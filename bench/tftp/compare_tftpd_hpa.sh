#!/usr/bin/env bash
# Compares the engine (tftp_bench_server) with tftpd-hpa (in.tftpd in the
# foreground), both on loopback, fetching with curl: a 16 MiB file at block sizes
# 512, 1428 and 8192, and 32 clients at once fetching 2 MiB each. Runs are
# interleaved (engine and tftpd-hpa alternate, the first of each pair alternates
# too); the table gives medians in seconds and the ratio tftpd-hpa / engine
# (above 1: the engine is faster).
#
# curl names "tsize" before "blksize" in its request; the engine reads "blksize"
# only as the first option, so with curl it always moves 512-byte blocks. The atftp
# rows ask for the block size as the first option: those compare like for like.
#
#   bench/tftp/compare_tftpd_hpa.sh [path/to/tftp_bench_server] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
server_bin=${1:-$here/../../build/default/bench/tftp/tftp_bench_server}
runs=${2:-5}
# scripts/setup tests unpacks tftpd-hpa there, so that no daemon of it runs at boot.
tftpd=${ZDV_TFTPD:-$here/../../build/peers/tftpd-hpa/usr/sbin/in.tftpd}
for tool in "$server_bin" "$tftpd"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
command -v curl >/dev/null && command -v atftp >/dev/null || { echo "needs curl and atftp" >&2; exit 1; }

work=$(mktemp -d /tmp/zdv-tftp-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# in.tftpd drops to its own user: the files must be readable by everyone.
root=$work/root
mkdir -p "$root" "$work/out"
chmod 755 "$work" "$root"
head -c $((16 << 20)) /dev/urandom >"$root/file16m"
head -c $((2 << 20)) /dev/urandom >"$root/file2m"
echo ready >"$root/ready"
chmod 644 "$root"/*

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    ss -Huln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
  echo "no free UDP port found" >&2; exit 1
}
engine_port=$(free_port)
tftpd_port=$(free_port)

"$server_bin" --port "$engine_port" --root "$root" --bind 127.0.0.1 2>"$work/engine.log" &
pids+=($!)
"$tftpd" -L -s -a "127.0.0.1:$tftpd_port" "$root" 2>"$work/tftpd.log" &
pids+=($!)

wait_ready() {
  for _ in $(seq 1 100); do
    if curl -s --max-time 1 -o /dev/null "tftp://127.0.0.1:$1/ready"; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not come up" >&2; exit 1
}
wait_ready "$engine_port"
wait_ready "$tftpd_port"

# One run of a row against a port; prints the elapsed seconds. Checks the bytes.
run_row() {
  local row=$1 port=$2 start end
  start=$EPOCHREALTIME
  case $row in
    curl16m_*)
      curl -s -S --max-time 300 --tftp-blksize "${row#curl16m_}" -o "$work/out/one" "tftp://127.0.0.1:$port/file16m"
      end=$EPOCHREALTIME; cmp -s "$work/out/one" "$root/file16m" || { echo "$row: wrong bytes" >&2; exit 1; } ;;
    atftp16m_*)
      atftp -g -r file16m -l "$work/out/one" --option "blksize ${row#atftp16m_}" 127.0.0.1 "$port" >/dev/null 2>&1
      end=$EPOCHREALTIME; cmp -s "$work/out/one" "$root/file16m" || { echo "$row: wrong bytes" >&2; exit 1; } ;;
    curl32x2m)
      local clients=()
      for i in $(seq 1 32); do
        curl -s -S --max-time 300 -o "$work/out/c$i" "tftp://127.0.0.1:$port/file2m" &
        clients+=($!)
      done
      for pid in "${clients[@]}"; do wait "$pid"; done
      end=$EPOCHREALTIME
      for i in $(seq 1 32); do cmp -s "$work/out/c$i" "$root/file2m" || { echo "$row: wrong bytes" >&2; exit 1; }; done ;;
  esac
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

rows=(curl16m_512 curl16m_1428 curl16m_8192 curl32x2m atftp16m_1428 atftp16m_8192)
declare -A times
for run in $(seq 1 "$runs"); do
  for row in "${rows[@]}"; do
    if (( run % 2 )); then order=(engine tftpd); else order=(tftpd engine); fi
    for who in "${order[@]}"; do
      port=$engine_port; [ "$who" = tftpd ] && port=$tftpd_port
      times[$row,$who]+="$(run_row "$row" "$port") "
    done
  done
  echo "run $run of $runs done" >&2
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-22s %12s %12s %10s\n' "row (median of $runs)" "engine s" "tftpd-hpa s" "ratio"
for row in "${rows[@]}"; do
  e=$(echo "${times[$row,engine]}" | median)
  t=$(echo "${times[$row,tftpd]}" | median)
  printf '%-22s %12.3f %12.3f %10.2f\n' "$row" "$e" "$t" "$(awk -v t="$t" -v e="$e" 'BEGIN { print t / e }')"
done
