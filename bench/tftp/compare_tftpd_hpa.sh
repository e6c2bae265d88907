#!/usr/bin/env bash
# Compares the engine (tftp_bench_server) with tftpd-hpa (in.tftpd) and atftpd, all
# in the foreground on loopback, and with tftp_pingpong, the lock-step limit (the
# least a server can do per block; it serves lock-step rows only). Rows: a 16 MiB
# file fetched by curl (which names "tsize" before "blksize") at block sizes 512,
# 1428 and 8192; 32 curl clients at once fetching 2 MiB each; atftp asking for
# "blksize" 1428 and 8192; atftp asking for "timeout 5" before "blksize 1468", as
# U-Boot does; atftp asking for "windowsize" 8 and 16 with "blksize" 1428 (tftpd-hpa
# knows no window and answers in lock-step). Runs are interleaved (every server in
# turn, the order rotating from run to run); the table gives medians in seconds.
#
#   bench/tftp/compare_tftpd_hpa.sh [build/default/bench/tftp] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/default/bench/tftp}
runs=${2:-5}
# scripts/setup tests unpacks tftpd-hpa and atftpd there, so that no daemon of them runs at boot.
peers=$here/../../build/peers
tftpd=${ZDV_TFTPD:-$peers/tftpd-hpa/usr/sbin/in.tftpd}
atftpd=${ZDV_ATFTPD:-$peers/atftpd/usr/sbin/atftpd}
for tool in "$bin/tftp_bench_server" "$bin/tftp_pingpong" "$tftpd" "$atftpd"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
if ! command -v curl >/dev/null || ! command -v atftp >/dev/null; then
  echo "needs curl and atftp" >&2
  exit 1
fi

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
declare -A ports
for who in engine tftpd atftpd limit; do ports[$who]=$(free_port); done

"$bin/tftp_bench_server" --port "${ports[engine]}" --root "$root" --bind 127.0.0.1 2>"$work/engine.log" &
pids+=($!)
"$tftpd" -L -s -a "127.0.0.1:${ports[tftpd]}" "$root" 2>"$work/tftpd.log" &
pids+=($!)
"$atftpd" --daemon --no-fork --logfile "$work/atftpd.log" --port "${ports[atftpd]}" --bind-address 127.0.0.1 "$root" &
pids+=($!)
"$bin/tftp_pingpong" --port "${ports[limit]}" --root "$root" --bind 127.0.0.1 2>"$work/limit.log" &
pids+=($!)
wait_ready() {
  for _ in $(seq 1 100); do
    if curl -s --max-time 1 -o /dev/null "tftp://127.0.0.1:$1/ready"; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not come up" >&2; exit 1
}
for who in engine tftpd atftpd limit; do wait_ready "${ports[$who]}"; done

# One run of a row against a port; prints the elapsed seconds. Checks the bytes.
run_row() {
  local row=$1 port=$2 start end
  start=$EPOCHREALTIME
  case $row in
    curl16m_*)
      curl -s -S --max-time 300 --tftp-blksize "${row#curl16m_}" -o "$work/out/one" "tftp://127.0.0.1:$port/file16m"
      end=$EPOCHREALTIME; cmp -s "$work/out/one" "$root/file16m" || { echo "$row: wrong bytes" >&2; exit 1; } ;;
    atftp16m_*)
      local options=() option
      IFS=_ read -ra asked <<<"${row#atftp16m_}"
      for option in "${asked[@]}"; do options+=(--option "${option%%[0-9]*} ${option##*[a-z]}"); done
      atftp -g -r file16m -l "$work/out/one" "${options[@]}" 127.0.0.1 "$port" >/dev/null 2>&1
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

# atftp rows name their options in order, each a name and its value run together.
rows=(curl16m_512 curl16m_1428 curl16m_8192 curl32x2m atftp16m_blksize1428 atftp16m_blksize8192
  atftp16m_timeout5_blksize1468 atftp16m_windowsize8_blksize1428 atftp16m_windowsize16_blksize1428)
servers=(engine tftpd atftpd limit)
# The limit serves one lock-step transfer at a time.
serves() { [ "$1" != limit ] || [[ $2 != curl32x2m && $2 != *windowsize* ]]; }
declare -A times m
for run in $(seq 1 "$runs"); do
  for row in "${rows[@]}"; do
    shift=$(( (run - 1) % ${#servers[@]} ))
    for i in "${!servers[@]}"; do
      who=${servers[$(( (i + shift) % ${#servers[@]} ))]}
      serves "$who" "$row" || continue
      times[$row,$who]+="$(run_row "$row" "${ports[$who]}") "
    done
  done
  echo "run $run of $runs done" >&2
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-34s %9s %9s %9s %9s %9s\n' "row (median of $runs, s)" engine tftpd-hpa atftpd limit "eng/limit"
for row in "${rows[@]}"; do
  line=$(printf '%-34s' "$row")
  for who in "${servers[@]}"; do
    if serves "$who" "$row"; then
      m[$who]=$(echo "${times[$row,$who]}" | median)
      line+=$(printf ' %9.3f' "${m[$who]}")
    else
      line+=$(printf ' %9s' -)
    fi
  done
  if serves limit "$row"; then
    line+=$(printf ' %9.2f' "$(awk -v e="${m[engine]}" -v l="${m[limit]}" 'BEGIN { print e / l }')")
  fi
  echo "$line"
done
