#!/usr/bin/env bash
# The Debian package and its desktop files as the validators see them: lintian
# finds no error or warning, desktop-file-validate and appstreamcli accept the
# menu entry and the AppStream metadata (without fetching the screenshots: the
# tests send nothing outside the machine).
#   package_checks.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d -t zdv-package-checks.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/*.deb)
dpkg-deb -x "$deb" "$work/root"

status=0
echo "--- lintian"
lintian --fail-on error,warning "$deb" || status=1
echo "--- desktop-file-validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || status=1
echo "--- appstreamcli validate"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml || status=1
exit "$status"
