# shellcheck shell=bash
# share-lib.sh -- sourced by the scenarios of the panel service, after vm-lib.sh and remote-lib.sh:
# the service's users, groups, udev rule and directory as the package and systemd make them, the
# service started as its user, programs of users in and outside its group, Debian's LCDd, and the
# glass that a report log gives.

SHARE_RESOURCES=$(cd "$(dirname "$USBVM_LIB")/../../resources" && pwd)
# udevadm takes the machine's root for a chroot and ignores requests unless told otherwise.
export SYSTEMD_IGNORE_CHROOT=1

# share_setup: once per machine, what installing the package and starting the unit make: the
# users and groups (sysusers.d), the udev rule (the panel and /dev/uinput for group velquon-share),
# /run/velquon-share (RuntimeDirectory=); and the users of the scenarios: lcdd and velquon-desk in
# group velquon-users, velquon-nobody outside it. The panel is plugged in again for the rule.
share_setup() {
  if [ ! -e "$USBVM_RIG/share-setup" ]; then
    systemd-sysusers "$SHARE_RESOURCES/velquon-share.sysusers" || fail "systemd-sysusers"
    cp "$SHARE_RESOURCES/70-velquon-share.rules" /etc/udev/rules.d/
    udevadm control --reload || fail "udevadm control --reload"
    udevadm trigger --action=add --subsystem-match=misc --sysname-match=uinput
    udevadm settle
    local user
    for user in lcdd velquon-desk velquon-nobody; do
      id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
    done
    usermod -aG velquon-users lcdd
    usermod -aG velquon-users velquon-desk
    install -d -o velquon-share -g velquon-share -m 0755 /run/velquon-share
    touch "$USBVM_RIG/share-setup"
  fi
  unplug panel
  plug panel
}

# The scenario's directory (made private by vm-job.sh) and its files are for the programs of the
# other users too.
chmod 755 .

as_desk() { setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups "$@"; }
as_nobody() { setpriv --reuid=velquon-nobody --regid=velquon-nobody --init-groups "$@"; }

# start_share ARG...: velquon share as the user velquon-share (start_remote: remote.err, events.txt,
# $remote, $recorder), waiting until the panel is offered.
start_share() {
  REMOTE_COMMAND=share
  REMOTE_AS=(setpriv --reuid=velquon-share --regid=velquon-share --init-groups)
  start_remote "$@" || return 1
  wait_for remote.err "offered to group velquon-users" 60
}

# start_service ARG...: as start_share, the service's own program velquon-share (as its unit runs
# it), which takes every option of the service.
start_service() {
  REMOTE_COMMAND=
  REMOTE_PROGRAM=$(realpath "$(dirname "$VELQUON")/../service/velquon-share")
  REMOTE_AS=(setpriv --reuid=velquon-share --regid=velquon-share --init-groups)
  start_remote "$@" || return 1
  wait_for remote.err "offered to group velquon-users" 60
}

# glass LOG PBM: the glass that a fresh panel model shows after the reports of LOG.
glass() {
  # No leak check at the end: in the emulated machine it takes longer than the replay.
  ASAN_OPTIONS=detect_leaks=0 "$VELQUON" replay "$1" --lcd "$2" || fail "velquon replay $1"
}

# lit_pixels PBM X0 X1 Y0 Y1: the lit pixels inside the box and outside it, "INSIDE OUTSIDE".
lit_pixels() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
path, x0, x1, y0, y1 = sys.argv[1], *map(int, sys.argv[2:])
bits = open(path, "rb").read()[10:]
lit = lambda x, y: bits[y * 16 + x // 8] >> (7 - x % 8) & 1
inside = sum(lit(x, y) for y in range(y0, y1) for x in range(x0, x1))
print(inside, sum(lit(x, y) for y in range(64) for x in range(128)) - inside)
PY
}

