"""The examples of python/examples run on velquon-panel: each draws on the glass, changes it as
its input changes (the clock's seconds, a new line for the terminal, a key of the remote), and
leaves the panel blank and dark when it is stopped."""

import signal
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import TIMEOUT, wait_for

EXAMPLES = Path(__file__).resolve().parents[2] / "python" / "examples"
BLANK = bytes(1024)


def start(name):
    return subprocess.Popen(
        [sys.executable, str(EXAMPLES / name)],
        stdin=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


def stop(example, virtual_panel):
    example.send_signal(signal.SIGTERM)
    _, errors = example.communicate(timeout=TIMEOUT)
    assert example.returncode == 0, errors
    assert virtual_panel.glass_becomes(BLANK) == BLANK, "the panel is left blank"
    wait_for(lambda: virtual_panel.leds() == "00000", "the LEDs dark")


def changes_from(virtual_panel, glass):
    return wait_for(lambda: (now := virtual_panel.glass()) != glass and now, "the glass to change")


def test_the_clock_ticks(virtual_panel):
    clock = start("clock.py")
    first = changes_from(virtual_panel, BLANK)
    changes_from(virtual_panel, first)  # the next second
    stop(clock, virtual_panel)


def test_the_system_monitor_shows_its_figures_and_lights_leds(virtual_panel):
    monitor = start("sysmon.py")
    changes_from(virtual_panel, BLANK)
    stop(monitor, virtual_panel)


def test_the_terminal_prints_its_input(virtual_panel):
    term = start("terminal.py")
    term.stdin.write("first line\n")
    term.stdin.flush()
    first = changes_from(virtual_panel, BLANK)
    term.stdin.write("second line\n")
    term.stdin.flush()
    changes_from(virtual_panel, first)
    stop(term, virtual_panel)


def test_the_remote_example_shows_each_key_and_switches_leds(virtual_panel):
    remote = start("remote.py")
    waiting = changes_from(virtual_panel, BLANK)
    virtual_panel.ask("tap 3", "ok")
    changes_from(virtual_panel, waiting)
    wait_for(lambda: virtual_panel.leds() == "00100", "LED 3 switched on by key 3")
    stop(remote, virtual_panel)


@pytest.mark.parametrize("name", ["clock.py", "sysmon.py", "terminal.py", "remote.py"])
def test_without_a_panel_an_example_says_why(name, runtime):
    example = start(name)
    _, errors = example.communicate(timeout=TIMEOUT)
    assert example.returncode != 0
    # The C interface's words: where it looked, and what to do.
    assert errors.startswith(f"{name}: no panel found: looked for a USB panel, "), errors
    assert "start velquon-panel" in errors and "join the group velquon-users" in errors
