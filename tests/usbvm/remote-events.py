#!/usr/bin/python3
"""remote-events.py OUT -- inside the usb-vm machine: waits (30 s at most) for the input device
"Velquon remote", writes a line describing it to OUT:
    device PATH rep=DELAY,PERIOD keys=CODE,CODE,... scan=yes|no
and then every event but SYN_REPORT, one a line, as the kernel stamped it:
    SECONDS.MICROSECONDS TYPE CODE VALUE
until it is ended (SIGTERM), or "gone" when the device goes away."""
import errno, signal, sys, time
import evdev
from evdev import ecodes

NAME = "Velquon remote"
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
out = open(sys.argv[1], "w", buffering=1)
device = None
for _ in range(300):
    for path in evdev.list_devices():
        candidate = evdev.InputDevice(path)
        if candidate.name == NAME:
            device = candidate
            break
    if device:
        break
    time.sleep(0.1)
if not device:
    out.write("no device\n")
    sys.exit(1)
caps = device.capabilities()
keys = ",".join(str(k) for k in sorted(caps.get(ecodes.EV_KEY, [])))
scan = "yes" if ecodes.MSC_SCAN in caps.get(ecodes.EV_MSC, []) else "no"
delay, period = tuple(device.repeat)
out.write(f"device {device.path} rep={delay},{period} keys={keys} scan={scan}\n")
try:
    for event in device.read_loop():
        if event.type == ecodes.EV_SYN:
            continue
        out.write(f"{event.sec}.{event.usec:06d} {event.type} {event.code} {event.value}\n")
except OSError as error:
    if error.errno != errno.ENODEV:
        raise
    out.write("gone\n")