# glass_is PBM [SINCE]: the glass of the log since the report SINCE (the service's start by
# default) is PBM's picture.
glass_is() {
  log_since panel "${2:-$base}" > now.log
  glass now.log now.pbm
  [ -f "$1" ] && cmp -s <(tail -c 1024 now.pbm) <(tail -c 1024 "$1")
}
# wait_glass WHAT SINCE PBM...: until the glass is one of the PBMs' pictures (30 s at most, however
# long each replay takes).
wait_glass() {
  local what=$1 since=$2 pbm end=$((SECONDS + 30))
  shift 2
  while [ $SECONDS -lt $end ]; do
    for pbm in "$@"; do glass_is "$pbm" "$since" && return 0; done
    sleep 0.1
  done
  fail "$what: the glass is none of $*; it shows (2x2 pixels a character):"
  /usr/bin/python3 - now.pbm <<'PY'
import sys
bits = open(sys.argv[1], "rb").read()[-1024:]
lit = lambda x, y: bits[y * 16 + x // 8] >> (7 - x % 8) & 1
for y in range(0, 64, 2):
    print("".join("#" if lit(x, y) | lit(x + 1, y) | lit(x, y + 1) | lit(x + 1, y + 1) else "."
                  for x in range(0, 128, 2)))
PY
  return 1
}
# start_lcdd_screen USER [SETTING...]: start_lcdd, and a client's screen on it (the word VELQUON
# on its second line) once it holds a screen; returns once that screen is the glass (of the log
# since the report $base), which is then in lcdd.pbm.
start_lcdd_screen() {
  start_lcdd "$@" || return 1
  exec 5<>/dev/tcp/127.0.0.1/13666 || { fail "cannot connect to LCDd"; return 1; }
  printf 'hello\nscreen_add s\nscreen_set s -priority foreground -heartbeat off\nwidget_add s t string\nwidget_set s t 1 2 {VELQUON}\n' >&5
  wait_count remote.err "holds screen" 1 60 || { cat lcdd.log remote.err; return 1; }
  local _
  for _ in $(seq 100); do
    log_since panel "$base" > lcdd.log.txt
    glass lcdd.log.txt lcdd.pbm
    read -r inside outside <<<"$(lit_pixels lcdd.pbm 0 42 8 16)"
    [ "$inside" -gt 40 ] && [ "$outside" = 0 ] && return 0
    sleep 0.2
  done
  fail "LCDd's screen is not on the glass"
  return 1
}

# share_pictures: picture.pbm (a frame and a diagonal) and doorbell.pbm (a square in the middle),
# the pictures that the share scenarios' programs show.
share_pictures() {
  /usr/bin/python3 - <<'PY'
rows = bytearray(1024)
def lit(x, y): rows[y * 16 + x // 8] |= 0x80 >> (x % 8)
for x in range(128): lit(x, 0); lit(x, 63)
for y in range(64): lit(0, y); lit(127, y); lit(y * 2, y)
open("picture.pbm", "wb").write(b"P4\n128 64\n" + bytes(rows))
bell = bytearray(1024)
for y in range(16, 48):
    for x in range(48, 80): bell[y * 16 + x // 8] |= 0x80 >> (x % 8)
open("doorbell.pbm", "wb").write(b"P4\n128 64\n" + bytes(bell))
PY
}

# start_lcdd USER [SETTING...]: Debian's LCDd with the module, run as USER once it has loaded its
# driver, the SETTINGs (Key=Value) in its [velquon] section, its log in lcdd.log, its pid in $lcdd;
# a client may connect to port 13666 on the loopback.
start_lcdd() {
  # The module as the package builds it, without sanitizers (tests/usbvm/CMakeLists.txt).
  local module_dir
  module_dir=$(realpath "$(dirname "$VELQUON")/../usbvm-lcdd/lcdd")
  [ -f "$module_dir/velquon.so" ] || { fail "no module in $module_dir"; return 1; }
  ip link set lo up || fail "cannot bring up the loopback interface"
  cat > LCDd.conf <<CONF
[server]
DriverPath=$module_dir/
Driver=velquon
Bind=127.0.0.1
Port=13666
User=$1
ReportLevel=4
ReportToSyslog=no
ServerScreen=no
Heartbeat=off
WaitTime=60
TitleSpeed=0
# The menu key as Debian's /etc/LCDd.conf sets it (LCDd's own default is another).
[menu]
MenuKey=Escape
[velquon]
CONF
  printf '%s\n' "${@:2}" >> LCDd.conf
  $PIN /usr/sbin/LCDd -f -s 0 -c LCDd.conf > lcdd.log 2>&1 &
  lcdd=$!
  for _ in $(seq 600); do
    (: >/dev/tcp/127.0.0.1/13666) 2>/dev/null && return 0
    kill -0 "$lcdd" 2>/dev/null || break
    sleep 0.1
  done
  fail "LCDd does not listen: $(cat lcdd.log)"
  return 1
}
