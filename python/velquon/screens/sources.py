"""The data sources: each gives the data under its name (cpu, memory, swap, load, uptime, fs,
disk, net, temp, battery, host, time, player, mpd, and the [source.NAME] of the file). A source
is read when a widget needs its data, no more often than that widget's `every`.

Processor, memory, disk and network figures come through psutil, pointed at System.proc (a
fake /proc in tests); temperatures and batteries are read from System.sys (/sys), which psutil
cannot be pointed at. Rates (disk and network bytes per second, processor use) are the change
since the source's previous reading."""

import math
import os
import socket
import subprocess
import threading
import time

import psutil


class System:
    """Where /proc and /sys are: under Root (for tests), or the machine's own."""

    def __init__(self, root="/"):
        self.proc = os.path.join(root, "proc")
        self.sys = os.path.join(root, "sys")
        psutil.PROCFS_PATH = self.proc


def _read(path):
    try:
        with open(path) as file:
            return file.read().strip()
    except (OSError, UnicodeDecodeError):
        return None


def _number(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        try:
            value = float(text)
            return value if math.isfinite(value) else None
        except (TypeError, ValueError):
            return None


def nothing_playing(**extra):
    """A player source's values while no player answers; Extra adds the source's own fields."""
    return {
        "status": "",
        "playing": False,
        "title": "",
        "artist": "",
        "album": "",
        "position": None,
        "length": None,
        "position_text": "",
        "length_text": "",
        **extra,
    }


def duration_text(seconds):
    """1:05, 1:02:05 for a play position; None for none."""
    if seconds is None:
        return None
    seconds = int(max(0, seconds))
    hours, rest = divmod(seconds, 3600)
    return f"{hours}:{rest // 60:02}:{rest % 60:02}" if hours else f"{rest // 60}:{rest % 60:02}"


class Source:
    """Read(needed, now) gives the data; needed are the keys under the name that widgets ask
    for (fs reads the file systems named there)."""

    # A source of rates takes its first counters when it is made: its first reading is due one
    # interval later, not at once (a rate over a few microseconds is noise).
    rates = False

    def __init__(self, system):
        self.system = system

    def read(self, needed, now):
        raise NotImplementedError

    def close(self):
        pass


class Cpu(Source):
    """cpu.percent (all processors), cpu.cores[N] (each), cpu.count, cpu.user, cpu.system,
    cpu.iowait: percent of the time since the previous reading."""

    rates = True

    def __init__(self, system):
        super().__init__(system)
        self._last = self._times()

    @staticmethod
    def _times():
        try:
            return psutil.cpu_times(percpu=False), psutil.cpu_times(percpu=True)
        except (OSError, ValueError, IndexError):
            return None

    @staticmethod
    def _share(old, new, *fields):
        total = sum(new) - sum(old)
        if total <= 0:
            return 0.0
        if not fields:
            idle = (new.idle - old.idle) + (getattr(new, "iowait", 0) - getattr(old, "iowait", 0))
            return max(0.0, min(100.0, 100.0 * (total - idle) / total))
        return max(
            0.0, min(100.0, 100.0 * sum(getattr(new, f) - getattr(old, f) for f in fields) / total)
        )

    def read(self, needed, now):
        current = self._times()
        last, self._last = self._last, current
        if current is None or last is None:
            return None
        (old, old_cores), (new, new_cores) = last, current
        return {
            "percent": self._share(old, new),
            "user": self._share(old, new, "user", "nice"),
            "system": self._share(old, new, "system", "irq", "softirq"),
            "iowait": self._share(old, new, "iowait"),
            "cores": [self._share(a, b) for a, b in zip(old_cores, new_cores)],
            "count": len(new_cores),
        }


def _in_bytes_and_megabytes(usage, keys):
    """percent and each of Keys of a psutil reading, in bytes and (as key_mb) in megabytes."""
    values = {"percent": usage.percent}
    values.update({key: getattr(usage, key) for key in keys})
    values.update({f"{key}_mb": getattr(usage, key) / 1048576 for key in keys})
    return values


class Memory(Source):
    """memory.percent, used, available, total, free (bytes) and used_mb, available_mb, total_mb."""

    def read(self, needed, now):
        try:
            memory = psutil.virtual_memory()
        except (OSError, ValueError, KeyError):
            return None
        return _in_bytes_and_megabytes(memory, ("used", "available", "total", "free"))


class Swap(Source):
    """swap.percent, used, free, total (bytes) and used_mb, total_mb."""

    def read(self, needed, now):
        try:
            swap = psutil.swap_memory()
        except (OSError, ValueError, KeyError):
            return None
        return _in_bytes_and_megabytes(swap, ("used", "free", "total"))


class Load(Source):
    """load.one, load.five, load.fifteen (the load averages), load.running, load.processes."""

    def read(self, needed, now):
        words = (_read(os.path.join(self.system.proc, "loadavg")) or "").split()
        if len(words) < 4:
            return None
        running, _, processes = words[3].partition("/")
        return {
            "one": float(words[0]),
            "five": float(words[1]),
            "fifteen": float(words[2]),
            "running": _number(running),
            "processes": _number(processes),
        }


class Uptime(Source):
    """uptime.seconds, days, hours, minutes (of the day), and text: "3d 04:12" or "04:12"."""

    def read(self, needed, now):
        words = (_read(os.path.join(self.system.proc, "uptime")) or "").split()
        if not words:
            return None
        seconds = int(float(words[0]))
        days, rest = divmod(seconds, 86400)
        hours, minutes = rest // 3600, rest % 3600 // 60
        text = f"{days}d {hours:02}:{minutes:02}" if days else f"{hours:02}:{minutes:02}"
        return {"seconds": seconds, "days": days, "hours": hours, "minutes": minutes, "text": text}


class FileSystems(Source):
    """fs[PATH].percent, used, free, total (bytes) and used_gb, free_gb, total_gb, for each PATH
    (a mount point, or any directory on the file system) that the layout names."""

    def read(self, needed, now):
        values = {}
        for path in needed:
            if not isinstance(path, str):
                continue
            try:
                usage = psutil.disk_usage(path)
            except OSError:
                continue
            values[path] = {
                "percent": usage.percent,
                "used": usage.used,
                "free": usage.free,
                "total": usage.total,
                "used_gb": usage.used / 2**30,
                "free_gb": usage.free / 2**30,
                "total_gb": usage.total / 2**30,
            }
        return values


class _Rates(Source):
    """Bytes per second of counters since the previous reading, each device and all of them."""

    rates = True

    fields = ()

    def __init__(self, system):
        super().__init__(system)
        self._last = (time.monotonic(), self._counters())

    def _counters(self):
        raise NotImplementedError

    def _counted(self, name):
        return True

    def read(self, needed, now):
        moment = time.monotonic()
        counters = self._counters()
        (then, last), self._last = self._last, (moment, counters)
        if counters is None or last is None or moment <= then:
            return None
        elapsed = moment - then
        values = {}
        totals = {field: 0.0 for field, _ in self.fields}
        for name, counter in counters.items():
            if name not in last:
                continue
            rates = {}
            for field, attribute in self.fields:
                rate = (
                    max(0, getattr(counter, attribute) - getattr(last[name], attribute)) / elapsed
                )
                rates[field] = rate
                rates[field + "_kb"] = rate / 1024
                if self._counted(name):
                    totals[field] += rate
            values[name] = rates
        for field, total in totals.items():
            values[field] = total
            values[field + "_kb"] = total / 1024
        return values


class Disks(_Rates):
    """disk.read and disk.write (bytes per second, all disks; _kb in KiB/s), and disk[sda].read..."""

    fields = (("read", "read_bytes"), ("write", "write_bytes"))

    def _counters(self):
        try:
            return psutil.disk_io_counters(perdisk=True)
        except (OSError, ValueError):
            return None

    def _counted(self, name):
        # Whole disks only, not their partitions again (as /sys/block lists them).
        block = os.path.join(self.system.sys, "block")
        return not os.path.isdir(block) or os.path.exists(os.path.join(block, name))


class Network(_Rates):
    """net.rx and net.tx (bytes per second, all interfaces but loopback; _kb in KiB/s), and
    net[eth0].rx..."""

    fields = (("rx", "bytes_recv"), ("tx", "bytes_sent"))

    def _counters(self):
        try:
            return psutil.net_io_counters(pernic=True)
        except (OSError, ValueError):
            return None

    def _counted(self, name):
        return name != "lo"


class Temperatures(Source):
    """Degrees Celsius: temp[NAME] the first sensor of hwmon NAME (coretemp, k10temp, nvme …) or
    thermal zone NAME (x86_pkg_temp, acpitz …), temp["NAME/LABEL"] each sensor by its label
    (or tempN), and temp.max the highest of all."""

    def read(self, needed, now):
        values = {}
        base = os.path.join(self.system.sys, "class", "hwmon")
        for entry in sorted(os.listdir(base)) if os.path.isdir(base) else ():
            directory = os.path.join(base, entry)
            name = _read(os.path.join(directory, "name")) or entry
            inputs = sorted(
                (f for f in os.listdir(directory) if f.startswith("temp") and f.endswith("_input")),
                key=lambda f: _number(f[4:-6]) or 0,
            )
            for file in inputs:
                value = _number(_read(os.path.join(directory, file)))
                if value is None:
                    continue
                sensor = file[:-6]
                label = _read(os.path.join(directory, sensor + "_label")) or sensor
                values.setdefault(name, value / 1000)
                values[f"{name}/{label}"] = value / 1000
        base = os.path.join(self.system.sys, "class", "thermal")
        for entry in sorted(os.listdir(base)) if os.path.isdir(base) else ():
            if not entry.startswith("thermal_zone"):
                continue
            value = _number(_read(os.path.join(base, entry, "temp")))
            if value is not None:
                values.setdefault(_read(os.path.join(base, entry, "type")) or entry, value / 1000)
        if values:
            values["max"] = max(values.values())
        return values


class Battery(Source):
    """battery.percent, status (Charging, Discharging, Full …), present, plugged (on mains) of
    the first battery, and battery[BAT1].percent … of each."""

    def read(self, needed, now):
        base = os.path.join(self.system.sys, "class", "power_supply")
        values = {"present": False, "plugged": False}
        first = None
        for entry in sorted(os.listdir(base)) if os.path.isdir(base) else ():
            directory = os.path.join(base, entry)
            kind = _read(os.path.join(directory, "type"))
            if kind == "Mains" and _read(os.path.join(directory, "online")) == "1":
                values["plugged"] = True
            if kind != "Battery" or _read(os.path.join(directory, "present")) == "0":
                continue
            capacity = _number(_read(os.path.join(directory, "capacity")))
            if capacity is None:
                now_charge = _number(
                    _read(os.path.join(directory, "energy_now"))
                    or _read(os.path.join(directory, "charge_now"))
                )
                full = _number(
                    _read(os.path.join(directory, "energy_full"))
                    or _read(os.path.join(directory, "charge_full"))
                )
                capacity = 100 * now_charge / full if now_charge is not None and full else None
            battery = {
                "percent": capacity,
                "status": _read(os.path.join(directory, "status")) or "Unknown",
            }
            values[entry] = battery
            if first is None:
                first = battery
        if first:
            values.update(first, present=True)
        return values


class Host(Source):
    """host.name, host.address (the first address that is not loopback, IPv4 first),
    host.addresses (all of them, comma-separated), host.interfaces[eth0] (that one's first)."""

    def read(self, needed, now):
        values = {"name": socket.gethostname()}
        ipv4, ipv6, interfaces = [], [], {}
        try:
            addresses = psutil.net_if_addrs()
        except OSError:
            addresses = {}
        for interface, entries in addresses.items():
            for entry in entries:
                if entry.family not in (socket.AF_INET, socket.AF_INET6):
                    continue
                address = entry.address.split("%")[0]
                interfaces.setdefault(interface, address)
                if interface == "lo" or address in ("127.0.0.1", "::1"):
                    continue
                (ipv4 if entry.family == socket.AF_INET else ipv6).append(address)
        everything = ipv4 + ipv6
        values.update(
            address=everything[0] if everything else "",
            addresses=", ".join(everything),
            interfaces=interfaces,
        )
        return values


class Clock(Source):
    """time.hour, minute, second, day, month, year, weekday (its name), date (2025-01-31), time
    (14:05), seconds (since the epoch) in local time."""

    def read(self, needed, now):
        moment = time.localtime(now)
        return {
            "hour": moment.tm_hour,
            "minute": moment.tm_min,
            "second": moment.tm_sec,
            "day": moment.tm_mday,
            "month": moment.tm_mon,
            "year": moment.tm_year,
            "weekday": time.strftime("%A", moment),
            "date": time.strftime("%Y-%m-%d", moment),
            "time": time.strftime("%H:%M", moment),
            "seconds": int(now),
        }


class Command(Source):
    """[source.NAME] command = [...]: NAME.text (the output, without its last newline),
    NAME.lines[N], NAME.value (the output as a number, if it is one), NAME.status (the exit
    status; None after the time-out). Runs without a shell unless shell = true."""

    def __init__(self, system, declared):
        super().__init__(system)
        self.declared = declared

    def read(self, needed, now):
        try:
            done = subprocess.run(
                self.declared.command[0] if self.declared.shell else self.declared.command,
                shell=self.declared.shell,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=self.declared.timeout,
                check=False,
            )
        except subprocess.TimeoutExpired:
            return {"text": "", "lines": [], "value": None, "status": None, "error": "timed out"}
        except OSError as error:
            return {"text": "", "lines": [], "value": None, "status": None, "error": error.strerror}
        text = done.stdout.decode("utf-8", "replace").rstrip("\n")
        return {
            "text": text,
            "lines": text.split("\n"),
            "value": _number(text.strip()),
            "status": done.returncode,
            "error": "",
        }


class Background(Source):
    """Reads Source in a thread of its own (a command may take up to its time-out, which the
    loop does not wait for): read() starts a reading unless one is running and gives the last
    one's data; Notify() is called when a reading is done, latest() then gives its data."""

    def __init__(self, source, notify):
        super().__init__(source.system)
        self._source = source
        self._notify = notify
        self._latest = None
        self._running = None
        self._lock = threading.Lock()

    def read(self, needed, now):
        with self._lock:
            if self._running is None or not self._running.is_alive():
                self._running = threading.Thread(
                    target=self._run, args=(needed, now), name="command", daemon=True
                )
                self._running.start()
            return self._latest

    def _run(self, needed, now):
        values = self._source.read(needed, now)
        with self._lock:
            self._latest = values
        self._notify()

    def latest(self):
        with self._lock:
            return self._latest

    def wait(self):
        """The data once the reading running is done."""
        running = self._running
        if running is not None:
            running.join()
        return self.latest()

    def close(self):
        self._source.close()


class FileContent(Source):
    """[source.NAME] file = "...": NAME.text, NAME.lines[N], NAME.value (a number, if it is
    one); empty while the file cannot be read."""

    def __init__(self, system, declared):
        super().__init__(system)
        self.declared = declared

    def read(self, needed, now):
        text = _read(os.path.expanduser(self.declared.file))
        if text is None:
            return {"text": "", "lines": [], "value": None}
        return {"text": text, "lines": text.split("\n"), "value": _number(text)}


BUILT_IN = {
    "cpu": Cpu,
    "memory": Memory,
    "swap": Swap,
    "load": Load,
    "uptime": Uptime,
    "fs": FileSystems,
    "disk": Disks,
    "net": Network,
    "temp": Temperatures,
    "battery": Battery,
    "host": Host,
    "time": Clock,
}
