#!/usr/bin/env bash
# ansible-lint, offline, over the collection, the example playbooks and the fleet
# test's own playbooks. Skipped (exit 77) where ansible-lint is not installed.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
command -v ansible-lint >/dev/null || { echo "ansible.lint: skipped: no ansible-lint here; run scripts/setup tests"; exit 77; }
scratch=$(mktemp -d -t zdv-lint.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Its caches go to the scratch folder; the playbooks find the collection in the
# tree. ansible-lint looks for collections in the folder above the last part of
# this path, which the trailing slash makes the path itself. It imports the
# modules to check their arguments: no bytecode is left in the tree.
export PYTHONDONTWRITEBYTECODE=1 HOME=$scratch XDG_CACHE_HOME=$scratch/cache ANSIBLE_HOME=$scratch/ansible ANSIBLE_COLLECTIONS_PATH=$tree/ansible/
lint() { # folder, then what in it
  (cd "$1" && shift && ansible-lint --offline --nocolor -c "$tree/ansible/.ansible-lint" "$@")
}
lint "$tree/ansible"
lint "$tree/tests/ansible" search-and-set-ip.yml bad-input.yml
