# vm-lib.sh -- sourced by the scenario scripts that run inside the usb-vm machine (see vm-job.sh).
#
# The rig: emulated panels (`panel`), each with a logger of its own on both interfaces that runs
# from the panel's first plug-in to the end of the machine, and the programs under test on the
# first CPU. Expects VELQUON, VELQUON_DEMO and REPORT_LOGGER to name the programs.
#
# Why the programs run on CPU 0: the emulated panel keeps one output report until its logger has
# read it, and a report that arrives earlier replaces it (a real panel would hold the host off).
# The logger reads at the highest real-time priority on CPU 0, the kernel is made fully
# preemptible, and nothing moves the logger's locked memory about; a program on the same CPU then
# cannot send its next report before the logger has taken the last one. Measured in runs of
# remote-keys (2689 reports each): none lost in 30 runs; while khugepaged was still allowed to
# collapse huge pages (it left the logger blocked for milliseconds), reports were lost in 3 of 40.
# In runs of 1168 reports with the kernel's default (voluntary) preemption: lost in 12 of 60; with
# the program on the other CPU: in all of 20.

# shellcheck source=vm-machine.sh
source "$(dirname "${BASH_SOURCE[0]}")/vm-machine.sh"
USBVM_RIG=/tmp/usbvm-rig
USBVM_STATUS=0
mkdir -p "$USBVM_RIG"

fail() {
  echo "FAILED: $*"
  USBVM_STATUS=1
}

# Ends a scenario: its verdict is its exit status.
finish() {
  exit "$USBVM_STATUS"
}

# The machine-wide part of the rig, once per machine: udevd (libusb's hotplug events need it), the
# generic HID driver (it fills sysfs' report_descriptor where usbhid holds an interface; udev cannot
# load it, the modules live outside /lib/modules), and the scheduling that the loggers rely on.
rig_setup() {
  [ -e "$USBVM_RIG/setup" ] && return 0
  [ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd  # the machine's /dev lacks it
  usbvm_wait_for_random || fail "the machine has no random numbers; real-time loggers may hang it"
  panel udev
  modprobe -d "$USB_VM_MODULES" hid_generic
  mountpoint -q /sys/kernel/debug || mount -t debugfs none /sys/kernel/debug
  echo full > /sys/kernel/debug/sched/preempt || echo "usbvm: the kernel cannot be made fully preemptible; reports may be missed"
  echo -1 > /proc/sys/kernel/sched_rt_runtime_us
  # Nor may the kernel move the loggers' locked memory about while they read: no huge-page
  # collapsing (khugepaged), no compaction of locked pages.
  echo never > /sys/kernel/mm/transparent_hugepage/enabled
  echo 0 > /proc/sys/vm/compact_unevictable_allowed
  touch "$USBVM_RIG/setup"
}

# Put in front of a program under test, it runs on the loggers' CPU. (taskset executes the program
# in its own process, so $! of "$PIN program &" is the program's.)
PIN="taskset -c 0"

gadget_dir() { echo "/sys/kernel/config/usb_gadget/$1"; }

# /dev/hidgN of a panel's interface function ("special" or "port").
gadget_node() {
  local dev
  dev=$(cat "$(gadget_dir "$1")/functions/hid.$2/dev" 2>/dev/null) || return 1
  echo "/dev/hidg${dev#*:}"
}

is_plugged() {
  [ -n "$(cat "$(gadget_dir "$1")/UDC" 2>/dev/null)" ]
}

# The host's sysfs directory of the panel's USB device, once the kernel has it; empty before.
usb_device_of() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ -f "$d/serial" ] && [ "$(cat "$d/serial")" = "$1" ] && { echo "$d"; return 0; }
  done
  return 1
}

# Waits until udevd has handled the panel's USB device (its database entry has USEC_INITIALIZED):
# only then do libusb's hotplug listeners hear of it. (`udevadm settle` does not work here.)
wait_host_sees() {
  local d end=$((SECONDS + 60))
  while :; do
    d=$(usb_device_of "$1") &&
      udevadm info --query=property --path="$d" 2>/dev/null | grep -q '^USEC_INITIALIZED=' &&
      return 0
    [ $SECONDS -lt $end ] || break
    sleep 0.05
  done
  fail "the host did not take in panel $1 within 60 s"
  return 1
}

wait_host_lost() {
  local end=$((SECONDS + 60))
  while :; do
    usb_device_of "$1" >/dev/null || return 0
    [ $SECONDS -lt $end ] || break
    sleep 0.05
  done
  fail "the host still has panel $1 after 60 s"
  return 1
}

