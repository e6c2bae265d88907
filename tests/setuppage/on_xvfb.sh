#!/usr/bin/env bash
# Runs a program on a private Xvfb as a user runs the application there: no
# window manager, and no environment but the display and what
# with_clean_environment.sh keeps. The X server picks a free display itself and is
# stopped afterwards.
#   on_xvfb.sh [VAR=VALUE...] PROGRAM [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "on_xvfb: Xvfb is missing; run scripts/setup" >&2; exit 1; }
# shellcheck source=scripts/lib/drive-window.sh
source "$(dirname "$0")/../../scripts/lib/drive-window.sh"

trap stop_private_display EXIT
start_private_display || exit 1

status=0
"$(dirname "$0")/with_clean_environment.sh" DISPLAY="$DISPLAY" "$@" || status=$?
exit "$status"
