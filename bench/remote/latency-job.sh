#!/usr/bin/env bash
# latency-job.sh VELQUON KEYS -- runs inside the usb-vm machine (scripts/remote-latency).
# The emulated panel sends KEYS new presses, one at a time; for each, the time from the moment
# the report is handed to the panel's USB function (the panel has a code to report) to the kernel's
# timestamp of the key-down event on "Velquon remote", both on CLOCK_REALTIME of the machine. The
# way in between: the USB host's interrupt transfer, libusb and the component's reader thread, the
# hand-over to the main thread, the decoder, the key hold, the write to uinput.
set -euo pipefail
velquon=$(realpath "$1") keys=$2
for module in uinput evdev; do modprobe -d "$USB_VM_MODULES" $module; done
panel setup
panel udev
panel plug
panel log /tmp/panel-reports.log
# As the usb-vm tests run it: on the logger's CPU, which then always takes each output report
# (the LED 4 writes) before the next is sent.
taskset -c 0 "$velquon" remote 2> /tmp/remote.err &
remote=$!
trap 'kill $remote 2>/dev/null' EXIT
for _ in $(seq 600); do grep -q 'attached$' /tmp/remote.err && break; sleep 0.2; done
grep -q 'attached$' /tmp/remote.err || { cat /tmp/remote.err; exit 1; }
node=/dev/hidg$(cut -d: -f2 /sys/kernel/config/usb_gadget/panel/functions/hid.special/dev)
taskset -c 1 /usr/bin/python3 - "$node" "$keys" <<'PY'
import os, random, select, sys, time
import evdev
from evdev import ecodes

node, keys = sys.argv[1], int(sys.argv[2])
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
print(f"{n} keys ({missed} without a key event): median {latencies[n // 2]:.2f} ms, "
      f"95th percentile {pick(0.95):.2f} ms, min {latencies[0]:.2f} ms, max {latencies[-1]:.2f} ms")
PY