# need_panel NAME [--vid HEX --pid HEX]: the panel exists, has been plugged in once and is being
# logged (NAME.log: the special-mode interface, NAME.port.log: interface 0). Whether it is plugged
# in now is up to the scenario (plug, unplug). The loggers keep their gadget files open across
# unplugging, so they log every plug-in of the panel.
need_panel() {
  local name=$1
  shift
  rig_setup
  [ -d "$(gadget_dir "$name")" ] && return 0
  panel setup "$name" "$@"
  panel plug "$name"
  local fn
  for fn in special port; do
    local log="$USBVM_RIG/$name.log" ready="$USBVM_RIG/$name.$fn.ready"
    [ $fn = port ] && log="$USBVM_RIG/$name.port.log"
    # In a session of its own: a scenario's time limit ends the scenario's processes, not these.
    setsid "$REPORT_LOGGER" --ready "$ready" "$(gadget_node "$name" $fn)" "$log" \
      </dev/null >>"$USBVM_RIG/loggers.err" 2>&1 &
    disown  # not one of the scenario's jobs, which it ends when it ends
    for _ in $(seq 1200); do [ -e "$ready" ] && break; sleep 0.05; done
    [ -e "$ready" ] || fail "the logger of panel $name ($fn) did not start"
  done
  wait_host_sees "$name"
}

plug() {
  is_plugged "$1" || panel plug "$1"
  wait_host_sees "$1"
}

unplug() {
  ! is_plugged "$1" || panel unplug "$1"
  wait_host_lost "$1"
}

