"""Fixtures of the Python package's tests: velquon-panel, driven through its test control, in a
runtime directory of each test's own, which the package under test then finds as its panel.

ctest (label python) runs them with these environment variables:
  VELQUON_PANEL_PROGRAM   velquon-panel of the build tree
  VELQUON_TOOL            velquon of the build tree (for the picture compared with `velquon show`)
  VELQUON_PANEL_LIBRARY   libvelquon-panel.so.0 of the build tree (read by the package itself)
"""

import os
import queue
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

# Far above the slowest run seen: the programs may run under sanitizers on a busy machine.
TIMEOUT = 30.0


def program_environment(**settings):
    """The environment for a program of the build tree: this one's, without the sanitizer
    runtime that may be preloaded into Python for a sanitized library (the programs carry their
    own), with Settings."""
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    environment.update(settings)
    return environment


def wait_for(condition, what):
    """Waits until condition() is true (polling), failing the test after TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.02)


class VirtualPanel:
    """velquon-panel --test-control: asks it a line, reads its answer."""

    def __init__(self, runtime):
        self.runtime = runtime
        environment = program_environment(QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=str(runtime))
        self.process = subprocess.Popen(
            [os.environ["VELQUON_PANEL_PROGRAM"], "--test-control"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            env=environment,
            text=True,
            bufsize=1,
        )
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        status = self.ask("status")
        assert " path=/" in status, status

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next(self, prefix):
        """The next line that starts with Prefix (lines printed as things happen are skipped)."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                pytest.fail(f"velquon-panel gave no line starting with {prefix!r}")
            if line is None:
                pytest.fail(f"velquon-panel ended before a line starting with {prefix!r}")
            if line.startswith(prefix):
                return line

    def ask(self, command, prefix=None):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.next(prefix or command.split()[0])

    def glass(self):
        """The glass: 1024 bytes, a set bit a dark dot."""
        return bytes.fromhex(self.ask("glass").split()[1])

    def glass_becomes(self, frame):
        """Waits until the glass shows Frame; returns what it showed last."""
        shown = None

        def shows():
            nonlocal shown
            shown = self.glass()
            return shown == frame

        deadline = time.monotonic() + TIMEOUT
        while not shows() and time.monotonic() < deadline:
            time.sleep(0.02)
        return shown

    def leds(self):
        return self.ask("leds").split()[1]

    def reports(self):
        return int(self.ask("reports").split()[1])

    def connected(self):
        return "connected=1" in self.ask("status")

    def quit(self):
        if self.process.poll() is None:
            self.ask("quit", "ok")
            self.process.wait(TIMEOUT)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture(autouse=True)
def runtime(tmp_path, monkeypatch):
    """A runtime directory of the test's own, where velquon-panel offers its panel and where the
    package under test looks for one; and no shared panel: every test is sealed from the panels of
    the machine it runs on."""
    directory = tmp_path / "run"
    directory.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(directory))
    monkeypatch.setenv("VELQUON_SHARED_DIR", "")
    return directory


@pytest.fixture
def start_panel(runtime):
    """Starts velquon-panel (each call one more, e.g. after one quit); all end with the test."""
    started = []

    def start():
        panel = VirtualPanel(runtime)
        started.append(panel)
        return panel

    yield start
    for panel in started:
        panel.kill()


@pytest.fixture
def virtual_panel(start_panel):
    return start_panel()
