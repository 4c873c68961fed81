"""Now playing over MPRIS2: mpv with mpv-mpris on a private session bus, followed as it starts,
pauses, seeks and quits."""

import threading
import time

import pytest
from jeepney import DBusAddress, new_method_call
from jeepney.io.blocking import open_dbus_connection

from velquon.screens.mpris import Mpris
from velquon.screens.sources import System

from session_bus import TIMEOUT


class Watched:
    """The MPRIS source, and a count of the changes it told."""

    def __init__(self):
        self.changed = threading.Event()
        self.logged = []
        self.source = Mpris(System(), self.changed.set, self.logged.append)

    def until(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.changed.clear()
            values = self.source.read(set(), time.time())
            if condition(values):
                return values
            if time.monotonic() > deadline:
                pytest.fail(f"timed out waiting for {what}; last {values}")
            self.changed.wait(0.5)


def call(method, *body):
    with open_dbus_connection(bus="SESSION") as connection:
        names = connection.send_and_get_reply(
            new_method_call(
                DBusAddress(
                    "/org/freedesktop/DBus",
                    bus_name="org.freedesktop.DBus",
                    interface="org.freedesktop.DBus",
                ),
                "ListNames",
            )
        ).body[0]
        name = next(n for n in names if n.startswith("org.mpris.MediaPlayer2."))
        address = DBusAddress(
            "/org/mpris/MediaPlayer2", bus_name=name, interface="org.mpris.MediaPlayer2.Player"
        )
        signature = "x" if body else None
        reply = connection.send_and_get_reply(new_method_call(address, method, signature, body))
        assert reply.header.message_type.name == "method_return", reply.body


def test_a_player_followed_from_start_to_end(start_player):
    watched = Watched()
    try:
        assert watched.until(lambda v: v["status"] == "", "no player")["playing"] is False
        player = start_player()
        # mpv names the file as its title until it has read the file's tags, then the tags' title.
        playing = watched.until(
            lambda v: v["playing"] and v["title"] == "Test Tone", "mpv playing with its tags"
        )
        assert (playing["status"], playing["title"], playing["artist"], playing["name"]) == (
            "Playing",
            "Test Tone",
            "Velquon",
            "mpv",
        )
        assert playing["length"] == pytest.approx(60, abs=0.5) and playing["length_text"] == "1:00"
        # The position moves on between readings while it plays (no question to the player).
        moved = watched.until(
            lambda v: v["position"] > playing["position"] + 0.2, "the position to move"
        )
        call("Pause")
        paused = watched.until(lambda v: v["status"] == "Paused", "mpv paused")
        assert not paused["playing"]
        assert watched.source.read(set(), 0)["position"] == pytest.approx(paused["position"])
        assert paused["position"] >= moved["position"] - 0.05
        call("Seek", 30_000_000)  # 30 s on, microseconds
        watched.until(lambda v: 29 < v["position"] < 35, "the position after the seek")
        assert watched.source.read(set(), 0)["position_text"].startswith("0:3")
        player.quit()
        watched.until(lambda v: v["status"] == "", "the player gone")
        # A player that comes again is followed again.
        start_player("--pause")
        watched.until(
            lambda v: v["status"] == "Paused" and v["title"] == "Test Tone", "mpv again, paused"
        )
    finally:
        watched.source.close()


def test_no_session_bus_is_no_player(monkeypatch, tmp_path):
    monkeypatch.setenv("DBUS_SESSION_BUS_ADDRESS", f"unix:path={tmp_path}/no-bus")
    watched = Watched()
    try:
        deadline = time.monotonic() + TIMEOUT
        while not watched.logged and time.monotonic() < deadline:
            time.sleep(0.05)
        assert watched.logged and "no session bus" in watched.logged[0]
        assert watched.source.read(set(), 0)["status"] == ""
    finally:
        watched.source.close()
