#!/usr/bin/env bash
# LED rules of the panel service on sources the scenario drives, while programs' screens are shown
# and switched: velquon-share as the user velquon-share on the USB panel, LED 1 following a file,
# LED 2 a service's cgroup, LED 3 the writes to a loop device; two programs of a member, each with
# a picture and LEDs of its own (also LEDs that a rule keeps), switched by the remote's Display
# key. The panel's report log, replayed on the panel model, shows each ruled LED following its
# source (lit, dark, blinking while the loop device is written), the other LEDs those of the
# screen shown, and after each switch the glass exactly the screen's picture although the disk LED
# blinks through the switch's transfer.
#
# The machine runs no systemd (its init is a shell): the scenario does what systemd does for a
# service, with cgroup2 mounted on /sys/fs/cgroup: starting it makes
# system.slice/velquon-lamp.service and moves the service's process there, stopping it ends the
# process and removes the cgroup.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
program=$(realpath "$(dirname "$VELQUON")/../service/velquon-share")

mountpoint -q /sys/fs/cgroup || mount -t cgroup2 none /sys/fs/cgroup || fail "no cgroup2"
unit=/sys/fs/cgroup/system.slice/velquon-lamp.service
unit_start() {
  mkdir -p "$unit" || fail "cannot make $unit"
  sleep 600 &
  lamp=$!
  echo "$lamp" > "$unit/cgroup.procs" || fail "cannot move the unit's process into $unit"
}
unit_stop() {
  kill "$lamp"
  wait "$lamp" 2>/dev/null
  rmdir "$unit" || fail "cannot remove $unit"
}

modprobe -d "$USB_VM_MODULES" loop 2>/dev/null
truncate -s 8M disk.img
loop=$(losetup -f --show disk.img) || { fail "no loop device"; finish; }
disk=$(basename "$loop")

echo 0 > flag
cat > share.toml <<TOML
[[led]]
led = 1
source = "file"
path = "$PWD/flag"
interval-ms = 50
[[led]]
led = 2
source = "unit"
unit = "velquon-lamp.service"
interval-ms = 50
[[led]]
led = 3
source = "disk"
disks = ["$disk"]
interval-ms = 100
TOML
chmod 644 flag share.toml

/usr/bin/python3 - <<'PY'
import random
random.seed(29)
for name in "first", "second":
    bits = bytes(random.getrandbits(8) for _ in range(1024))
    open(name + ".pbm", "wb").write(b"P4\n128 64\n" + bits)
PY
chmod 644 first.pbm second.pbm

base=$(log_count panel)
$PIN setpriv --reuid=velquon-share --regid=velquon-share --init-groups "$program" --rotate 0 \
  --settings share.toml > share.out 2> share.err &
share=$!
wait_for share.err "offered to group velquon-users" 60 || { cat share.err; finish; }
wait_for share.err "LEDs 1, 2, 3 follow the rules of share.toml" 10

