#!/usr/bin/env bash
# package-vm-job.sh DIST_DIR WATCHDOG_SECONDS -- runs inside the usb-vm machine, as root, on its
# throw-away root.
# Installs the packages of DIST_DIR with apt while an emulated panel is plugged in, then with the
# installed files only: udev gave the panel the packaged rule's tag, `velquon list` names the
# panel, `velquon led 1 on` lights LED 1, Debian's LCDd loads the installed module and shows a
# client's string on the panel, again after the panel is unplugged and plugged in; a system that
# had the service velquon-remote enabled has velquon-share enabled instead, and still after an
# upgrade; the installed panel service shares the panel with a member of velquon-users and
# refuses a stranger; the installed python3-velquon shows a picture and reads a key (python-vm-check.sh); at last `apt-get purge`
# leaves none of the packages' files behind. dpkg is never interrupted: whatever apt leaves
# unfinished is finished (dpkg --configure -a) before the purge, and the test fails.
set -uo pipefail
dist=$(realpath "$1")
here=$(cd "$(dirname "$(realpath "$0")")" && pwd)
# shellcheck source=../usbvm/vm-machine.sh
source "$here/../usbvm/vm-machine.sh"
usbvm_watchdog "$2"
status=0
fail() { echo "FAILED: $*"; status=1; }
work=$(mktemp -d)
cd "$work" || exit 1
# Nothing of the build tree: the installed programs only (and the machine's panel rig).
panel=$(command -v panel)
panel() { "$panel" "$@"; }
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# man-db's index rebuild, a trigger of every package with manual pages, takes minutes under
# emulation and checks nothing of ours. The trigger looks for this file, not at debconf.
rm -f /var/lib/man-db/auto-update

