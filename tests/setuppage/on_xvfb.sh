#!/usr/bin/env bash
# Runs a program on a private Xvfb as a user runs the application there: no
# window manager, and no environment but the display and what
# with_clean_environment.sh keeps. The X server picks a free display itself and is
# stopped afterwards.
#   on_xvfb.sh [VAR=VALUE...] PROGRAM [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "on_xvfb: Xvfb is missing; run scripts/setup" >&2; exit 1; }

display_file=$(mktemp)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -f "$display_file"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do # Xvfb names its display within 10 s
  [ -s "$display_file" ] && break
  sleep 0.05
done
display=$(head -n1 "$display_file")
[ -n "$display" ] || { echo "on_xvfb: Xvfb did not start" >&2; exit 1; }

status=0
"$(dirname "$0")/with_clean_environment.sh" DISPLAY=":$display" "$@" || status=$?
exit "$status"
