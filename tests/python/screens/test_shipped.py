"""The shipped layouts (python/layouts): each is a good file, and each page drawn from fixed
data looks as the picture kept for it (pictures/layout-NAME-PAGE.png)."""

import os
import time
from pathlib import Path

import pytest
from test_widgets import NOW, check_picture

from velquon.screens import layout as layouts
from velquon.screens.widgets import Context

LAYOUTS = Path(__file__).resolve().parents[3] / "python" / "layouts"
DATA = {
    "player": {
        "status": "Paused",
        "playing": False,
        "title": "So What",
        "artist": "Miles Davis",
        "album": "Kind of Blue",
        "position": 139.0,
        "length": 562.0,
        "position_text": "2:19",
        "length_text": "9:22",
        "name": "mpv",
    },
    "cpu": {"percent": 37.0, "cores": [12.0, 80.0, 35.0, 100.0]},
    "memory": {"percent": 61.0},
    "swap": {"percent": 4.0},
    "load": {"one": 1.37},
    "disk": {"read_kb": 120.0, "write_kb": 3400.0},
    "net": {"rx_kb": 880.0, "tx_kb": 41.0},
    "temp": {"max": 57.0},
    "uptime": {"text": "12d 03:41"},
    "host": {"name": "homeserver", "address": "192.168.1.20"},
    "fs": {"/": {"percent": 48.0}},
    "systemd": {"text": "degraded"},
    "failed": {"text": "1", "value": 1},
}


@pytest.fixture(autouse=True)
def utc(monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


@pytest.mark.parametrize("name", ["media", "monitor", "server"])
def test_shipped_layouts(name):
    layout = layouts.load(str(LAYOUTS / f"{name}.toml"))
    assert len(layout.pages) == 2
    for widget in layout.widgets():
        for step in range(200):
            widget.sample(
                Context({"cpu": {"percent": 50 + 45 * ((step // 6) % 2) - step % 6 * 7}}, NOW, step)
            )
    for number, page in enumerate(layout.pages, 1):
        check_picture(f"layout-{name}-{number}", page.render(Context(DATA, NOW, 0.0)))


def test_the_media_layout_shows_what_plays_and_the_clock_otherwise():
    layout = layouts.load(str(LAYOUTS / "media.toml"))
    clock, playing = layout.pages
    assert playing.priority == "foreground"
    assert [page.eligible(DATA) for page in layout.pages] == [True, True]
    stopped = dict(DATA, player={"status": "Stopped", "playing": False})
    assert [page.eligible(stopped) for page in layout.pages] == [True, False]
    plays = dict(DATA, player=dict(DATA["player"], status="Playing", playing=True))
    assert [page.eligible(plays) for page in layout.pages] == [False, True]