# expander_leds: the LEDs of each expander write since the service's start, one line each
# ("10010": LEDs 1..5, 1 lit).
expander_leds() {
  log_since panel "$base" | grep '^02 C2 70 ' | cut -d' ' -f4 | while read -r byte; do
    local leds="" bit
    for bit in 0 1 2 3 7; do leds+=$(((16#$byte >> bit & 1) ^ 1)); done
    echo "$leds"
  done
}
# leds_now: the LEDs of the last expander write since the service's start.
leds_now() {
  log_since panel "$base" > now.log
  led_lines now.log
}
# wait_leds PATTERN WHAT: until the LEDs are PATTERN (a regular expression over "LLLLL").
wait_leds() {
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do [[ $(leds_now) =~ ^$1$ ]] && return 0; sleep 0.1; done
  fail "$2: the LEDs are $(leds_now), not $1"
  return 1
}
# start_screen NAME SCRIPT: a member's velquon run on SCRIPT, its pid in $pid, once it has a screen.
start_screen() {
  printf '%s' "$2" > "$1.txt"
  chmod 644 "$1.txt"
  $PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
    "$VELQUON" run "$1.txt" > "$1.out" 2>&1 &
  pid=$!
  wait_for "$1.out" shown 90 || cat "$1.out"
  wait_for share.err "pid $pid (user velquon-desk, velquon) holds screen" 30
}
# display SWITCHES: the Display key, toggling as a remote does; returns once the service has made
# its SWITCHES-th switch.
toggle=1
display() {
  send_rc5 panel "0:15:$toggle"
  toggle=$((1 - toggle))
  wait_count share.err 'the switch took [0-9]* reports' "$1" 30
}

echo "== two screens, their own LEDs beside the kept ones"
# Each program asks for a kept LED too: the rule's, not the program's, is shown.
start_screen first $'show first.pbm\nled 1 on\nled 4 on\necho shown\nwait 600000\n'
first=$pid
wait_glass "the first program's screen" "$base" first.pbm || finish
wait_leds 00010 "the first screen with the file at 0, the unit stopped, the disk still"
start_screen second $'show second.pbm\nled 3 on\nled 5 on\necho shown\nwait 600000\n'
second=$pid
# Once the panel's log is still, the first screen is still shown: no switch without the key.
log_count panel > /dev/null
glass_is first.pbm || fail "the second program's coming changed the glass"
[ "$(leds_now)" = 00010 ] || fail "the second program's coming changed the LEDs: $(leds_now)"

echo "== the file and the unit"
echo 1 > flag
wait_leds 10010 "the file at 1"
unit_start
wait_leds 11010 "the unit started"
! expander_leds | grep -q '^..1' ||
  fail "LED 3 lit before the loop device was written: $(expander_leds | sort -u | tr '\n' ' ')"

echo "== the loop device written, the screens switched meanwhile"
# On the other CPU than the loggers'; each write completes on the device (O_DIRECT).
taskset -c 1 bash -c \
  "while :; do dd if=/dev/zero of=$loop bs=4k count=256 oflag=direct status=none; done" &
writer=$!
# blinks: how often LED 3 has gone from dark to lit since the service's start.
blinks() {
  expander_leds | cut -c3 | awk 'prev == 0 && $1 == 1 { n++ } { prev = $1 } END { print n + 0 }'
}
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ] && [ "$(blinks)" -lt 3 ]; do sleep 0.1; done
[ "$(blinks)" -ge 3 ] || fail "LED 3 does not blink while $disk is written: $(blinks) blinks"
switches=0
for screen in second first second; do
  before=$(wc -l < "$USBVM_RIG/panel.log")
  blinks_before=$(blinks)
  display $((++switches)) || break
  wait_glass "switch $switches to the $screen screen while LED 3 blinks" "$base" "$screen.pbm" || break
  [ "$screen" = first ] && own=10 || own=01
  wait_leds "11.$own" "the $screen screen while LED 3 blinks"
  logged=$(($(wc -l < "$USBVM_RIG/panel.log") - before))
  echo "switch $switches: $(grep -o 'the switch took [0-9]* reports' share.err | tail -n 1)," \
    "$logged reports logged, LED 3 lit $(($(blinks) - blinks_before)) times from the key to the" \
    "glass seen"
done
kill "$writer"
wait "$writer" 2>/dev/null
wait_leds 11001 "the second screen once the loop device is still"
# Still dark after other LEDs change, although the second program asked for it.
echo 0 > flag
wait_leds 01001 "the file at 0"
unit_stop
wait_leds 00001 "the unit stopped"
display $((++switches))
wait_glass "back to the first screen" "$base" first.pbm
wait_leds 00010 "the first screen, every rule's source still"

kill -INT "$first" "$second"
wait_exit "$first" 60
wait_exit "$second" 60
kill -TERM "$share"
wait_exit "$share" 60 || fail "velquon-share exited $? after SIGTERM: $(cat share.err)"
losetup -d "$loop"
finish
