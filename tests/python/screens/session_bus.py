"""A private D-Bus session bus (Debian's dbus-daemon) and an MPRIS2 player on it: mpv with
mpv-mpris, playing a generated tone with its title and artist in the file's tags."""

import os
import struct
import subprocess
import wave

import pytest

TIMEOUT = 30.0


def plain_environment(**settings):
    """This environment without the sanitizer runtime that may be preloaded into Python for a
    sanitized library: the programs the tests start are Debian's own."""
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    environment.update(settings)
    return environment


def tone(path, seconds=60, title="Test Tone", artist="Velquon"):
    """A WAV file of silence with a LIST INFO chunk (INAM title, IART artist)."""
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(8000)
        out.writeframes(b"\x80" * 8000 * seconds)

    def field(tag, text):
        data = text.encode() + b"\0"
        if len(data) % 2:
            data += b"\0"
        return tag + struct.pack("<I", len(data)) + data

    info = b"INFO" + field(b"INAM", title) + field(b"IART", artist)
    with open(path, "r+b") as file:
        file.seek(0, os.SEEK_END)
        file.write(b"LIST" + struct.pack("<I", len(info)) + info)
        size = file.tell()
        file.seek(4)
        file.write(struct.pack("<I", size - 8))


class SessionBus:
    """dbus-daemon --session in Directory; Stderr where its own messages go (inherited unless
    given)."""

    def __init__(self, directory, stderr=None):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
            stdout=subprocess.PIPE,
            stderr=stderr,
            text=True,
            cwd=directory,
            env=plain_environment(),
        )
        self.address = self.process.stdout.readline().strip()
        assert self.address.startswith("unix:"), self.address

    def close(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)


class Player:
    """mpv playing File on the bus (MPRIS2 name org.mpris.MediaPlayer2.mpv...)."""

    def __init__(self, bus, file, *extra):
        environment = plain_environment(DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen(
            [
                "mpv",
                "--no-config",
                "--ao=null",
                "--vo=null",
                "--no-video",
                "--really-quiet",
                "--idle=no",
                "--script=/usr/lib/mpv-mpris/mpris.so",
                *extra,
                str(file),
            ],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=environment,
        )

    def quit(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(TIMEOUT)


@pytest.fixture
def session_bus(tmp_path, monkeypatch):
    bus = SessionBus(tmp_path)
    monkeypatch.setenv("DBUS_SESSION_BUS_ADDRESS", bus.address)
    yield bus
    bus.close()


@pytest.fixture
def start_player(session_bus, tmp_path):
    players = []
    file = tmp_path / "tone.wav"
    tone(file)

    def start(*extra):
        player = Player(session_bus, file, *extra)
        players.append(player)
        return player

    yield start
    for player in players:
        player.quit()
