"""Now playing from MPD, over its text protocol (a few commands of it, on a TCP or Unix
socket): mpd.status (Playing, Paused, Stopped; "" while MPD is not there), mpd.playing,
mpd.title, mpd.artist, mpd.album, mpd.position and mpd.length (seconds), position_text,
length_text, mpd.file. Read when a widget needs it; the connection is kept and made again when
MPD restarts."""

import os
import socket

from .sources import Source, duration_text, nothing_playing

_STATES = {"play": "Playing", "pause": "Paused", "stop": "Stopped"}
_TIMEOUT = 3.0


class MpdError(OSError):
    pass


def address(setting=None):
    """(family, address) of MPD: the setting ("host", "host:port" or a socket path), else
    MPD_HOST and MPD_PORT, else localhost:6600."""
    text = setting or os.environ.get("MPD_HOST") or "localhost"
    if "@" in text and not setting:
        text = text.split("@", 1)[1]  # MPD_HOST=password@host: no password support
    if text.startswith(("/", "~")):
        return socket.AF_UNIX, os.path.expanduser(text)
    host, _, port = text.rpartition(":") if text.count(":") == 1 else (text, "", "")
    port = int(port) if port else int(os.environ.get("MPD_PORT") or 6600)
    return None, (host or text, port)


class Mpd(Source):
    def __init__(self, system, setting=None):
        super().__init__(system)
        self._address = address(setting)
        self._socket = None
        self._reader = None

    def _connect(self):
        family, where = self._address
        if family == socket.AF_UNIX:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(_TIMEOUT)
            connection.connect(where)
        else:
            connection = socket.create_connection(where, timeout=_TIMEOUT)
        self._socket = connection
        self._reader = connection.makefile("r", encoding="utf-8", errors="replace", newline="\n")
        greeting = self._reader.readline()
        if not greeting.startswith("OK MPD "):
            self.close()
            raise MpdError(f"not MPD: {greeting.strip()!r}")

    def _command(self, command):
        self._socket.sendall(command.encode() + b"\n")
        values = {}
        while True:
            line = self._reader.readline()
            if not line:
                raise MpdError("MPD closed the connection")
            line = line.rstrip("\n")
            if line == "OK":
                return values
            if line.startswith("ACK"):
                raise MpdError(line)
            key, _, value = line.partition(": ")
            values.setdefault(key, value)

    def read(self, needed, now):
        for attempt in (1, 2):
            try:
                if self._socket is None:
                    self._connect()
                status = self._command("status")
                song = self._command("currentsong")
                break
            except (OSError, ValueError):
                self.close()
                if attempt == 2:
                    return nothing_playing(file="")

        def seconds(text):
            try:
                return float(text)
            except (TypeError, ValueError):
                return None

        state = _STATES.get(status.get("state"), "Stopped")
        position = seconds(status.get("elapsed"))
        length = seconds(status.get("duration")) or seconds(song.get("Time"))
        return {
            "status": state,
            "playing": state == "Playing",
            "title": song.get("Title")
            or (os.path.basename(song["file"]) if "file" in song else ""),
            "artist": song.get("Artist", ""),
            "album": song.get("Album", ""),
            "position": position,
            "length": length,
            "position_text": duration_text(position) or "",
            "length_text": duration_text(length) or "",
            "file": song.get("file", ""),
        }

    def close(self):
        if self._socket is not None:
            try:
                self._socket.close()
            except OSError:
                pass
        self._socket = None
        self._reader = None
