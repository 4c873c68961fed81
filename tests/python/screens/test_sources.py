"""The data sources against a fake /proc and /sys tree (and the machine's own where a source
reads nothing else: file systems, the host's name)."""

import os
import socket
import time

import pytest

from velquon.screens import sources
from velquon.screens.layout import Layout


@pytest.fixture
def system(fake_system):
    return sources.System(str(fake_system.root))


def test_cpu_is_the_share_of_busy_time_since_the_last_reading(fake_system, system):
    cpu = sources.Cpu(system)
    # 300 more jiffies in all, 120 of them busy (user 60, system 60); core 0 all busy.
    fake_system.stat(
        [160, 0, 160, 980, 0, 0, 0], [[110, 0, 110, 400, 0, 0, 0], [50, 0, 50, 580, 0, 0, 0]]
    )
    values = cpu.read(set(), time.time())
    assert values["percent"] == pytest.approx(40.0)
    assert values["user"] == pytest.approx(20.0)
    assert values["cores"] == [pytest.approx(100.0), pytest.approx(0.0)]
    assert values["count"] == 2
    # Nothing happened since: no share of nothing.
    assert cpu.read(set(), time.time())["percent"] == 0.0


def test_memory_swap_load_and_uptime(system):
    memory = sources.Memory(system).read(set(), 0)
    assert memory["total"] == 1000000 * 1024
    assert memory["available"] == 400000 * 1024
    assert memory["percent"] == pytest.approx(60.0)
    swap = sources.Swap(system).read(set(), 0)
    assert swap["total_mb"] == pytest.approx(500000 / 1024)
    assert swap["percent"] == pytest.approx(25.0)
    assert sources.Load(system).read(set(), 0) == {
        "one": 0.5,
        "five": 1.25,
        "fifteen": 2.0,
        "running": 3,
        "processes": 456,
    }
    uptime = sources.Uptime(system).read(set(), 0)
    assert (uptime["days"], uptime["hours"], uptime["minutes"], uptime["text"]) == (
        3,
        4,
        4,
        "3d 04:04",
    )


def test_disk_and_network_rates_count_whole_disks_and_leave_out_loopback(fake_system, system):
    disks, network = sources.Disks(system), sources.Network(system)
    fake_system.diskstats(1000 + 2048, 2000 + 4096)  # 1 MiB read, 2 MiB written (512-byte sectors)
    fake_system.netdev(10000 + 3000, 20000 + 500)
    disk, net = disks.read(set(), 0), network.read(set(), 0)
    # Rates are per second of the time between the readings; their ratios are exact.
    assert disk["sda"]["write"] == pytest.approx(2 * disk["sda"]["read"])
    assert disk["read"] == pytest.approx(disk["sda"]["read"])  # sda1 is not counted twice
    assert net["rx"] == pytest.approx(6 * net["tx"])
    assert net["lo"]["rx"] == 0 and net["eth0"]["rx"] == net["rx"]
    assert disk["read_kb"] == pytest.approx(disk["read"] / 1024)


def test_temperatures_of_hwmon_and_thermal_zones(system):
    values = sources.Temperatures(system).read(set(), 0)
    assert values == {
        "coretemp": 45.0,
        "coretemp/Package id 0": 45.0,
        "coretemp/Core 0": 52.5,
        "nvme": 38.85,
        "nvme/temp1": 38.85,
        "acpitz": 27.8,
        "max": 52.5,
    }


def test_batteries_by_capacity_or_energy_and_the_mains(system):
    values = sources.Battery(system).read(set(), 0)
    assert values["percent"] == 81 and values["status"] == "Charging"
    assert values["present"] and values["plugged"]
    assert values["BAT1"] == {"percent": pytest.approx(50.0), "status": "Discharging"}


def test_no_battery_and_no_sensors_is_no_data_not_an_error(tmp_path):
    empty = sources.System(str(tmp_path))
    assert sources.Battery(empty).read(set(), 0) == {"present": False, "plugged": False}
    assert sources.Temperatures(empty).read(set(), 0) == {}
    assert sources.Load(empty).read(set(), 0) is None


def test_file_systems_named_by_the_layout(system, tmp_path):
    values = sources.FileSystems(system).read({str(tmp_path), "/no/such/place"}, 0)
    usage = os.statvfs(tmp_path)
    assert values[str(tmp_path)]["total"] == usage.f_blocks * usage.f_frsize
    assert "/no/such/place" not in values


def test_host_and_time(system):
    host = sources.Host(system).read(set(), 0)
    assert host["name"] == socket.gethostname()
    assert host["interfaces"]["lo"] == "127.0.0.1"
    assert "127.0.0.1" not in host["addresses"]
    moment = time.mktime((2027, 1, 3, 14, 5, 9, 0, 0, -1))
    clock = sources.Clock(system).read(set(), moment)
    assert (clock["date"], clock["time"], clock["second"], clock["weekday"]) == (
        "2027-01-03",
        "14:05",
        9,
        "Sunday",
    )


def _source(tmp_path, text, name="out"):
    path = tmp_path / "layout.toml"
    path.write_text(
        text + '\n[[page]]\n[[page.widget]]\ntype = "line"\nx1 = 0\ny1 = 0\nx2 = 1\ny2 = 1\n'
    )
    return Layout(str(path), path.read_text()).sources[name]


@pytest.mark.parametrize(
    "setting, text, status",
    [
        # Without a shell the words reach the program as they are.
        ('command = ["echo", "$HOME", "a  b"]', "$HOME a  b", 0),
        ('command = "echo $((6 * 7))"\nshell = true', "42", 0),
        ('command = ["sh", "-c", "echo out; exit 3"]', "out", 3),
    ],
)
def test_command_output(system, tmp_path, setting, text, status):
    values = sources.Command(system, _source(tmp_path, f"[source.out]\n{setting}")).read(set(), 0)
    assert (values["text"], values["status"]) == (text, status)


def test_command_that_outlives_its_time_out_is_ended(system, tmp_path):
    declared = _source(tmp_path, '[source.out]\ncommand = ["sleep", "30"]\ntimeout = 0.2')
    started = time.monotonic()
    values = sources.Command(system, declared).read(set(), 0)
    assert values["status"] is None and values["error"] == "timed out"
    assert time.monotonic() - started < 20


def test_command_that_cannot_start(system, tmp_path):
    declared = _source(tmp_path, '[source.out]\ncommand = ["/no/such/program"]')
    values = sources.Command(system, declared).read(set(), 0)
    assert values["status"] is None and values["error"]


def test_file_content_as_text_lines_and_number(system, tmp_path):
    (tmp_path / "value").write_text("21.5\nsecond\n")
    declared = _source(tmp_path, f'[source.out]\nfile = "{tmp_path / "value"}"')
    values = sources.FileContent(system, declared).read(set(), 0)
    assert values["lines"] == ["21.5", "second"] and values["value"] is None
    (tmp_path / "value").write_text("21.5\n")
    assert sources.FileContent(system, declared).read(set(), 0)["value"] == 21.5
    (tmp_path / "value").unlink()
    assert sources.FileContent(system, declared).read(set(), 0)["text"] == ""
