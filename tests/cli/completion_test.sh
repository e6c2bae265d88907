#!/usr/bin/env bash
# zdv's bash completion: subcommands, each one's options, the formats it takes,
# and the adapters zdv lists (from a zdv on PATH that stands in for the real one).
set -euo pipefail
# shellcheck disable=SC1091 # the completion as installed
source "$(dirname "$0")/../../packaging/zdv.bash-completion"
stand_in=$(mktemp -d)
trap 'rm -rf "$stand_in"' EXIT
printf '#!/bin/sh\nprintf "* eth0  10.0.0.1\\n  wlan0  192.168.1.5\\n"\n' >"$stand_in/zdv"
chmod +x "$stand_in/zdv"
PATH=$stand_in:$PATH

failures=0
expect() { # words... = expected completions
  local words=() arg
  for arg in "$@"; do
    shift
    [ "$arg" = "=" ] && break
    words+=("$arg")
  done
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  _zdv
  if [ "${COMPREPLY[*]}" != "$*" ]; then
    echo "FAIL: '${words[*]}' completes to '${COMPREPLY[*]}', not '$*'" >&2
    failures=$((failures + 1))
  fi
}

expect zdv se = search set-ip serve
expect zdv update --f = --firmware --format
expect zdv update --format "" = text json
expect zdv search --format j = json
expect zdv search --i = --id
expect zdv search --id "" =
expect zdv set-ip 00-1A-2B-00-00-01 --no = --no-verify
expect zdv page x --adapter "" = eth0 wlan0
expect zdv set-ip x --ip "" =
expect zdv nothing - =
[ "$failures" = 0 ] && echo "completion: all cases pass"
exit "$failures"
