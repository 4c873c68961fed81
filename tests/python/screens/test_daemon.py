"""The program's loop, one turn at a time at given times: pages by timer, key and condition;
drawing only when a widget's state changed, sending only a changed picture; the file read
again when it changes, a broken one refused with the last good layout kept."""

import os
import textwrap

import pytest

from velquon.screens import layout as layouts
from velquon.screens.daemon import Screens

PAGES = """\
[screens]
font = "builtin"
rotate = 10

[source.flag]
file = "{flag}"

[[page]]
name = "one"
key = "1"
[[page.widget]]
type = "text"
text = "one {{flag.text}}"

[[page]]
name = "two"
key = "2"
seconds = 4
priority = "background"
[[page.widget]]
type = "text"
text = "two"

[[page]]
name = "alarm"
key = "3"
when = "flag.value == 1"
priority = "foreground"
[[page.widget]]
type = "rect"
w = 10
h = 10
"""


class CountingPanel:
    """Stands in for velquon.Panel where only the frames written and the screen's settings are
    counted (calls, in their order)."""

    def __init__(self):
        self.frames = []
        self.calls = []

    def write_frame(self, frame):
        self.frames.append(bytes(frame))
        self.calls.append("frame")

    def set_screen(self, priority, name=None, duration=None):
        self.calls.append((priority, name))


@pytest.fixture
def screens(tmp_path):
    flag = tmp_path / "flag"
    flag.write_text("0\n")
    path = tmp_path / "layout.toml"
    path.write_text(PAGES.format(flag=flag))
    messages = []
    screens = Screens(str(path), layouts.load(str(path)), log=messages.append)
    screens.panel = CountingPanel()
    screens.flag = flag
    screens.messages = messages
    return screens


def names(screens):
    return screens.layout.pages[screens.page].name


def test_the_timer_turns_the_pages_each_after_its_seconds(screens):
    shown = []
    for moment in range(0, 30):
        screens.turn(moment=float(moment), now=1e9 + moment)
        shown.append(names(screens))
    # one for 10 s, two for its own 4 s; alarm is left out while its condition is false.
    assert shown == ["one"] * 10 + ["two"] * 4 + ["one"] * 10 + ["two"] * 4 + ["one"] * 2


def test_keys_choose_pages_and_step_through_them(screens):
    screens.turn(moment=0.0, now=1e9)
    screens.key(2, 1.0)
    assert names(screens) == "two"
    screens.key(22, 1.5)  # left: the previous page
    assert names(screens) == "one"
    screens.key(33, 1.6)  # channel down: the previous page, around to the last one shown
    assert names(screens) == "two"
    screens.key(3, 2.0)  # alarm's condition does not hold: not shown
    assert names(screens) == "two"
    # The timer counts from the key: two stays its 4 s from then.
    screens.key(23, 2.0)
    screens.key(2, 2.0)
    screens.turn(moment=5.9, now=1e9 + 5.9)
    assert names(screens) == "two"
    screens.turn(moment=6.1, now=1e9 + 6.1)
    assert names(screens) == "one"


def test_a_page_with_a_condition_comes_and_goes_with_its_data(screens):
    screens.turn(moment=0.0, now=1e9)
    screens.flag.write_text("1\n")
    screens.turn(moment=1.0, now=1e9 + 1)  # the file source is read every second (check)
    screens.key(3, 1.0)
    assert names(screens) == "alarm"
    screens.flag.write_text("0\n")
    screens.turn(moment=2.0, now=1e9 + 2)
    assert names(screens) != "alarm"


def test_the_screen_takes_the_priority_of_each_page_shown(screens):
    """Set when the page shown asks for another priority, after its picture (so that the
    service has it before the priority may show it), and not again while it stays."""
    calls = screens.panel.calls
    for moment in range(0, 10):
        screens.turn(moment=float(moment), now=1e9 + moment)
    assert calls == ["frame", ("info", "velquon-screens")]  # one: the file's priority
    screens.turn(moment=10.0, now=1e9 + 10)  # the timer: two
    assert calls[2:] == ["frame", ("background", "velquon-screens")]
    screens.flag.write_text("1\n")
    screens.turn(moment=11.0, now=1e9 + 11)
    screens.key(3, 11.0)
    screens.turn(moment=11.0, now=1e9 + 11)
    assert calls[4:] == ["frame", ("foreground", "velquon-screens")]
    screens.flag.write_text("0\n")  # the alarm ends: the next page, one, and its priority
    screens.turn(moment=12.0, now=1e9 + 12)
    assert names(screens) == "one"
    assert calls[6:] == ["frame", ("info", "velquon-screens")]
    # The file read again with another name and priority: set again, though the page and its
    # picture stay (no frame).
    with open(screens.path) as file:
        text = file.read()
    with open(screens.path, "w") as file:
        file.write(
            text.replace("[screens]\n", '[screens]\nname = "clock"\npriority = "background"\n')
        )
    screens._reload()
    screens.turn(moment=13.0, now=1e9 + 13)
    assert calls[8:] == [("background", "clock")]


