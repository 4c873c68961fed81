"""Fixtures of velquon-screens' tests: a fake /proc and /sys tree, layouts written to files."""

import textwrap
from pathlib import Path

import pytest

PICTURES = Path(__file__).resolve().parent / "pictures"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


class FakeSystem:
    """/proc and /sys under a directory of the test's own, with the files the sources read.
    stat(), diskstats() and netdev() write new counters (for rates between two readings)."""

    def __init__(self, root):
        self.root = root
        self.proc = root / "proc"
        self.sys = root / "sys"
        self.stat(
            [100, 0, 100, 800, 0, 0, 0], [[50, 0, 50, 400, 0, 0, 0], [50, 0, 50, 400, 0, 0, 0]]
        )
        write(
            self.proc / "meminfo",
            textwrap.dedent(
                """\
            MemTotal:        1000000 kB
            MemFree:          200000 kB
            MemAvailable:     400000 kB
            Buffers:           50000 kB
            Cached:           150000 kB
            SwapCached:            0 kB
            Active:           300000 kB
            Inactive:         200000 kB
            Shmem:             10000 kB
            SReclaimable:      20000 kB
            SwapTotal:        500000 kB
            SwapFree:         375000 kB
            """
            ),
        )
        write(self.proc / "vmstat", "pswpin 10\npswpout 20\n")
        write(self.proc / "loadavg", "0.50 1.25 2.00 3/456 7890\n")
        write(self.proc / "uptime", "273845.12 1000.00\n")
        self.diskstats(1000, 2000)
        self.netdev(10000, 20000)
        hwmon = self.sys / "class" / "hwmon"
        write(hwmon / "hwmon0" / "name", "coretemp\n")
        write(hwmon / "hwmon0" / "temp1_input", "45000\n")
        write(hwmon / "hwmon0" / "temp1_label", "Package id 0\n")
        write(hwmon / "hwmon0" / "temp2_input", "52500\n")
        write(hwmon / "hwmon0" / "temp2_label", "Core 0\n")
        write(hwmon / "hwmon1" / "name", "nvme\n")
        write(hwmon / "hwmon1" / "temp1_input", "38850\n")
        write(self.sys / "class" / "thermal" / "thermal_zone0" / "type", "acpitz\n")
        write(self.sys / "class" / "thermal" / "thermal_zone0" / "temp", "27800\n")
        supply = self.sys / "class" / "power_supply"
        write(supply / "AC" / "type", "Mains\n")
        write(supply / "AC" / "online", "1\n")
        write(supply / "BAT0" / "type", "Battery\n")
        write(supply / "BAT0" / "present", "1\n")
        write(supply / "BAT0" / "capacity", "81\n")
        write(supply / "BAT0" / "status", "Charging\n")
        write(supply / "BAT1" / "type", "Battery\n")
        write(supply / "BAT1" / "present", "1\n")
        write(supply / "BAT1" / "energy_now", "20000000\n")
        write(supply / "BAT1" / "energy_full", "40000000\n")
        write(supply / "BAT1" / "status", "Discharging\n")
        (self.sys / "block" / "sda").mkdir(parents=True)

    def stat(self, total, cores):
        lines = ["cpu  " + " ".join(map(str, total + [0, 0, 0]))]
        lines += [f"cpu{n} " + " ".join(map(str, core + [0, 0, 0])) for n, core in enumerate(cores)]
        lines += [
            "intr 0",
            "ctxt 0",
            "btime 1700000000",
            "processes 1",
            "procs_running 1",
            "procs_blocked 0",
        ]
        write(self.proc / "stat", "\n".join(lines) + "\n")

    def diskstats(self, read_sectors, written_sectors):
        # major minor name reads merged sectors ms writes merged sectors ms ...
        write(
            self.proc / "diskstats",
            f"   8       0 sda 10 0 {read_sectors} 5 20 0 {written_sectors} 7 0 12 12 0 0 0 0 0 0\n"
            f"   8       1 sda1 10 0 {read_sectors} 5 20 0 {written_sectors} 7 0 12 12 0 0 0 0 0 0\n",
        )

    def netdev(self, received, sent):
        header = (
            "Inter-|   Receive                                                |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        )
        row = "{:>6}: {} 10 0 0 0 0 0 0 {} 10 0 0 0 0 0 0\n"
        write(
            self.proc / "net" / "dev",
            header + row.format("lo", 5000, 5000) + row.format("eth0", received, sent),
        )


@pytest.fixture
def fake_system(tmp_path):
    return FakeSystem(tmp_path / "root")


@pytest.fixture
def layout_file(tmp_path):
    """Writes a layout (dedented) to a file; its path."""

    def make(text, name="layout.toml"):
        path = tmp_path / name
        path.write_text(textwrap.dedent(text))
        return path

    return make


from session_bus import session_bus, start_player  # noqa: E402,F401 - fixtures of MPRIS tests
