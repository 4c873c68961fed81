"""Each widget drawn from fixed data and compared pixel for pixel with a picture kept beside
the tests (pictures/NAME.png, black on white as on the glass). VELQUON_WRITE_PICTURES=1 writes
the pictures that are missing, to be looked at before they are kept."""

import os
import textwrap
import time

import pytest
from PIL import Image, ImageChops

from velquon.screens import layout as layouts
from velquon.screens.widgets import Context

PICTURES = os.path.join(os.path.dirname(__file__), "pictures")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BITMAP = "/usr/share/fonts/X11/misc/6x10.pcf.gz"
DATA = {
    "cpu": {"percent": 42.0, "cores": [10.0, 95.0]},
    "player": {
        "title": "A rather long title that does not fit",
        "artist": "Artist",
        "playing": True,
    },
    "memory": {"percent": 75.0},
    "load": {"one": 0.5},
}
# 2027-01-03 14:05:09 UTC
NOW = 1798985109.0


@pytest.fixture(autouse=True)
def utc(monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


def load(tmp_path, widgets, screens=""):
    text = f'[screens]\nfont = "{FONT}"\n{screens}\n[[page]]\n'
    for widget in widgets:
        text += "[[page.widget]]\n" + textwrap.dedent(widget).strip() + "\n"
    path = tmp_path / "layout.toml"
    path.write_text(text)
    return layouts.load(str(path))


def check_picture(name, image):
    path = os.path.join(PICTURES, name + ".png")
    if not os.path.exists(path) and os.environ.get("VELQUON_WRITE_PICTURES"):
        image.save(path)
    with Image.open(path) as kept:
        expected = kept.convert("1")
    difference = ImageChops.logical_xor(image.convert("1"), expected).getbbox()
    if difference:
        image.save(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"velquon-screens-{name}.png"))
    assert (
        difference is None
    ), f"{name}: the picture differs from pictures/{name}.png in {difference}"


