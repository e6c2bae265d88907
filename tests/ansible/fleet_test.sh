#!/usr/bin/env bash
# A fleet of three sites driven by the collection over SSH, all in network
# namespaces. Sites 1 and 2 are each a virtual LAN of two simulated modules whose
# host namespace runs an sshd on an address only the controller namespace
# reaches; site 3 has an sshd but no zdv. The collection is built and installed
# from its tarball, and ansible-playbook runs in the controller namespace with a
# key made for the test: a search of both sites, one module's new address (in
# check mode and for real, twice: the second run changes nothing), bad input,
# the example site-update.yml in check mode (nothing sent) and for real (every
# module of both sites at once, site 3 failing alone). Every module must find
# every file intact, the reports fetched to the controller must hold every
# module with the files' SHA-256, and the two sites' updates must overlap in
# time. Prints the update's time against zdv run directly on one site.
# Afterwards no namespace, key, sshd or file of the test may remain.
#   fleet_test.sh ZDV MODSIM
# Needs root (namespaces); skipped (exit 77) without it or without its tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
zdv=$(realpath "$1")
modsim=$(realpath "$2")
sshd=$source_tree/build/peers/openssh-server/usr/sbin/sshd
vlan=$source_tree/tools/vlan/vlan

skip() { echo "ansible.fleet: skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the sites are network namespaces, which need root; run the suite as root, as CI does"
for tool in ip unshare ansible-playbook ansible-galaxy ssh ssh-keygen python3; do
  command -v "$tool" >/dev/null || skip "no $tool here; run scripts/setup tests"
done
[ -x "$sshd" ] || skip "no sshd in build/peers/openssh-server; run scripts/setup tests"

name=zfl$$
controller=$name-ctl
sites=(1 2 3)
modules_at=([1]=2 [2]=2 [3]=0)
work=$(mktemp -d -t zdv-fleet.XXXXXX)
pids=()

step() { echo "ansible.fleet: [${SECONDS} s] $1"; }
fail() {
  echo "ansible.fleet: FAILED: $1" >&2
  for site in 1 2; do
    [ -f "$work/modsim$site.log" ] && { echo "--- site $site's modules:" >&2; tail -n 20 "$work/modsim$site.log" >&2; }
  done
  exit 1
}

teardown() {
  local pid site
  for site in "${sites[@]}"; do # the connections ansible-playbook left open for reuse
    ssh -F "$work/ssh_config" -O exit "$(site_address "$site")" 2>/dev/null
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for site in "${sites[@]}"; do "$vlan" down "${name}s$site"; done
  ip netns del "$controller" 2>/dev/null
  rm -rf "$work"
}
# What the test made must be gone, whatever the outcome.
cleanup() {
  local status=$? pid left=''
  set +e
  teardown
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left+=" process $pid"; done
  ip netns list | grep -q "^${name}[s-]" && left+=" namespaces"
  [ -e "$work" ] && left+=" $work"
  if [ -n "$left" ]; then
    echo "ansible.fleet: FAILED: left behind:$left" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT

mac_of() { printf '00-1A-2B-00-%02X-%02X' "$1" "$2"; } # site, module
site_host() { echo "${name}s$1-host"; }
site_address() { echo "10.96.$1.2"; }

step "firmware files and the collection built and installed from its tarball"
mkdir -p "$work/firmware" "$work/collections" "$work/ansible-home" "$work/reports"
head -c $((256 * 1024)) /dev/urandom >"$work/firmware/Image"
head -c $((128 * 1024)) /dev/urandom >"$work/firmware/Firmware.img"
for file in burnin.bin armboot.bin cod_control.dat; do head -c $((16 * 1024)) /dev/urandom >"$work/firmware/$file"; done
echo "update done" >"$work/firmware/device_OK"
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/ansible-home/tmp
ansible-galaxy collection build "$source_tree/ansible/ansible_collections/ziredozo/zdv" --output-path "$work" >/dev/null
ansible-galaxy collection install "$work"/ziredozo-zdv-*.tar.gz -p "$work/collections" >/dev/null 2>&1 ||
  fail "ansible-galaxy could not install the built collection"

step "a key for the test, and each site host's sshd with its own root and privilege-separation user"
ssh-keygen -q -t ed25519 -N '' -C fleet-test -f "$work/id_ed25519"
ssh-keygen -q -t ed25519 -N '' -C fleet-test-host -f "$work/host_key"
cp "$work/id_ed25519.pub" "$work/authorized_keys"
# sshd runs as root, so it wants its privilege-separation user "sshd" and the
# empty folder /run/sshd. They exist only in sshd's own mount namespace: the
# user in a passwd bound over /etc/passwd, the folder in a fresh /run. There
# root's home is a folder of the test and its shell sh, so no start-up file of
# this machine's root runs with each task.
mkdir -m 700 "$work/root"
printf 'root:x:0:0:root:%s:/bin/sh\nsshd:x:64999:65534::/run/sshd:/usr/sbin/nologin\n' "$work/root" >"$work/passwd"
printf 'root:*:19000:0:99999:7:::\nsshd:*:19000:0:99999:7:::\n' >"$work/shadow"
chmod 600 "$work/shadow"
cat >"$work/ssh_config" <<EOF
Host *
  User root
  IdentityFile $work/id_ed25519
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ControlMaster auto
  ControlPersist 60s
  ControlPath $work/cp-%C
EOF
ip netns add "$controller"
ip -n "$controller" link set lo up
known=()
for site in "${sites[@]}"; do
  "$vlan" up "${name}s$site" "${modules_at[$site]}"
  # The controller's link to the site host; the site host's LAN stays its own.
  ip -n "$controller" link add "site$site" type veth peer name fleet netns "$(site_host "$site")"
  ip -n "$controller" addr add "10.96.$site.1/24" dev "site$site"
  ip -n "$controller" link set "site$site" up
  ip -n "$(site_host "$site")" addr add "$(site_address "$site")/24" dev fleet
  ip -n "$(site_host "$site")" link set fleet up
  cat >"$work/sshd$site.conf" <<EOF
ListenAddress $(site_address "$site"):22
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
EOF
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  ip netns exec "$(site_host "$site")" unshare --mount sh -c \
    'mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/shadow && mount -t tmpfs -o mode=755 fleet /run &&
     mkdir -m 755 /run/sshd && exec "$3" -D -f "$4" -E "$5"' \
    sshd "$work/passwd" "$work/shadow" "$sshd" "$work/sshd$site.conf" "$work/sshd$site.log" &
  pids+=($!)
  known+=("$(site_address "$site")")
done
echo "$(IFS=,; echo "${known[*]}") $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
for site in "${sites[@]}"; do
  for _ in $(seq 50); do
    ip netns exec "$controller" ssh -F "$work/ssh_config" "$(site_address "$site")" true 2>/dev/null && continue 2
    sleep 0.1
  done
  cat "$work/sshd$site.log" >&2
  fail "no SSH login to site $site"
done

step "two simulated modules on each of sites 1 and 2"
for site in 1 2; do
  "$modsim" --lan "${name}s$site" --count 2 --mac "00-1A-2B-00-0$site-{x}" --firmware "$work/firmware" \
    --blksize 1428 --flash-ms 600 >"$work/modsim$site.log" 2>&1 &
  pids+=($!)
done
for site in 1 2; do
  for _ in $(seq 50); do grep -q "2 modules ready" "$work/modsim$site.log" && continue 2; sleep 0.1; done
  fail "site $site's modules did not start"
done

cat >"$work/inventory.yml" <<EOF
sites:
  hosts:
    site1:
      ansible_host: $(site_address 1)
      expected_macs: ["$(mac_of 1 1)", "$(mac_of 1 2)"]
      set_ip_mac: "$(mac_of 1 2)"
    site2:
      ansible_host: $(site_address 2)
      expected_macs: ["$(mac_of 2 1)", "$(mac_of 2 2)"]
    site3:
      ansible_host: $(site_address 3)
      zdv_path: $work/site3/bin/zdv
  vars:
    ansible_python_interpreter: /usr/bin/python3
    zdv_path: $zdv
    zdv_adapter: eth0
    zdv_work_dir: $work/{{ inventory_hostname }}
EOF
export ANSIBLE_CONFIG=$source_tree/ansible/examples/ansible.cfg
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_REMOTE_TEMP=$work/remote-tmp
export ANSIBLE_SSH_ARGS="-F $work/ssh_config" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
playbook() { # log name, playbook arguments...
  local log=$work/$1.log
  shift
  ip netns exec "$controller" ansible-playbook -i "$work/inventory.yml" "$@" >"$log" 2>&1
}
show() { cat "$work/$1.log" >&2; }

step "searching both sites and setting one module's address twice: the second run changes nothing"
for run in set:true again:false; do
  IFS=: read -r label expect <<<"$run"
  playbook "set-ip-$label" "$here/search-and-set-ip.yml" --limit site1,site2 -e expect_change="$expect" ||
    { show "set-ip-$label"; fail "the $label run of search-and-set-ip.yml failed"; }
done
grep -Eq '^site1 +: .*changed=[1-9] ' "$work/set-ip-set.log" || { show set-ip-set; fail "the IP setup changed nothing"; }
grep -Eq '^site1 +: .*changed=0 ' "$work/set-ip-again.log" || { show set-ip-again; fail "setting the same address again changed something"; }
# The simulator answers with its new address at once; a real module also moves
# to it, so the update finds it fetching from there.
ip -n "${name}s1-m2" addr del 10.99.0.12/24 dev eth0
ip -n "${name}s1-m2" addr add 10.99.0.42/24 brd + dev eth0
ip -n "${name}s1-m2" route replace default dev eth0

step "bad input: zdv's refusals and Ansible's argument checks as the tasks' failures"
playbook bad-input "$here/bad-input.yml" || { show bad-input; fail "bad input was not told apart"; }

step "site-update.yml in check mode sends no update command"
playbook update-check "$source_tree/ansible/examples/site-update.yml" --check --limit site1,site2 \
  -e firmware_dir="$work/firmware" -e reports_dir="$work/reports" || { show update-check; fail "the check run failed"; }
for site in 1 2; do
  grep -q "\"site$site: 2 would be updated (check mode)\"" "$work/update-check.log" ||
    { show update-check; fail "the check run does not list site $site's two modules"; }
  ! grep -q "update command" "$work/modsim$site.log" || fail "the check run sent an update command to site $site"
done
[ -z "$(ls -A "$work/reports")" ] || fail "the check run fetched reports"

step "site-update.yml on all three sites at once"
started=$(date +%s.%N)
status=0
playbook update "$source_tree/ansible/examples/site-update.yml" -e firmware_dir="$work/firmware" -e reports_dir="$work/reports" || status=$?
fleet_seconds=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
cat "$work/update.log"
[ "$status" -eq 2 ] || fail "ansible-playbook exited $status, not 2 (a failed host)"
for site in 1 2; do
  grep -Eq "^site$site +: .* unreachable=0 +failed=0 " "$work/update.log" || fail "site $site failed"
  grep -q "\"site$site: 2 updated, 0 failed, 0 sent no final ACK\"" "$work/update.log" || fail "no summary line for site $site"
  for module in 1 2; do
    grep -q "\[m$module\] update run: 6/6 files received intact" "$work/modsim$site.log" ||
      fail "module $module of site $site did not receive every file intact"
  done
done
grep -Eq '^site3 +: .* unreachable=0 +failed=1 ' "$work/update.log" || fail "the recap does not show site 3 failed"
grep -q "\"site3: not updated: zdv not found at $work/site3/bin/zdv: install zdv on this host or set zdv_path\"" \
  "$work/update.log" || fail "site 3's summary does not name the missing zdv"

step "the fetched reports hold every module with the files' SHA-256"
python3 - "$work" "$(mac_of 1 1),$(mac_of 1 2)" "$(mac_of 2 1),$(mac_of 2 2)" <<'EOF' || fail "the reports do not prove the update"
import hashlib, json, os, sys
from datetime import datetime
work, expected = sys.argv[1], {"site1": sys.argv[2].split(","), "site2": sys.argv[3].split(",")}
names = ["Image", "Firmware.img", "burnin.bin", "armboot.bin", "cod_control.dat", "device_OK"]
digests = {name: hashlib.sha256(open(os.path.join(work, "firmware", name), "rb").read()).hexdigest() for name in names}
problems = []
windows = []
for site, macs in expected.items():
    report = json.load(open(os.path.join(work, "reports", site, "report.json")))
    print("%s: zdv's update took %.1f s by its report" % (site, report["total_seconds"]))
    windows.append([datetime.strptime(report[end], "%Y-%m-%dT%H:%M:%S.%fZ") for end in ("start", "end")])
    modules = {module["mac"]: module for module in report["modules"]}
    if report["result"] != "success" or sorted(modules) != sorted(macs):
        problems.append("%s: %s with modules %s" % (site, report["result"], sorted(modules)))
    for mac, module in modules.items():
        sent = {entry["name"]: entry for entry in module["files"]}
        for name in names:
            entry = sent.get(name, {})
            if entry.get("outcome") != "complete" or entry.get("sha256") != digests[name]:
                problems.append("%s %s %s: %s" % (site, mac, name, entry))
overlap = (min(end for _, end in windows) - max(start for start, _ in windows)).total_seconds()
print("the two sites' updates ran at the same time for %.1f s" % overlap)
if overlap <= 0:
    problems.append("the sites were updated one after the other")
if os.path.exists(os.path.join(work, "reports", "site3")):
    problems.append("site3 has a report")
print("\n".join(problems) or "every module of both sites, every file's SHA-256 equal to the file's")
sys.exit(1 if problems else 0)
EOF

step "the same update run directly with zdv on site 1"
started=$(date +%s.%N)
ip netns exec "$(site_host 1)" "$zdv" update "$(mac_of 1 1)" "$(mac_of 1 2)" --firmware "$work/site1/firmware" \
  --adapter eth0 >/dev/null 2>"$work/direct.log" || { cat "$work/direct.log" >&2; fail "zdv update on site 1 failed"; }
direct_seconds=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
step "time: both sites through ansible-playbook site-update.yml ${fleet_seconds} s (push, update, fetch, summary); one site with zdv directly ${direct_seconds} s"
step "passed"
