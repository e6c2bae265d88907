#!/usr/bin/env bash
# The Debian package as a user gets it: built by cpack, installed with apt-get,
# and the installed program started as a normal user on a private Xvfb in a
# virtual LAN of simulated modules. Its window shows, a search lists the modules,
# and an update run from a firmware folder succeeds, which needs port 69 and so
# the capability the package grants. Then the package is purged and none of its
# files may remain.
#   installed_package.sh BUILD_DIR MODSIM
# The window as the test saw it is kept in BUILD_DIR/installed-package/.
# It installs a package and may add a user, so it runs only when CI=true or
# ZDV_PACKAGE_TEST=1, as root; otherwise it is skipped (exit 77).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/drive-window.sh

build=$(realpath "$1") modsim=$(realpath "$2")
package=ziredozo-doreza-vivuduv
program=/usr/bin/$package
user=zdvpackagetest

skip() { echo "installed_package: skipped: $1"; exit 77; }
[ "${CI:-}" = true ] || [ "${ZDV_PACKAGE_TEST:-}" = 1 ] ||
  skip "it installs the package into this system and adds a user; set ZDV_PACKAGE_TEST=1 (or CI=true) to run it"
[ "$(id -u)" -eq 0 ] || skip "installing a package and making a virtual LAN need root"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
  skip "$package is installed here, and the test would remove it"
fi

shots=$build/installed-package
mkdir -p "$shots"
work=$(mktemp -d -t zdv-package-test.XXXXXX)
chmod 755 "$work"
lan=zdvpkg$$
added_user='' modsim_pid='' app_pid=''
cleanup() {
  local status=$?
  set +e # everything below is tried, whatever fails
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$modsim_pid" ] && kill "$modsim_pid" 2>/dev/null && wait "$modsim_pid" 2>/dev/null
  tools/vlan/vlan down "$lan"
  stop_private_display
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq "$package" >/dev/null 2>&1
  fi
  [ -n "$added_user" ] && userdel "$user"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "installed_package: FAILED: $1" >&2
  [ -f "$work/modsim.log" ] && { echo "--- the simulated modules' log:" >&2; tail -n 40 "$work/modsim.log" >&2; }
  exit 1
}
step() { echo "installed_package: $1"; }

step "building the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$(ls "$work"/package/${package}_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Depends|Version):'

step "installing $(basename "$deb") with apt-get"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not install the package"; }
getcap "$program" | grep -q cap_net_bind_service || fail "the installed program has no cap_net_bind_service"
"$program" --version

if ! id "$user" >/dev/null 2>&1; then
  useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
  added_user=1
fi
mkdir -p "$work/home"
chown "$user:" "$work/home"
scripts/demo-firmware "$work/firmware"

step "a virtual LAN of two simulated modules, and the installed program in it as $user"
tools/vlan/vlan up "$lan" 2
unprivileged_from=$(ip netns exec "$lan-host" sysctl -n net.ipv4.ip_unprivileged_port_start)
((unprivileged_from > 69)) || fail "port 69 is open to everyone in the virtual LAN, so the capability would not be shown"
"$modsim" --lan "$lan" --count 2 --firmware "$work/firmware" --blksize 1428 --flash-ms 200 >"$work/modsim.log" 2>&1 &
modsim_pid=$!
start_private_display
ip netns exec "$lan-host" runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" \
  "$program" --firmware-dir "$work/firmware" >"$work/app.log" 2>&1 &
main=$(window_named "Ethernet Manager") || { cat "$work/app.log" >&2; fail "the window did not show"; }
app_pid=$(xdotool getwindowpid "$main")
[ "$(ps -o user= -p "$app_pid")" = "$user" ] || fail "the program does not run as $user"
step "the window shows"
sleep 1

rows_before=$(rows_digest "$main")
xdotool windowfocus --sync "$main" key Return
for _ in $(seq 50); do # the replies come within a second
  [ "$(rows_digest "$main")" != "$rows_before" ] && break
  sleep 0.2
done
[ "$(rows_digest "$main")" != "$rows_before" ] || fail "the search listed no modules"
(($(grep -c "replied MOD-" "$work/modsim.log") == 2)) || fail "the modules did not both answer the search"
shoot "$main" "$shots/device-list.png"
step "a search lists the modules"

click "$main" firmware-page
click "$main" first-update-module
click "$main" update-button
for _ in $(seq 300); do # six files and five short flashes: some seconds
  grep -q "update run: " "$work/modsim.log" && break
  sleep 0.2
done
grep "update run: " "$work/modsim.log" | grep -q "6/6 files received intact$" || fail "the update run did not succeed"
sleep 1 # for the log's last lines
shoot "$main" "$shots/update-run.png"
grep -q "Could not bind" "$work/app.log" && fail "the program could not open port 69"
step "an update run served every file from port 69 as $user: $(grep "update run: " "$work/modsim.log")"

kill "$app_pid"
app_pid=

getcap /usr/bin/zdv | grep -q cap_net_bind_service || fail "the installed zdv has no cap_net_bind_service"
[ -f /usr/share/bash-completion/completions/zdv ] || fail "zdv's bash completion is not installed"
ip netns exec "$lan-host" runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work/home" \
  zdv update 00-1A-2B-00-00-01 00-1A-2B-00-00-02 --firmware "$work/firmware" --timeout 30 >"$work/zdv.log" 2>&1 ||
  { cat "$work/zdv.log" >&2; fail "the installed zdv could not update both modules as $user"; }
step "the installed zdv updated both modules at once from port 69 as $user"
packaged_files_left() { # the package's own files and folders that still exist
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | while read -r path; do
    [ -e "$path" ] && [ ! -d "$path" ] && echo "$path"
  done
  for path in /usr/lib/$package /usr/share/doc/$package; do
    [ -e "$path" ] && echo "$path"
  done
  return 0
}
step "removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not remove the package"; }
left=$(packaged_files_left)
[ -z "$left" ] || fail "the removal left $left"
step "purging the package"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not purge the package"; }
left=$(packaged_files_left; ls -d /var/lib/dpkg/info/$package.* 2>/dev/null || true)
[ -z "$left" ] || fail "the purge left $left"
dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv not-installed &&
  fail "dpkg still knows the package: $(dpkg-query -W -f='${db:Status-Status}' "$package")"
step "removal and purge left no file of the package"
