"""A Panel's screen on a shared panel: what it tells the panel (its priority, name and alert
duration, and the ask to be shown now) and the panel's notices of the screen shown and hidden,
read as events beside the keys. The panel is a socket panel of protocol version 2 in the test,
as the panel service is one, which keeps every frame it is sent."""

import os
import socket
import struct
import threading

import pytest
from conftest import wait_for

import velquon


class ScreenPanel:
    """A socket panel in the runtime directory that welcomes with version 2, tells the program
    it is shown and keeps the frames (kind, payload) the program sends."""

    def __init__(self, runtime):
        directory = runtime / "velquon"
        directory.mkdir(mode=0o700, exist_ok=True)
        self.path = directory / f"07C0-1501-8-{os.getpid()}-1.sock"
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(self.path))
        self.listener.listen(4)
        self.frames = []
        self.client = None
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return  # closed
            client.sendall(b"W\x01\x02" + b"V\x01\x01")
            self.client = client
            self._read(client)

    def _read(self, client):
        stream = b""
        while True:
            try:
                data = client.recv(4096)
            except OSError:
                return
            if not data:
                return
            stream += data
            while len(stream) >= 2 and len(stream) >= 2 + stream[1]:
                with self.lock:
                    self.frames.append((chr(stream[0]), stream[2 : 2 + stream[1]]))
                stream = stream[2 + stream[1] :]

    def kinds(self):
        with self.lock:
            return [kind for kind, _ in self.frames]

    def screens(self):
        """The Screen frames: (priority, duration in ms, name)."""
        with self.lock:
            told = [payload for kind, payload in self.frames if kind == "S"]
        return [(p[0], struct.unpack("<I", p[1:5])[0], p[5:].decode()) for p in told]

    def send(self, frame):
        wait_for(lambda: self.client, "the program to connect")
        self.client.sendall(frame)

    def press(self, command):
        """A key of a TV remote (address 0), as the panel's input report gives it."""
        self.send(b"R\x08" + bytes([0x0C, command & 0x3F, 0x40, 0, 0, 0, 0, 0]))

    def close(self):
        if self.client:
            self.client.close()
        self.listener.close()


@pytest.fixture
def screen_panel(runtime):
    panel = ScreenPanel(runtime)
    yield panel
    panel.close()


def test_the_screen_is_told_and_showing_and_hiding_are_events(screen_panel):
    with velquon.Panel(priority="alert", name="Türklingel", duration=2.5) as panel:
        wait_for(lambda: "S" in screen_panel.kinds(), "the screen")
        assert screen_panel.screens() == [(3, 2500, "Türklingel")]
        assert panel.read_key(30) == velquon.KeyEvent(velquon.KeyAction.SHOWN, 0, 0, 0)
        screen_panel.send(b"V\x01\x00")
        screen_panel.press(12)
        events = panel.keys(30)
        assert next(events) == velquon.KeyEvent(velquon.KeyAction.HIDDEN, 0, 0, 0)
        assert next(events).command == 12
        panel.set_screen(velquon.Priority.BACKGROUND)
        panel.show_now()
        wait_for(lambda: screen_panel.kinds()[-1] == "F", "the ask to be shown")
        assert screen_panel.screens()[-1] == (0, 0, "")


def test_a_panel_that_sets_no_screen_sees_keys_only(screen_panel):
    with velquon.Panel() as panel:
        screen_panel.press(7)
        event = panel.read_key(30)
        assert event.action == velquon.KeyAction.PRESS and event.command == 7
        assert "S" not in screen_panel.kinds()


@pytest.mark.parametrize(
    "settings, error, message",
    [
        ({"priority": "urgent"}, ValueError, "a priority is background, info, foreground or alert"),
        ({"priority": 3}, TypeError, "a priority is a velquon.Priority or its name"),
        ({"duration": 0}, ValueError, "a duration is above 0 s"),
        ({"duration": float("inf")}, ValueError, "a duration is above 0 s"),
        ({"duration": "5"}, TypeError, "a duration is a number of seconds"),
        ({"name": b"bell"}, TypeError, "a screen's name is text"),
        ({"name": "\udcff"}, ValueError, "surrogates not allowed"),
    ],
)
def test_bad_screen_settings_are_refused(screen_panel, settings, error, message):
    with pytest.raises(error, match=message):
        velquon.Panel(**settings)
    with velquon.Panel() as panel:
        with pytest.raises(error, match=message):
            panel.set_screen(**{"priority": "info", **settings})
