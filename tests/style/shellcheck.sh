#!/usr/bin/env bash
# Holds the tree's shell scripts to shellcheck: run, test, .ci/run, and every file under
# scripts, tools, tests, bench and packaging that starts as a shell script does.
#   tests/style/shellcheck.sh SHELLCHECK SOURCE_DIR
set -euo pipefail
shellcheck=$1
cd "$2" # sourced files are named from here
scripts=(run test .ci/run)
while IFS= read -r -d '' file; do
  if head -n 1 "$file" | grep -Eq '^#!(/usr)?/bin/(env )?(ba)?sh( |$)|^# shellcheck shell='; then
    scripts+=("$file")
  fi
done < <(find scripts tools tests bench packaging -type f -print0 | sort -z)
"$shellcheck" --external-sources "${scripts[@]}"
echo "${#scripts[@]} scripts"
