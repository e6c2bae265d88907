#!/usr/bin/env bash
# zdv's manual page and bash completion in packaging/ against the command table
# they are made from: a difference fails and is shown as a diff, and so does an
# option in the table without its help text. With --write after the generator's
# path, brings both files up to date instead.
set -euo pipefail
generator=$1
packaging=$(cd "$(dirname "$0")/../../packaging" && pwd)
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$generator" manual "$packaging/zdv.1" >"$made/zdv.1"
"$generator" completion >"$made/zdv.bash-completion"
if [ "${2:-}" = --write ]; then
  cp "$made/zdv.1" "$made/zdv.bash-completion" "$packaging/"
  exit 0
fi
status=0
for file in zdv.1 zdv.bash-completion; do
  if ! diff -u "$packaging/$file" "$made/$file"; then
    echo "packaging/$file is not what the command table makes: change src/cli/CommandTable.cpp," \
      "then run $0 $generator --write" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "reference: the manual and the completion follow the command table"
exit "$status"
