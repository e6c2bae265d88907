#!/usr/bin/env bash
# Runs a program as a user starts the application: no environment but PATH and any
# VAR=VALUE given. The sanitizers' own options pass through, as they belong to the
# build under test, not to the program.
#   with_clean_environment.sh [VAR=VALUE...] PROGRAM [ARGUMENTS...]
set -euo pipefail
kept=(PATH="$PATH")
for option in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!option:-}" ] && kept+=("$option=${!option}")
done
exec env -i "${kept[@]}" "$@"
