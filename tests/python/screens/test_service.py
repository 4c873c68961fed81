"""velquon-screens as one screen of the panel service: velquon-share holding a velquon-panel of
the test's own, another program's screen at info beside it, and a page at foreground whose
`when` follows a file: the glass shows that page while the file says 1, the other program's
picture while it says 0, and the page again when the service starts again.

Needs velquon-share of the build tree (VELQUON_SHARE_PROGRAM); everything runs in directories
of the test's own, never the machine's /run/velquon-share."""

import grp
import os
import subprocess
import sys
import textwrap
import time

import pytest
from test_program import PYTHON_DIR, TIMEOUT, run_program  # noqa: F401 - a fixture of the program

from velquon.picture import frame_bytes
from velquon.screens import layout as layouts

pytestmark = pytest.mark.skipif(
    not os.environ.get("VELQUON_SHARE_PROGRAM"), reason="velquon-share is not in this build"
)

LAYOUT = """\
[screens]
font = "builtin"
name = "screens under test"
priority = "background"

[source.playing]
file = "{flag}"

[[page]]
name = "idle"
when = "playing.value != 1"
[[page.widget]]
type = "text"
x = 2
y = 2
text = "idle"

[[page]]
name = "playing"
when = "playing.value == 1"
priority = "foreground"
[[page.widget]]
type = "rect"
x = 10
y = 10
w = 100
h = 40
fill = true
[[page.widget]]
type = "invert"
x = 30
y = 20
w = 20
h = 20
"""

# The other program: a screen at info showing a picture of its own until its input closes.
OTHER = textwrap.dedent(
    """\
    import sys
    import velquon
    frame = bytes(range(256)) * 4
    with velquon.Panel(priority="info", name="other") as panel:
        panel.write_frame(frame)
        print("shown", flush=True)
        sys.stdin.read()
    """
)


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.02)


class Service:
    """velquon-share holding velquon-panel (its socket in the runtime directory), offering the
    panel in a directory of the test's own to the programs of the test's group; its log in a
    file of each start."""

    def __init__(self, runtime, tmp_path, virtual_panel):
        self.runtime, self.tmp_path, self.panel = runtime, tmp_path, virtual_panel
        self.shared = tmp_path / "shared"
        self.shared.mkdir(mode=0o755)
        self.process, self.starts = None, 0
        # The programs find the shared panel only: no runtime directory of velquon-panel's.
        alone = tmp_path / "programs"
        alone.mkdir(mode=0o700)
        self.environment = {"VELQUON_SHARED_DIR": str(self.shared), "XDG_RUNTIME_DIR": str(alone)}

    def start(self):
        self.starts += 1
        self.log_path = self.tmp_path / f"share-{self.starts}.log"
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(
                [
                    os.environ["VELQUON_SHARE_PROGRAM"],
                    "--panel-socket",
                    str(self.runtime / "velquon"),
                    "--directory",
                    str(self.shared),
                    "--group",
                    grp.getgrgid(os.getegid()).gr_name,
                    "--no-input-device",
                ],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                # Without the sanitizer's runtime preloaded for Python: the program has its own.
                env={key: value for key, value in os.environ.items() if key != "LD_PRELOAD"},
            )
        wait_for(
            lambda: self.panel.connected()
            and any(entry.is_socket() for entry in self.shared.iterdir()),
            "velquon-share to hold velquon-panel and offer the shared panel",
        )

    def log(self):
        return self.log_path.read_text()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def service(runtime, tmp_path, virtual_panel):
    service = Service(runtime, tmp_path, virtual_panel)
    service.start()
    yield service
    service.stop()


