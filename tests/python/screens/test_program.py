"""velquon-screens as users run it, against velquon-panel: the glass shows the layout, the
remote's keys switch pages, a file changed on disk shows at once, a broken one is refused while
the last good layout stays, the panel going away and coming back is followed, and a bad file
at the start is refused with nothing drawn."""

import os
import queue
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from velquon.picture import frame_bytes
from velquon.screens import layout as layouts

PYTHON_DIR = Path(__file__).resolve().parents[3] / "python"
TIMEOUT = 30.0

LAYOUT = """\
[screens]
font = "builtin"

[[page]]
name = "first"
key = "1"
[[page.widget]]
type = "rect"
x = 2
y = 2
w = 60
h = 20
[[page.widget]]
type = "text"
x = 6
y = 8
text = "{words}"

[[page]]
name = "second"
key = "2"
[[page.widget]]
type = "rect"
x = 64
y = 30
w = 60
h = 30
fill = true
[[page.widget]]
type = "invert"
x = 0
y = 0
w = 20
h = 64
"""


class Program:
    def __init__(self, path, *arguments):
        environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIR), PYTHONDONTWRITEBYTECODE="1")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "velquon.screens", "-v", *arguments, str(path)],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            env=environment,
        )
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def said(self, words):
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                pytest.fail(f"velquon-screens did not say {words!r}")
            if line is None:
                pytest.fail(f"velquon-screens ended before saying {words!r}")
            if words in line:
                return line

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                return self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


@pytest.fixture
def run_program():
    started = []

    def run(path, *arguments):
        program = Program(path, *arguments)
        started.append(program)
        return program

    yield run
    for program in started:
        program.stop()


def picture(path, page):
    """The frame of a page of the layout file, as the glass shows it (a set bit dark)."""
    return frame_bytes(layouts.render(layouts.load(str(path)), page, {}))


def test_the_glass_follows_the_layout_its_keys_and_its_file(
    virtual_panel, run_program, tmp_path, start_panel
):
    path = tmp_path / "screens.toml"
    path.write_text(LAYOUT.format(words="hello"))
    first, second = picture(path, 0), picture(path, 1)
    program = run_program(path)
    assert virtual_panel.glass_becomes(first) == first
    virtual_panel.ask("tap 2", "sent")
    assert virtual_panel.glass_becomes(second) == second
    virtual_panel.ask("tap 22", "sent")  # left: the previous page
    assert virtual_panel.glass_becomes(first) == first

    path.write_text(LAYOUT.format(words="changed on disk"))
    changed = picture(path, 0)
    assert changed != first
    assert virtual_panel.glass_becomes(changed) == changed
    program.said("read again")

    path.write_text(
        LAYOUT.format(words="broken") + '[[page.widget]]\ntype = "rect"\nw = 300\nh = 4\n'
    )
    line = len(path.read_text().splitlines()) - 1
    assert program.said("the last good layout stays") == (
        f"velquon-screens: {path}:{line}: w = 300 of a rect widget at x = 0 is off the glass "
        "(x + w at most 128); the last good layout stays"
    )
    assert virtual_panel.glass() == changed

    # The panel goes away (velquon-panel quits) and another comes: it shows the page again.
    virtual_panel.quit()
    again = start_panel()
    assert again.glass_becomes(changed) == changed
    again.ask("tap 2", "sent")
    assert again.glass_becomes(second) == second

    assert program.stop() == 0
    assert again.glass_becomes(bytes(1024)) == bytes(1024)  # left blank


def test_a_bad_file_at_the_start_is_refused_and_nothing_drawn(virtual_panel, run_program, tmp_path):
    path = tmp_path / "screens.toml"
    path.write_text(
        '[[page]]\n[[page.widget]]\ntype = "text"\ntext = "x"\nfont = "No Such Font Family"\n'
    )
    program = run_program(path)
    message = program.said("velquon-screens:")
    assert program.process.wait(TIMEOUT) == 2
    assert message.startswith(f"velquon-screens: {path}:5: font of a text widget: no font named")
    assert virtual_panel.reports() == 0
    assert not virtual_panel.connected()


def test_a_static_page_sends_nothing_more(virtual_panel, run_program, tmp_path):
    """After its picture, a page whose data does not change sends no report, whatever the
    program does meanwhile (its file read again, a key that no page has)."""
    path = tmp_path / "screens.toml"
    path.write_text(LAYOUT.format(words="still"))
    program = run_program(path)
    first = picture(path, 0)
    virtual_panel.glass_becomes(first)
    program.said("page first")
    reports = virtual_panel.reports()
    assert reports > 0
    path.write_text(LAYOUT.format(words="still") + "\n# the same layout\n")
    program.said("read again")
    virtual_panel.ask("tap 7", "sent")
    program.said("key 7")  # taken by the program: no page has it
    assert virtual_panel.glass() == first
    assert virtual_panel.reports() == reports