[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
# systemd's tools take the machine's root for a chroot and ignore requests there: the postinst's
# udevadm calls then do on this machine what they do on an installed system.
export SYSTEMD_IGNORE_CHROOT=1
usbvm_wait_for_random || exit 1
panel udev
panel setup
panel plug
panel log reports.log

# dpkg_consistent WHEN: no package is left half-installed, half-configured or awaiting its
# triggers (beyond what this machine's own packages were before). Otherwise the test fails, and
# dpkg finishes what was left, so that the purge can remove it all the same.
audit_before=$(dpkg --audit 2>&1)
[ -z "$audit_before" ] || echo "dpkg's audit before the installation: $audit_before"
dpkg_consistent() {
  local audit
  audit=$(dpkg --audit 2>&1)
  [ "$audit" = "$audit_before" ] && return 0
  fail "dpkg is not consistent $1:"
  echo "$audit"
  dpkg --configure -a >dpkg-configure.log 2>&1 || { tail -n 30 dpkg-configure.log; fail "dpkg --configure -a"; }
}

# What dpkg did from line FROM of its log on (configuring, triggers), with its times.
dpkg_steps() {
  tail -n +"$(($1 + 1))" /var/log/dpkg.log | grep -E ' (configure|trigproc|remove|purge) ' | cut -d' ' -f2-4
}

# A system that ran the service velquon-remote of an earlier version: its unit as that package's
# postinst recorded it (deb-systemd-helper update-state, what dh_installsystemd --no-enable
# writes), then enabled as systemctl enable leaves it. The installation must leave velquon-share
# enabled in its place. (Without the record, deb-systemd-helper was-enabled, which the preinst
# asks, says no.)
cat >/lib/systemd/system/velquon-remote.service <<'UNIT'
[Service]
ExecStart=/usr/bin/velquon remote
[Install]
WantedBy=multi-user.target
UNIT
# (As from the old package's maintainer script: the helper does nothing otherwise.)
DPKG_MAINTSCRIPT_PACKAGE=velquon deb-systemd-helper update-state velquon-remote.service ||
  fail "deb-systemd-helper update-state velquon-remote.service"
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -sf /lib/systemd/system/velquon-remote.service /etc/systemd/system/multi-user.target.wants/

mapfile -t debs < <(ls "$dist"/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "== apt-get install ${packages[*]}"
logged=$(wc -l </var/log/dpkg.log)
started=$SECONDS
# Never under a time limit of its own: dpkg killed in a trigger leaves the packages half
# configured. The machine's limit is the safety net, and the watchdog tells where it was.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${debs[@]}" >apt-install.log 2>&1 || { tail -n 30 apt-install.log; fail "apt-get install"; }
echo "installed in $((SECONDS - started)) s:"
dpkg_steps "$logged"
dpkg_consistent "after the installation"
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" | grep -q 'install ok installed' || fail "$p is not installed"
done

getent passwd velquon-share >/dev/null || fail "no system user velquon-share after the installation"
getent group velquon-users >/dev/null || fail "no group velquon-users after the installation"

echo "== velquon-remote enabled before: velquon-share enabled now"
wants=/etc/systemd/system/multi-user.target.wants
ls -l "$wants"
[[ $(readlink "$wants/velquon-share.service") == */lib/systemd/system/velquon-share.service ]] ||
  fail "velquon-share is not enabled in place of velquon-remote"
[ ! -e "$wants/velquon-remote.service" ] && [ ! -L "$wants/velquon-remote.service" ] ||
  fail "velquon-remote is still enabled"
rm -f /lib/systemd/system/velquon-remote.service  # the old package's file, gone with it

echo "== an upgrade keeps the enabled velquon-share enabled"
# The same packages as a later version, installed over them: dpkg runs an upgrade's maintainer
# scripts (the installed prerm and postrm with upgrade, the new preinst with upgrade and postinst
# with configure OLD-VERSION) and debhelper's parts in them. The version is raised in each control
# file, where it stands as the version and in the dependencies among the packages.
# share_enabled WHEN: velquon-share's link is there and debhelper's record agrees (was-enabled,
# what the maintainer scripts ask; the helper answers only as from a package's script).
share_enabled() {
  [[ $(readlink "$wants/velquon-share.service") == */lib/systemd/system/velquon-share.service ]] ||
    fail "velquon-share's link is gone $1"
  DPKG_MAINTSCRIPT_PACKAGE=velquon deb-systemd-helper --quiet was-enabled velquon-share.service ||
    fail "deb-systemd-helper was-enabled says velquon-share is not enabled $1"
}
share_enabled "before the upgrade"
from=$(dpkg-query -W -f='${Version}' velquon)
mkdir upgrade
upgrades=()
for deb in "${debs[@]}"; do
  version=$(dpkg-deb -f "$deb" Version)
  pattern=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$version")
  dpkg-deb -R "$deb" upgrade/tree
  sed -i -E "s/([ (=])$pattern([ ),]|\$)/\\1$version+1\\2/g" upgrade/tree/DEBIAN/control
  upgrades+=("$PWD/upgrade/$(basename "$deb" .deb)+1.deb")
  dpkg-deb -Zgzip -b upgrade/tree "${upgrades[-1]}" >/dev/null || fail "dpkg-deb -b for $deb"
  rm -rf upgrade/tree
done
logged=$(wc -l </var/log/dpkg.log)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${upgrades[@]}" >apt-upgrade.log 2>&1 || { tail -n 30 apt-upgrade.log; fail "apt-get install (the upgrade)"; }
echo "upgraded:"
dpkg_steps "$logged"
dpkg_consistent "after the upgrade"
[ "$(dpkg-query -W -f='${Version}' velquon)" = "$from+1" ] || fail "velquon was not upgraded from $from"
share_enabled "after the upgrade"

echo "== the udev rule, applied to the panel plugged in before the installation"
for _ in $(seq 600); do
  device=$(grep -l '^07c0$' /sys/bus/usb/devices/*/idVendor 2>/dev/null | head -n1) && [ -n "$device" ] && break
  sleep 0.1
done
if [ -n "${device:-}" ]; then
  tags=$(udevadm info --query=property --path="$(dirname "$device")" | sed -n 's/^TAGS=//p')
  echo "TAGS=$tags"
  [[ $tags == *:uaccess:* ]] || fail "the panel's device has no uaccess tag after the installation"
else
  fail "no USB device 07c0 found"
fi

echo "== velquon list"
[ "$(command -v velquon)" = /usr/bin/velquon ] || fail "velquon is not the installed /usr/bin/velquon"
velquon list | tee list.txt
grep -q '^07C0:1501 interface=1 input=8 panel=yes origin=usb path=' list.txt || fail "list does not name the panel"

echo "== velquon led 1 on"
# On the logger's CPU, so that the emulated panel's logger reads each report before the next one.
taskset -c 0 velquon led 1 on >led.out 2>&1 &
led=$!
# The expander drives the LEDs active low, LED 1 on bit 0: an expander write (02 C2 70 BB)
# whose byte has bit 0 clear.
lit=
for _ in $(seq 1200); do
  while read -r _ _ _ byte _; do
    ((0x$byte & 1)) || lit=$byte
  done < <(grep -E '^02 C2 70 ' reports.log)
  [ -n "$lit" ] && break
  sleep 0.1
done
kill -INT "$led"
wait "$led" || fail "velquon led ended with status $?"
cat led.out
[ -n "$lit" ] || { fail "no expander write lit LED 1"; cat reports.log; }
echo "LED 1 lit by the expander byte $lit"

# glass_verdict PBM: the client's string stands in character row 2 (pixel rows 8..15) from
# column 0, 7 characters of 6 pixels: lit pixels there, and none anywhere else. Prints the lit
# pixels inside and outside.
glass_verdict() {
  local verdict inside outside
  verdict=$(python3 - "$1" <<'PY'
import sys
bits = open(sys.argv[1], "rb").read()[10:]
lit = lambda x, y: bits[y * 16 + x // 8] >> (7 - x % 8) & 1
inside = sum(lit(x, y) for y in range(8, 16) for x in range(0, 42))
outside = sum(lit(x, y) for y in range(64) for x in range(128)) - inside
print(inside, outside)
PY
)
  echo "$verdict"
  read -r inside outside <<<"$verdict"
  [ "${inside:-0}" -gt 40 ] && [ "${outside:-1}" = 0 ]
}

# wait_glass FROM PBM WHAT: until the reports that the panel logged after its first FROM draw the
# client's string on a fresh panel model and the glass has stayed so for a second (a frame on its
# way shows part of it); complete lines only, the logger may be writing one. Fails with WHAT
# after 300 s.
wait_glass() {
  local seen="" before=""
  for _ in $(seq 300); do
    tail -n +"$(($1 + 1))" reports.log | grep -E '^([0-9A-F]{2} ){7}[0-9A-F]{2}$' >"$2.log"
    if velquon replay "$2.log" --lcd "$2" 2>replay.err && seen=$(glass_verdict "$2") &&
      [ -n "$before" ] && cmp -s "$2" "$2.before"; then
      echo "lit pixels in the string's cells, elsewhere: $seen ($(wc -l <"$2.log") reports)"
      return 0
    fi
    cp "$2" "$2.before" 2>/dev/null && before=1
    sleep 1
  done
  fail "$3 (lit pixels in the string's cells, elsewhere: ${seen:-none}; $(cat replay.err))"
}

# wait_lines FILE TEXT COUNT: until FILE holds COUNT lines with TEXT (at most 300 s).
wait_lines() {
  for _ in $(seq 3000); do
    [ "$(grep -cF -- "$2" "$1")" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

if [[ " ${packages[*]} " == *" velquon-lcdd "* ]]; then
  echo "== LCDd with the installed module, a client's screen on the panel"
  ip link set lo up
  cat >LCDd.conf <<'CONF'
[server]
DriverPath=/usr/lib/x86_64-linux-gnu/lcdproc/
Driver=velquon
Bind=127.0.0.1
Port=13666
User=root
ReportLevel=5
ReportToSyslog=no
ServerScreen=no
Heartbeat=off
WaitTime=60
TitleSpeed=0
[velquon]
CONF
  lcdd_from=$(wc -l <reports.log)
  taskset -c 0 LCDd -f -s 0 -c LCDd.conf >LCDd.log 2>&1 &
  lcdd=$!
  client_ok=
  for _ in $(seq 400); do
    (: >/dev/tcp/127.0.0.1/13666) 2>/dev/null && { client_ok=1; break; }
    sleep 0.3
  done
  if [ -n "$client_ok" ]; then
    exec 5<>/dev/tcp/127.0.0.1/13666
    printf 'hello\nscreen_add s\nscreen_set s -priority foreground -heartbeat off\nwidget_add s t string\nwidget_set s t 1 2 {VELQUON}\n' >&5
    # The glass that the reports sent since LCDd started give, through the installed velquon.
    wait_glass "$lcdd_from" glass.pbm "the client's string is not on the glass"

    echo "== the panel unplugged and plugged in again under LCDd: the screen comes back"
    panel unplug
    wait_lines LCDd.log ' lost ' 1 || fail "LCDd did not let go of the unplugged panel"
    mark=$(wc -l <reports.log)
    panel plug
    wait_lines LCDd.log 'panel attached' 2 || fail "LCDd did not take the panel plugged in again"
    wait_glass "$mark" glass-replug.pbm "the client's string is not on the glass after the replug"
    exec 5>&-
  else
    fail "LCDd does not listen"
  fi
  kill "$lcdd" 2>/dev/null
  wait "$lcdd"
  [ $status = 0 ] || cat LCDd.log
fi

echo "== the installed panel service, a member of velquon-users and a user outside it"
# What systemd makes for the unit, and its user (the machine runs no systemd): velquon share
# takes only a directory of its own user.
install -d -o velquon-share -g velquon-share -m 0755 /run/velquon-share
modprobe -d "$USB_VM_MODULES" uinput || fail "no uinput module"
# Until udev has given /dev/uinput and the panel's device to the service's group (the packaged
# rule; the panel's device got it when the postinst triggered it).
usb_node=/dev/bus/usb/$(printf %03d "$(cat "$(dirname "$device")/busnum")")/$(printf %03d "$(cat "$(dirname "$device")/devnum")")
for _ in $(seq 600); do
  [ "$(stat -c %G /dev/uinput "$usb_node" 2>/dev/null | sort -u)" = velquon-share ] && break
  sleep 0.1
done
stat -c '%n %G %a' /dev/uinput "$usb_node"
taskset -c 0 setpriv --reuid=velquon-share --regid=velquon-share --init-groups velquon share \
  >share.out 2>&1 &
share=$!
for _ in $(seq 300); do grep -q 'offered to group velquon-users' share.out && break; sleep 0.1; done
grep -q 'offered to group velquon-users' share.out || fail "velquon share: $(cat share.out)"
useradd --no-create-home velquon-member && usermod -aG velquon-users velquon-member
useradd --no-create-home velquon-stranger
setpriv --reuid=velquon-member --regid=velquon-member --init-groups velquon list >member.txt 2>&1
setpriv --reuid=velquon-stranger --regid=velquon-stranger --init-groups velquon list >stranger.txt 2>&1
cat member.txt stranger.txt
grep ' origin=shared ' member.txt | grep -vq unusable || fail "the member cannot use the shared panel"
grep ' origin=shared ' stranger.txt | grep -q 'only members of group velquon-users may use this panel' ||
  fail "the stranger is not told which group may use the panel"
kill -TERM "$share"
wait "$share" || fail "velquon share ended with status $?"
userdel velquon-member
userdel velquon-stranger

if [[ " ${packages[*]} " == *" python3-velquon "* ]]; then
  # shellcheck source=python-vm-check.sh
  source "$here/python-vm-check.sh"
fi

echo "== apt-get purge"
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >installed-paths.txt
logged=$(wc -l </var/log/dpkg.log)
started=$SECONDS
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >apt-purge.log 2>&1 ||
  { tail -n 30 apt-purge.log; fail "apt-get purge"; }
echo "purged in $((SECONDS - started)) s:"
dpkg_steps "$logged"
dpkg_consistent "after the purge"
# What is left must be a directory that another package still owns (under /usr/lib, /usr/bin or
# /usr/sbin perhaps by its name before the /usr merge, as udev owns /lib/udev/rules.d). One query
# for them all: dpkg-query reads its whole database each time, which takes seconds here.
left=0 directories=()
while read -r path; do
  [ "$path" = /. ] && continue  # dpkg -L's first line, the root itself
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ]; then  # or a link to one (/lib on a merged /usr)
    directories+=("$path")
    continue
  fi
  echo "left behind: $path"
  left=1
done <installed-paths.txt
if [ ${#directories[@]} -gt 0 ]; then
  queried=("${directories[@]}")
  for path in "${directories[@]}"; do [[ $path == /usr/* ]] && queried+=("${path#/usr}"); done
  dpkg-query -S "${queried[@]}" 2>/dev/null | sed -n 's/.*: //p' | sort -u >owned-paths.txt
  for path in "${directories[@]}"; do
    grep -qxF -e "$path" -e "${path#/usr}" owned-paths.txt && continue
    echo "left behind: $path"
    left=1
  done
fi
[ $left = 0 ] || fail "the purge left files of the packages behind"
echo "checked $(wc -l <installed-paths.txt) paths"

usbvm_watchdog_stop
[ $status = 0 ] && echo "PASSED"
exit $status