def test_only_a_changed_picture_is_drawn_and_sent(screens, monkeypatch):
    renders = []
    for page in screens.layout.pages:
        original = page.render
        monkeypatch.setattr(
            page,
            "render",
            lambda context, original=original: renders.append(1) or original(context),
        )
    for moment in range(0, 9):  # page one, its data the same: one picture
        screens.turn(moment=float(moment), now=1e9 + moment)
    assert (len(renders), len(screens.panel.frames)) == (1, 1)
    screens.flag.write_text("0\n")  # written again, the same: read, nothing drawn
    screens.turn(moment=9.0, now=1e9 + 9)
    assert (len(renders), len(screens.panel.frames)) == (1, 1)
    screens.flag.write_text("5\n")
    screens.turn(moment=9.5, now=1e9 + 9.5)  # not read yet: it was read at 9 s, every 1 s
    assert len(screens.panel.frames) == 1
    screens.turn(moment=10.0, now=1e9 + 10)  # read; and the timer turns to page two
    screens.key(1, 10.0)
    screens.turn(moment=10.0, now=1e9 + 10)
    assert len(screens.panel.frames) == 3  # page two, then one with "5"
    assert screens.panel.frames[-1] != screens.panel.frames[0]


def test_the_next_turn_is_when_something_is_due(screens):
    assert screens.turn(moment=0.0, now=1e9) == pytest.approx(1.0)  # the file source's next reading
    clock = screens.path.replace("layout.toml", "clock.toml")
    with open(clock, "w") as file:
        file.write(
            '[screens]\nfont = "builtin"\n[[page]]\n[[page.widget]]\ntype = "clock"\nformat = "%H:%M"\n'
        )
    minutes = Screens(clock, layouts.load(clock), log=print)
    minutes.panel = CountingPanel()
    # A clock of minutes, 20 s into a minute: nothing to do for 40 s.
    assert minutes.turn(moment=100.0, now=60 * 1000 + 20.0) == pytest.approx(140.0, abs=0.01)
    assert len(minutes.panel.frames) == 1
    assert minutes.turn(moment=140.0, now=60 * 1000 + 60.0) == pytest.approx(200.0, abs=0.01)
    assert len(minutes.panel.frames) == 2


def test_a_changed_file_is_read_again_and_a_broken_one_refused(screens):
    screens.turn(moment=0.0, now=1e9)
    path = screens.path
    with open(path, "a") as file:
        file.write('[[page]]\nname = "four"\nkey = "4"\n')
    screens._reload()
    assert [page.name for page in screens.layout.pages] == ["one", "two", "alarm", "four"]
    screens.turn(moment=1.0, now=1e9 + 1)
    screens.key(4, 1.0)
    assert names(screens) == "four"
    good = screens.layout
    with open(path, "a") as file:
        file.write('[[page.widget]]\ntype = "dial"\n')
    screens._reload()
    assert screens.layout is good
    line = len(open(path).read().splitlines())
    assert screens.messages[-1] == (
        f"{path}:{line}: unknown widget type 'dial' (one of text, clock, bar, gauge, graph, image, "
        "icon, line, rect, invert); the last good layout stays"
    )
    # Not read again until it changes again.
    screens._reload()
    assert len([m for m in screens.messages if "dial" in m]) == 1


def test_sources_are_read_as_the_page_shown_needs_them(tmp_path, fake_system, monkeypatch):
    from velquon.screens import sources

    reads = []
    for name, cls in (("cpu", sources.Cpu), ("load", sources.Load)):
        original = cls.read
        monkeypatch.setattr(
            cls,
            "read",
            lambda self, needed, now, original=original, name=name: reads.append(name)
            or original(self, needed, now),
        )
    path = tmp_path / "layout.toml"
    path.write_text(
        textwrap.dedent(
            """\
        [screens]
        font = "builtin"
        [[page]]
        [[page.widget]]
        type = "text"
        text = "{cpu.percent:.0f}"
        every = 2
        [[page]]
        key = "2"
        [[page.widget]]
        type = "text"
        text = "{load.one}"
        """
        )
    )
    screens = Screens(str(path), layouts.load(str(path)), root=str(fake_system.root), log=print)
    screens.panel = CountingPanel()
    wakes = [screens.turn(moment=float(moment), now=1e9 + moment) for moment in range(0, 7)]
    # The processor's first counters at 0 s, its readings every 2 s from then; the load, on a
    # page not shown, never.
    assert reads == ["cpu"] * 3
    assert wakes[0] == pytest.approx(2.0)
    screens.key(2, 7.0)
    screens.turn(moment=7.0, now=1e9 + 7)
    assert reads[-1] == "load"


def test_a_command_runs_beside_the_loop(tmp_path):
    """The loop does not wait for a command: its output comes as an event when it is done."""
    go = tmp_path / "go"
    path = tmp_path / "layout.toml"
    path.write_text(
        textwrap.dedent(
            f"""\
            [screens]
            font = "builtin"
            [source.slow]
            command = ["sh", "-c", "while [ ! -e {go} ]; do sleep 0.01; done; echo done"]
            timeout = 60
            [[page]]
            [[page.widget]]
            type = "text"
            text = "{{slow.text}}"
            """
        )
    )
    screens = Screens(str(path), layouts.load(str(path)), log=print)
    screens.panel = CountingPanel()
    screens.turn(moment=0.0, now=1e9)  # returns while the command waits
    assert screens.data["slow"] is None
    go.touch()
    assert screens.events.get(timeout=30) == ("changed", "slow")
    screens.changed("slow")
    screens.turn(moment=0.5, now=1e9 + 0.5)
    assert screens.data["slow"]["text"] == "done"
    assert len(screens.panel.frames) == 2
