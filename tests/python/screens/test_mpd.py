"""Now playing from MPD: Debian's mpd with a null output, playing a generated tone, on a Unix
socket of the test's own; followed across its restart."""

import socket
import subprocess
import time

import pytest
from session_bus import TIMEOUT, plain_environment, tone

from velquon.screens.mpd import Mpd, address
from velquon.screens.sources import System


class Server:
    def __init__(self, directory):
        self.directory = directory
        (directory / "music").mkdir(exist_ok=True)
        (directory / "playlists").mkdir(exist_ok=True)
        self.socket = directory / "mpd.socket"
        self.config = directory / "mpd.conf"
        self.config.write_text(
            f'music_directory "{directory / "music"}"\n'
            f'playlist_directory "{directory / "playlists"}"\n'
            f'db_file "{directory / "database"}"\n'
            f'bind_to_address "{self.socket}"\n'
            'audio_output {\n  type "null"\n  name "null"\n}\n'
        )
        self.process = subprocess.Popen(
            ["mpd", "--no-daemon", "--stderr", str(self.config)],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=plain_environment(),
        )
        deadline = time.monotonic() + TIMEOUT
        while not self.socket.exists():
            assert self.process.poll() is None, "mpd ended"
            assert time.monotonic() < deadline, "mpd made no socket"
            time.sleep(0.02)

    def command(self, *lines):
        with socket.socket(socket.AF_UNIX) as connection:
            connection.settimeout(TIMEOUT)
            connection.connect(str(self.socket))
            reader = connection.makefile("r")
            reader.readline()
            for line in lines:
                connection.sendall(line.encode() + b"\n")
                answer = []
                while (text := reader.readline().rstrip("\n")) not in (
                    "OK",
                ) and not text.startswith("ACK"):
                    answer.append(text)
                assert text == "OK", f"{line}: {text}"
            return answer

    def stop(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)


@pytest.fixture
def mpd_server(tmp_path):
    server = Server(tmp_path)
    yield server
    server.stop()


def until(source, condition, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        values = source.read(set(), 0)
        if condition(values):
            return values
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}; last {values}")
        time.sleep(0.05)


def test_playing_pausing_and_a_restart(mpd_server):
    tone(mpd_server.directory / "music" / "tone.wav", seconds=60)
    mpd = Mpd(System(), str(mpd_server.socket))
    try:
        assert mpd.read(set(), 0)["status"] == "Stopped"
        mpd_server.command("update")
        until(
            mpd, lambda v: mpd_server.command("listall") == ["file: tone.wav"], "the music indexed"
        )
        mpd_server.command("add tone.wav", "play")
        playing = until(mpd, lambda v: v["playing"] and v["position"], "MPD playing")
        assert playing["status"] == "Playing" and playing["file"] == "tone.wav"
        assert playing["title"] in ("Test Tone", "tone.wav")
        assert playing["length"] == pytest.approx(60, abs=0.5) and playing["length_text"] == "1:00"
        mpd_server.command("pause 1")
        assert until(mpd, lambda v: v["status"] == "Paused", "MPD paused")["playing"] is False
        # MPD goes away: no status; it comes back: followed again on the same source.
        mpd_server.stop()
        assert mpd.read(set(), 0)["status"] == ""
        mpd_server.socket.unlink(missing_ok=True)
        Server.__init__(mpd_server, mpd_server.directory)
        assert until(mpd, lambda v: v["status"] != "", "MPD back")["status"] in (
            "Stopped",
            "Paused",
        )
    finally:
        mpd.close()


@pytest.mark.parametrize(
    "setting, environment, expected",
    [
        (None, {}, (None, ("localhost", 6600))),
        ("music.local:6601", {}, (None, ("music.local", 6601))),
        (None, {"MPD_HOST": "secret@box", "MPD_PORT": "7000"}, (None, ("box", 7000))),
        ("/run/mpd/socket", {}, (socket.AF_UNIX, "/run/mpd/socket")),
    ],
)
def test_where_mpd_is(monkeypatch, setting, environment, expected):
    monkeypatch.delenv("MPD_HOST", raising=False)
    monkeypatch.delenv("MPD_PORT", raising=False)
    for key, value in environment.items():
        monkeypatch.setenv(key, value)
    assert address(setting) == expected
