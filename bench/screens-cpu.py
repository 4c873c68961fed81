#!/usr/bin/python3
"""velquon-screens with each shipped layout (python/layouts) on a velquon-panel of its own, all
side by side in one run: the CPU time each takes and the output reports its panel takes in over
SECONDS (60 unless given), both per minute, once each shows its first picture. The media layout
runs twice, with nothing playing (its clock page) and with mpv playing on a private session bus
(its now-playing page: the position each second, a scrolling title); a static layout (text and
shapes, no data) shows that a page whose picture does not change sends nothing at all.

    bench/screens-cpu.py BUILD_DIR [SECONDS]   (BUILD_DIR: a Release build with velquon-panel)

CPU time is all the threads' time on a CPU, in nanoseconds from /proc/PID/task/*/schedstat.
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python" / "tests" / "screens"))
from session_bus import Player, SessionBus, tone  # noqa: E402

STATIC = """\
[screens]
font = "DejaVu Sans"
[[page]]
[[page.widget]]
type = "rect"
w = 128
h = 64
[[page.widget]]
type = "text"
x = 8
y = 24
text = "a page that stays"
"""


def cpu_ns(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, IndexError, ValueError):
            pass
    return total


class Run:
    """velquon-panel and velquon-screens with one layout, in a runtime directory of their own."""

    def __init__(self, name, layout, build, work, bus=None):
        self.name = name
        runtime = work / name / "run"
        runtime.mkdir(parents=True, mode=0o700)
        environment = dict(
            os.environ,
            QT_QPA_PLATFORM="offscreen",
            XDG_RUNTIME_DIR=str(runtime),
            PYTHONPATH=str(ROOT / "python"),
            PYTHONDONTWRITEBYTECODE="1",
            VELQUON_PANEL_LIBRARY=str(build / "cinterface" / "libvelquon-panel.so.0"),
        )
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if bus:
            environment["DBUS_SESSION_BUS_ADDRESS"] = bus
        else:
            environment["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={work}/no-bus"
        self.panel = subprocess.Popen(
            [str(build / "panel" / "velquon-panel"), "--test-control"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            env=environment,
            text=True,
            bufsize=1,
        )
        self.ask("status")
        self.screens = subprocess.Popen(
            ["/usr/bin/python3", "-m", "velquon.screens", str(layout)],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=environment,
        )

    def ask(self, command):
        self.panel.stdin.write(command + "\n")
        self.panel.stdin.flush()
        for line in self.panel.stdout:
            if line.startswith(command.split()[0]):
                return line.split()
        raise RuntimeError("velquon-panel ended")

    def reports(self):
        return int(self.ask("reports")[1])

    def end(self):
        self.screens.terminate()
        self.screens.wait(30)
        self.panel.stdin.write("quit\n")
        self.panel.stdin.flush()
        self.panel.wait(30)


def main():
    build = Path(sys.argv[1]).resolve()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        (work / "static.toml").write_text(STATIC)
        tone(
            work / "tone.wav",
            int(seconds) + 120,
            "So What (a title longer than the glass)",
            "Miles Davis",
        )
        bus = SessionBus(work, stderr=subprocess.DEVNULL)
        player = Player(bus, work / "tone.wav")
        layouts = ROOT / "python" / "layouts"
        runs = [
            Run("media, nothing playing", layouts / "media.toml", build, work / "a"),
            Run("media, mpv playing", layouts / "media.toml", build, work / "b", bus.address),
            Run("monitor", layouts / "monitor.toml", build, work / "c"),
            Run("server", layouts / "server.toml", build, work / "d"),
            Run("static page", work / "static.toml", build, work / "e"),
        ]
        try:
            deadline = time.monotonic() + 60
            while not all(run.reports() > 0 for run in runs):
                if time.monotonic() > deadline:
                    raise RuntimeError("a layout showed nothing")
                time.sleep(0.1)
            time.sleep(3)  # past the start: sources' first readings, the player found
            start = [(cpu_ns(run.screens.pid), run.reports()) for run in runs]
            began = time.monotonic()
            time.sleep(seconds)
            elapsed = time.monotonic() - began
            end = [(cpu_ns(run.screens.pid), run.reports()) for run in runs]
        finally:
            for run in runs:
                run.end()
            player.quit()
            bus.close()
    per_minute = 60.0 / elapsed
    print(f"velquon-screens over {elapsed:.1f} s, side by side, each on a velquon-panel of its own")
    print(f"{'layout':26} {'CPU ms/min':>11} {'CPU %':>7} {'reports/min':>12}")
    for run, (cpu0, reports0), (cpu1, reports1) in zip(runs, start, end):
        cpu = (cpu1 - cpu0) / 1e6 * per_minute
        print(
            f"{run.name:26} {cpu:11.1f} {cpu / 600:7.3f} {(reports1 - reports0) * per_minute:12.1f}"
        )
    static = end[-1][1] - start[-1][1]
    print(f"static page: {static} reports in {elapsed:.1f} s")
    return 0 if static == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