# led_lines LOG: LEDs 1..5 as 1 (lit) or 0 from the log's last expander write (02 C2 70 XX):
# LED 1..4 on bits 0..3, LED 5 on bit 7, lit while 0; "none" without an expander write.
led_lines() {
  local byte leds="" bit
  byte=$(grep '^02 C2 70 ' "$1" | tail -n 1 | cut -d' ' -f4)
  [ -n "$byte" ] || { echo none; return; }
  for bit in 0 1 2 3 7; do leds+=$(((16#$byte >> bit & 1) ^ 1)); done
  echo "$leds"
}

# The number of reports that panel NAME has logged, once its log has been still for 300 ms.
log_count() {
  local log="$USBVM_RIG/$1.log" before after
  [ -n "${2:-}" ] && log="$USBVM_RIG/$1.$2.log"
  after=$(wc -l < "$log")
  for _ in $(seq 50); do
    before=$after
    sleep 0.3
    after=$(wc -l < "$log")
    [ "$after" = "$before" ] && break
  done
  echo "$after"
}

# log_since NAME COUNT [port]: the reports logged after the first COUNT.
log_since() {
  local log="$USBVM_RIG/$1.log"
  [ -n "${3:-}" ] && log="$USBVM_RIG/$1.$3.log"
  tail -n +"$(($2 + 1))" "$log"
}

# The output reports of a --trace, one a line, as the panel's log shows them ("> " lines only).
sent_reports() {
  sed -n 's/^> //p' "$1"
}

# reports_before_key PANEL: the panel sends a key, and once the program of trace.txt has read it,
# prints the output reports that the trace shows sent before it. The component handles one thing
# after the other: what a plug-in or a device change made it send has all been sent by then.
# (Address 5, command 12, toggle bit 0: LED 4 stays dark, as the component holds it here, and
# nothing is written for the key.)
reports_before_key() {
  local n=$(($(grep -c '^key ' trace.txt) + 1))
  panel send "$1" 0C 0C 45
  wait_count trace.txt '^key ' "$n" 60
  awk -v n="$n" '/^key / && ++k == n { exit } /^> / { print substr($0, 3) }' trace.txt
}

# The waits below give up after SECONDS of the machine's clock (a safety net: what they wait for
# takes a few seconds at most, also on a busy host), whatever each look costs.

# wait_for FILE TEXT [SECONDS]: until FILE holds a line with TEXT (fixed string); 60 s by default.
wait_for() {
  local limit=${3:-60}
  local end=$((SECONDS + limit))
  while :; do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    [ $SECONDS -lt $end ] || break
    sleep 0.1
  done
  fail "not seen within ${limit} s in $1: $2"
  return 1
}

# wait_count FILE REGEX COUNT [SECONDS]: until FILE holds at least COUNT lines matching REGEX; 60 s
# by default.
wait_count() {
  local limit=${4:-60} n=0
  local end=$((SECONDS + limit))
  while :; do
    n=$(grep -c -- "$2" "$1" 2>/dev/null)
    [ "${n:-0}" -ge "$3" ] && return 0
    [ $SECONDS -lt $end ] || break
    sleep 0.1
  done
  fail "$1: ${n:-0} lines of $2 within ${limit} s, expected $3"
  return 1
}

# wait_exit PID SECONDS: waits for a background job to end; its exit status, or fails and kills it
# when it has not ended in time (status 124).
wait_exit() {
  local pid=$1 limit=$2
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
  fail "process $pid still running after ${limit} s"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 124
}

# start_tool MARKER: starts velquon run --trace in the background, pinned (trace.txt, tool.err),
# on a script that echoes MARKER and then waits a minute; its pid in $tool. Waits until the trace
# shows MARKER, and fails when it doesn't within 90 s.
start_tool() {
  printf 'echo %s\nwait 60000\n' "$1" > script.txt
  $PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err &
  tool=$!
  wait_for trace.txt "$1" 90
}

# stop_tool PID SECONDS: ends a background velquon run with SIGTERM; it must end as the signal
# asks (status 143) within the time. Its errors (tool.err) are shown otherwise.
stop_tool() {
  kill -TERM "$1"
  wait_exit "$1" "$2"
  local rc=$?
  [ $rc = 143 ] || { fail "velquon run exited $rc after SIGTERM, not 143"; cat tool.err; }
}

# wait_logged NAME BEFORE COUNT [port]: until panel NAME has logged at least COUNT reports after
# its first BEFORE (the logger writes what it has read every few milliseconds, later on a busy
# machine), 60 s at most, and then until its log is still (for reports beyond COUNT).
wait_logged() {
  local log="$USBVM_RIG/$1.log"
  [ -n "${4:-}" ] && log="$USBVM_RIG/$1.$4.log"
  for _ in $(seq 600); do
    [ "$(wc -l < "$log")" -ge $(($2 + $3)) ] && break
    sleep 0.1
  done
  log_count "$1" "${4:-}" > /dev/null
}

# log_matches_trace NAME BEFORE: once the panel NAME has logged as many reports as trace.txt shows
# sent, the reports it logged after the first BEFORE are exactly the output reports of trace.txt,
# and no write failed. Leaves them in log.txt and sent.txt.
log_matches_trace() {
  sent_reports trace.txt > sent.txt
  wait_logged "$1" "$2" "$(wc -l < sent.txt)"
  log_since "$1" "$2" > log.txt
  ! grep -q '^>!' trace.txt || fail "writes failed: $(grep -c '^>!' trace.txt)"
  expect_same "the panel's log against the trace" sent.txt log.txt
}

# expect_same WHAT EXPECTED_FILE ACTUAL_FILE: fails with a diff when they differ.
expect_same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1: $(wc -l < "$2") lines expected, $(wc -l < "$3") found; first differences:"
    diff "$2" "$3" | head -n 20
  fi
}

# The attach reports of a 0x1501 panel: the receiver on, then the LCD mode, the display and the I2C
# mode on. The last three are also what every later device change sends.
attach_reports() {
  echo "0C 01 00 00 00 00 00 00"
  mode_reports
}
mode_reports() {
  echo "04 01 00 00 00 00 00 00"
  echo "05 01 3F 00 00 00 00 00"
  echo "01 01 00 00 00 00 00 00"
}
# restore_reports EXPANDER: what a panel attached after the start gets after the attach reports
# while the component holds a white picture and its LEDs are dark: the expander byte EXPANDER (hex),
# then the white full refresh, each half page selected and addressed to its column 0.
restore_reports() {
  echo "02 C2 70 $1 00 00 00 00"
  local page half run
  for page in 0 1 2 3 4 5 6 7; do
    for half in DF EF; do
      echo "02 C2 70 $half 00 00 00 00"
      printf '05 03 C0 40 %02X 00 00 00\n' $((0xB8 + page))
      for run in 1 2 3 4 5 6 7 8 9 10; do echo "05 86 00 00 00 00 00 00"; done
      echo "05 84 00 00 00 00 00 00"
    done
  done
}
# The last two reports of the shutdown: the I2C mode and the LCD mode off.
shutdown_reports() {
  echo "01 00 00 00 00 00 00 00"
  echo "04 00 00 00 00 00 00 00"
}

# Kill what a scenario left running when it ends (a failed wait, its time limit).
trap 'kill $(jobs -p) 2>/dev/null' EXIT
