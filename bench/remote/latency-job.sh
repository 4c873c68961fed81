#!/usr/bin/env bash
# latency-job.sh VELQUON KEYS [remote|share|both] -- runs inside the usb-vm machine
# (scripts/remote-latency).
# The emulated panel sends KEYS new presses, one at a time; for each, the time from the moment
# the report is handed to the panel's USB function (the panel has a code to report) to the kernel's
# timestamp of the key-down event on "Velquon remote", both on CLOCK_REALTIME of the machine. The
# way in between: the USB host's interrupt transfer, libusb and the panel core's reading thread,
# the press tracker, the hand-over to the main thread, the write to uinput.
#   remote: velquon remote on the panel directly.
#   share:  the panel service (velquon share) with a program holding the panel it shares (velquon
#           run, the component): the service also passes each code to the program, and the
#           program's LED 4 writes back to the panel. Then the service's CPU time per report it
#           handled, once for those keys and once while the program shows frames through it.
#   lirc:   the panel service (velquon-share --lirc-socket) alone: for each press both the key-down
#           event of "Velquon remote" and the line on the LIRC socket (read as irw reads it, the
#           time taken when it arrives), in one run.
set -euo pipefail
velquon=$(realpath "$1") keys=$2 mode=${3:-both}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tests/usbvm/vm-machine.sh
source "$here/../../tests/usbvm/vm-machine.sh"
# Before the panel's real-time logger starts (see usbvm_wait_for_random).
usbvm_wait_for_random || exit 1
for module in uinput evdev; do modprobe -d "$USB_VM_MODULES" $module; done
panel setup
panel udev
panel plug
panel log /tmp/panel-reports.log
node=/dev/hidg$(cut -d: -f2 /sys/kernel/config/usb_gadget/panel/functions/hid.special/dev)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null' EXIT