def test_a_foreground_page_takes_the_panel_while_its_condition_holds(
    service, virtual_panel, run_program, tmp_path, monkeypatch
):
    for name, value in service.environment.items():
        monkeypatch.setenv(name, value)
    other = subprocess.Popen(
        [sys.executable, "-c", OTHER],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        env=dict(os.environ, PYTHONPATH=str(PYTHON_DIR)),
        text=True,
    )
    try:
        assert other.stdout.readline() == "shown\n"
        others = bytes(range(256)) * 4
        assert virtual_panel.glass_becomes(others) == others

        flag = tmp_path / "playing"
        flag.write_text("0\n")
        path = tmp_path / "screens.toml"
        path.write_text(LAYOUT.format(flag=flag))
        layout = layouts.load(str(path))
        playing = frame_bytes(layouts.render(layout, 1, {}))
        program = run_program(path)
        program.said("page idle")
        assert virtual_panel.glass_becomes(others) == others  # the idle page, in the background

        flag.write_text("1\n")
        program.said("priority foreground")
        assert virtual_panel.glass_becomes(playing) == playing
        program.said("shown")

        flag.write_text("0\n")
        program.said("priority background")
        assert virtual_panel.glass_becomes(others) == others
        program.said("hidden")

        flag.write_text("1\n")  # and again
        assert virtual_panel.glass_becomes(playing) == playing

        # The service starts again: the screen is told again, its name and the page's priority.
        service.stop()
        service.start()
        wait_for(
            lambda: '"screens under test"' in service.log()
            and "asks to be foreground" in service.log(),
            "the screen's name and priority told to the new service",
        )
        assert virtual_panel.glass_becomes(playing) == playing, service.log()
    finally:
        other.stdin.close()
        other.wait(TIMEOUT)


# A screen at the priority and name given on the command line, drawn once, until its input closes.
SCREEN = textwrap.dedent(
    """\
    import sys
    import velquon
    with velquon.Panel(priority=sys.argv[1], name=sys.argv[2]) as panel:
        panel.write_frame(bytes([int(sys.argv[3])]) * velquon.FRAME_BYTES)
        print("drawn", flush=True)
        sys.stdin.read()
    """
)


def test_panels_lists_the_shared_panels_screens(service, virtual_panel, monkeypatch):
    for name, value in service.environment.items():
        monkeypatch.setenv(name, value)
    import velquon

    programs = []
    try:
        for priority, name, fill in (("info", "clock", 0x0F), ("foreground", "doorbell", 0xF0)):
            program = subprocess.Popen(
                [sys.executable, "-c", SCREEN, priority, name, str(fill)],
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                env=dict(os.environ, PYTHONPATH=str(PYTHON_DIR)),
                text=True,
            )
            programs.append(program)
            assert program.stdout.readline() == "drawn\n"
        doorbell = bytes([0xF0]) * 1024
        assert virtual_panel.glass_becomes(doorbell) == doorbell

        def screens():
            shared = [panel for panel in velquon.panels() if panel.origin == "shared"]
            assert len(shared) == 1, shared
            return shared[0].screens

        wait_for(lambda: len(screens()) == 2, "both screens listed")
        listed = {screen.name: screen for screen in screens()}
        assert set(listed) == {"clock", "doorbell"}
        assert listed["clock"].priority is velquon.Priority.INFO
        assert listed["doorbell"].priority is velquon.Priority.FOREGROUND
        assert listed["doorbell"].shown and not listed["clock"].shown
        assert [listed["clock"].pid, listed["doorbell"].pid] == [p.pid for p in programs]
        assert all(screen.uid == os.getuid() for screen in listed.values())
        assert all(screen.program.startswith("python") for screen in listed.values()), listed

        told = subprocess.run(
            [sys.executable, "-m", "velquon"],
            capture_output=True,
            text=True,
            env=dict(os.environ, PYTHONPATH=str(PYTHON_DIR)),
            timeout=TIMEOUT,
        ).stdout
        doorbell_line = (
            f"pid={programs[1].pid} uid={os.getuid()}"
            ' name="doorbell" priority=foreground shown=yes'
        )
        assert doorbell_line in told, told
        assert 'name="clock" priority=info shown=no' in told, told

        # The doorbell goes: the clock is shown, and the listing says so.
        programs[1].stdin.close()
        programs[1].wait(TIMEOUT)
        wait_for(lambda: [(s.name, s.shown) for s in screens()] == [("clock", True)], "clock shown")
    finally:
        for program in programs:
            if program.stdin and not program.stdin.closed:
                program.stdin.close()
            program.wait(TIMEOUT)


def test_panels_lists_no_screens_for_a_panel_of_one_program(virtual_panel):
    import velquon

    found = velquon.panels()
    assert [panel.origin for panel in found] == ["socket"]
    assert found[0].screens == ()