CASES = {
    "text": [
        'type = "text"\ntext = "CPU {cpu.percent:3.0f}%"',
        'type = "text"\ny = 12\nw = 128\ntext = "centre"\nalign = "center"',
        'type = "text"\ny = 24\ntext = "{load.one:.2f}"\nalign = "right"',
        'type = "text"\ny = 36\nw = 50\ntext = "{player.title}"',  # cut to its box
        f'type = "text"\ny = 50\ntext = "bitmap {{cpu.cores[1]:.0f}}"\nfont = "{BITMAP}"',
        'type = "text"\nx = 70\ny = 50\ntext = "builtin"\nfont = "builtin"',
    ],
    "clock": [
        'type = "clock"\nformat = "%H:%M:%S"\nsize = 20\nalign = "center"',
        'type = "clock"\ny = 30\nformat = "%a %d %b %Y"',
    ],
    "bars": [
        'type = "bar"\nw = 128\nh = 8\nvalue = "cpu.percent"',
        'type = "bar"\ny = 10\nw = 128\nh = 6\nvalue = "memory.percent"\ndirection = "left"\nborder = false',
        'type = "bar"\ny = 20\nw = 10\nh = 40\nvalue = "cpu.cores[1]"\ndirection = "up"',
        'type = "bar"\nx = 20\ny = 20\nw = 10\nh = 40\nvalue = "cpu.cores[0] * 5"\ndirection = "down"',
        'type = "bar"\nx = 40\ny = 20\nw = 60\nh = 8\nvalue = "mpd.title"',  # no data: empty
        'type = "bar"\nx = 40\ny = 30\nw = 60\nh = 8\nvalue = "load.one"\nmin = 0\nmax = 1',
    ],
    "gauges": [
        'type = "gauge"\nw = 40\nh = 22\nvalue = "0"',
        'type = "gauge"\nx = 44\nw = 40\nh = 22\nvalue = "cpu.percent"',
        'type = "gauge"\nx = 88\nw = 40\nh = 22\nvalue = "150"\nticks = 3',
        'type = "gauge"\ny = 24\nw = 128\nh = 40\nvalue = "memory.percent"\nticks = 11',
    ],
    "shapes": [
        'type = "rect"\nw = 60\nh = 30',
        'type = "rect"\nx = 4\ny = 4\nw = 20\nh = 10\nfill = true',
        'type = "line"\nx1 = 0\ny1 = 63\nx2 = 127\ny2 = 32',
        'type = "line"\nx1 = 70\ny1 = 2\nx2 = 120\ny2 = 2\nwidth = 3',
        'type = "rect"\nx = 70\ny = 10\nw = 50\nh = 16\nfill = true',
        'type = "text"\nx = 72\ny = 12\ntext = "light"\ncolor = "light"',
        'type = "text"\nx = 30\ny = 16\ntext = "inverted"',
        'type = "invert"\nx = 28\ny = 14\nw = 40\nh = 16',
    ],
    "images": [
        'type = "icon"\nfile = "PICTURES/input-icon.png"',
        'type = "image"\nx = 20\nfile = "PICTURES/input-icon.png"\nw = 32\nh = 32',
        'type = "image"\nx = 60\ny = 40\nfile = "PICTURES/input-blink.gif"',
    ],
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_widgets_drawn(tmp_path, name):
    widgets = [w.replace("PICTURES", PICTURES) for w in CASES[name]]
    page = load(tmp_path, widgets).pages[0]
    check_picture(name, page.render(Context(DATA, NOW, 0.0)))


def test_animation_frames_follow_their_durations(tmp_path):
    page = load(tmp_path, [f'type = "image"\nfile = "{PICTURES}/input-blink.gif"']).pages[0]
    first = page.render(Context(DATA, NOW, 10.05))  # 25 loops of 0.4 s on: the first frame
    second = page.render(Context(DATA, NOW, 10.15))
    assert first.getpixel((5, 5)) == 0 and second.getpixel((5, 5)) == 255
    assert page.next_change(Context(DATA, NOW, 10.05)) == pytest.approx(10.1)
    assert page.next_change(Context(DATA, NOW, 10.15)) == pytest.approx(10.4)
    assert page.state(Context(DATA, NOW, 10.05)) != page.state(Context(DATA, NOW, 10.15))


def test_a_long_text_scrolls_through_its_box(tmp_path):
    page = load(
        tmp_path,
        ['type = "text"\nw = 60\ntext = "{player.title}"\nscroll = true\nspeed = 10\npause = 1'],
    ).pages[0]
    check_picture("scroll-0", page.render(Context(DATA, NOW, 0.0)))
    check_picture("scroll-2s", page.render(Context(DATA, NOW, 3.0)))  # the pause, then 20 pixels on
    # It stays for its pause at the start: nothing changes until then.
    assert page.next_change(Context(DATA, NOW, 0.2)) == pytest.approx(1.0)
    assert page.state(Context(DATA, NOW, 0.2)) == page.state(Context(DATA, NOW, 0.9))
    # Then one step a pixel: the next change is a tenth of a second on; a state of each step.
    assert page.next_change(Context(DATA, NOW, 3.03)) == pytest.approx(3.1)
    assert page.state(Context(DATA, NOW, 3.0)) != page.state(Context(DATA, NOW, 3.1))
    # A text that fits does not scroll, and changes only with its data.
    short = {"player": {"title": "short"}}
    assert page.next_change(Context(short, NOW, 2.0)) is None
    assert page.state(Context(short, NOW, 2.0)) == page.state(Context(short, NOW, 7.0))


def test_a_clock_changes_at_its_next_second_or_minute(tmp_path):
    seconds, minutes = (
        load(
            tmp_path, ['type = "clock"\nformat = "%T"', 'type = "clock"\ny = 20\nformat = "%H:%M"']
        )
        .pages[0]
        .widgets
    )
    context = Context({}, NOW + 0.25, 100.0)
    assert seconds.next_change(context) == pytest.approx(100.75, abs=0.01)
    assert minutes.next_change(context) == pytest.approx(100.0 + 51 - 0.25, abs=0.01)
    assert minutes.state(context) == minutes.state(Context({}, NOW + 50, 150.0))


def test_graph_history_newest_on_the_right(tmp_path):
    page = load(
        tmp_path,
        [
            'type = "graph"\nw = 40\nh = 30\nvalue = "cpu.percent"\nborder = true',
            'type = "graph"\nx = 50\nw = 78\nh = 30\nvalue = "cpu.percent"\nstyle = "line"',
            'type = "graph"\ny = 34\nw = 128\nh = 30\nvalue = "cpu.percent"\nmax = 200',
        ],
    ).pages[0]
    for step in range(100):
        data = {"cpu": {"percent": (step * 7) % 101 if step % 23 else None}}
        for widget in page.widgets:
            widget.sample(Context(data, NOW, step))
    check_picture("graphs", page.render(Context(DATA, NOW, 100.0)))


def test_widgets_shown_only_while_their_condition_holds(tmp_path):
    page = load(
        tmp_path, ['type = "rect"\nw = 10\nh = 10\nfill = true\nwhen = "player.playing"']
    ).pages[0]
    assert page.render(Context(DATA, NOW, 0)).getpixel((5, 5)) == 0
    assert page.render(Context({"player": {"playing": False}}, NOW, 0)).getpixel((5, 5)) == 255