# measure WHAT: the key loop, its figures on one line.
measure() {
  taskset -c 1 /usr/bin/python3 - "$node" "$keys" "$1" <<'PY'
import os, random, select, sys, time
import evdev
from evdev import ecodes

node, keys, what = sys.argv[1], int(sys.argv[2]), sys.argv[3]
device = next(d for d in map(evdev.InputDevice, evdev.list_devices()) if d.name == "Velquon remote")
fd = os.open(node, os.O_WRONLY)
latencies, missed = [], 0
for k in range(keys):
    # Volume up and down in turn, the toggle bit flipped with every press.
    command, toggle = 16 + k % 2, (k // 2) % 2
    report = bytes([0x0C, command, 0x40 | (0x20 if toggle else 0), 0, 0, 0, 0, 0])
    sent = time.time()
    os.write(fd, report)
    down = None
    while down is None and time.time() - sent < 2:
        if not select.select([device.fd], [], [], 0.5)[0]:
            continue
        for event in device.read():
            if event.type == ecodes.EV_KEY and event.value == 1:
                down = event.timestamp()
    if down is None:
        missed += 1
    else:
        latencies.append((down - sent) * 1000)
    time.sleep(0.05 + random.random() * 0.05)
latencies.sort()
n = len(latencies)
pick = lambda q: latencies[min(n - 1, int(q * n))]
print(f"{what}: {n} keys ({missed} without a key event): median {latencies[n // 2]:.2f} ms, "
      f"95th percentile {pick(0.95):.2f} ms, min {latencies[0]:.2f} ms, max {latencies[-1]:.2f} ms")
PY
}

# measure_lirc SOCKET: the key loop, the input device and the LIRC socket at once.
measure_lirc() {
  taskset -c 1 /usr/bin/python3 - "$node" "$keys" "$1" <<'PY'
import os, random, select, socket, sys, time
import evdev
from evdev import ecodes

node, keys, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
device = next(d for d in map(evdev.InputDevice, evdev.list_devices()) if d.name == "Velquon remote")
lirc = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
lirc.connect(path)
fd = os.open(node, os.O_WRONLY)
to_device, to_lirc, missed, pending = [], [], 0, b""
for k in range(keys):
    command, toggle = 16 + k % 2, (k // 2) % 2
    report = bytes([0x0C, command, 0x40 | (0x20 if toggle else 0), 0, 0, 0, 0, 0])
    sent = time.time()
    os.write(fd, report)
    down = line = None
    while (down is None or line is None) and time.time() - sent < 2:
        ready = select.select([device.fd, lirc], [], [], 0.5)[0]
        if device.fd in ready:
            for event in device.read():
                if event.type == ecodes.EV_KEY and event.value == 1:
                    down = event.timestamp()
        if lirc in ready:
            pending += lirc.recv(4096)
            if b" 00 KEY_" in pending and pending.endswith(b"\n"):
                line, pending = time.time(), b""
    if down is None or line is None:
        missed += 1
        continue
    to_device.append((down - sent) * 1000)
    to_lirc.append((line - sent) * 1000)
    time.sleep(0.05 + random.random() * 0.05)
for what, latencies in (("input device", to_device), ("LIRC socket", to_lirc)):
    latencies.sort()
    n = len(latencies)
    print(f"velquon-share, {what}: {n} keys ({missed} without both): median "
          f"{latencies[n // 2]:.2f} ms, 95th percentile {latencies[min(n - 1, int(0.95 * n))]:.2f} ms, "
          f"min {latencies[0]:.2f} ms, max {latencies[-1]:.2f} ms")
PY
}

# wait_line FILE TEXT: until FILE has a line with TEXT (a minute at most).
wait_line() {
  for _ in $(seq 600); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  cat "$1"
  return 1
}

# cpu_ticks PID: the process's user and system time, in clock ticks.
cpu_ticks() {
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

reports() { wc -l < /tmp/panel-reports.log; }

if [ "$mode" = remote ] || [ "$mode" = both ]; then
  # As the usb-vm tests run it: on the logger's CPU, which then always takes each output report
  # (the LED 4 writes) before the next is sent.
  taskset -c 0 "$velquon" remote 2> /tmp/remote.err &
  remote=$!
  pids+=("$remote")
  for _ in $(seq 600); do grep -q 'attached$' /tmp/remote.err && break; sleep 0.2; done
  grep -q 'attached$' /tmp/remote.err || { cat /tmp/remote.err; exit 1; }
  measure "velquon remote on the panel"
  kill -TERM "$remote"
  wait "$remote" || true
fi

if [ "$mode" = share ] || [ "$mode" = both ]; then
  systemd-sysusers "$here/../../resources/velquon-share.sysusers"
  taskset -c 0 "$velquon" share 2> /tmp/share.err &
  share=$!
  pids+=("$share")
  wait_line /tmp/share.err "offered to group"
  # The holder: the component, as velquon run holds a panel, idle but for LED 4.
  printf 'echo ready\nwait 3600000\n' > /tmp/idle.txt
  taskset -c 0 "$velquon" run /tmp/idle.txt > /tmp/holder.out 2>&1 &
  holder=$!
  pids+=("$holder")
  wait_line /tmp/share.err "pid $holder (user "
  ticks=$(cpu_ticks "$share") sent=$(reports)
  measure "velquon share, a program holding the panel"
  ticks=$(($(cpu_ticks "$share") - ticks)) passed=$(($(reports) - sent))
  hz=$(getconf CLK_TCK)
  echo "velquon share: $((ticks * 1000000 / hz / (keys + passed))) us of CPU per report" \
    "($keys input reports to the program and the input device, $passed output reports passed)"
  kill -TERM "$holder"
  wait "$holder" || true
  wait_line /tmp/share.err "pid $holder let go of screen"

  # Frames: every column byte changes from one frame to the next.
  /usr/bin/python3 - <<'PY'
import random
random.seed(1501)
for k in range(20):
    open(f"/tmp/noise{k}.pbm", "wb").write(b"P4\n128 64\n" + bytes(random.getrandbits(8) for _ in range(1024)))
PY
  { for k in $(seq 0 19); do echo "show /tmp/noise$k.pbm"; done; echo "echo done"; echo "wait 3600000"; } > /tmp/frames.txt
  ticks=$(cpu_ticks "$share") sent=$(reports)
  taskset -c 0 "$velquon" run /tmp/frames.txt > /tmp/frames.out 2>&1 &
  holder=$!
  pids+=("$holder")
  wait_line /tmp/frames.out done
  # The logger has taken the last report once its log stays still.
  while :; do n=$(reports); sleep 0.5; [ "$n" = "$(reports)" ] && break; done
  ticks=$(($(cpu_ticks "$share") - ticks)) passed=$(($(reports) - sent))
  echo "velquon share: $((ticks * 1000000 / hz / passed)) us of CPU per report" \
    "($passed output reports of 20 frames passed)"
  kill -TERM "$holder"
  wait "$holder" || true
  kill -TERM "$share"
  wait "$share" || true
fi

if [ "$mode" = lirc ]; then
  systemd-sysusers "$here/../../resources/velquon-share.sysusers"
  taskset -c 0 "$(dirname "$velquon")/../service/velquon-share" --lirc-socket /tmp/lircd \
    2> /tmp/share.err &
  share=$!
  pids+=("$share")
  wait_line /tmp/share.err "offered to group"
  measure_lirc /tmp/lircd
  kill -TERM "$share"
  wait "$share" || true
  trap - EXIT
fi
