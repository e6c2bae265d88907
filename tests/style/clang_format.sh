#!/usr/bin/env bash
# The tree's C++ files as .clang-format lays them out: a file that differs fails,
# with clang-format's account of each place.
#   tests/style/clang_format.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
clang_format=$1
cd "$2"
find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 "$clang_format" --dry-run -Werror
