"""Now playing over MPRIS2 on the D-Bus session bus (any player: mpv with mpv-mpris, VLC,
Rhythmbox …), through jeepney, a pure-Python D-Bus client in Debian that needs no main loop: a
thread of this source waits on the bus and follows players as they come and go and as they
change (PropertiesChanged, Seeked), and tells the daemon (notify) when what it shows changed.

player.status (Playing, Paused, Stopped; "" with no player), player.playing, player.title,
player.artist, player.album, player.position and player.length (seconds), position_text and
length_text (1:05), player.name (the player's own name, e.g. mpv). With several players, the
one playing (else paused) is shown."""

import threading
import time

from jeepney import DBusAddress, MatchRule, Properties, message_bus, new_method_call
from jeepney.io.blocking import open_dbus_connection

from .sources import Source, duration_text, nothing_playing

PREFIX = "org.mpris.MediaPlayer2."
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
_RETRY = 5.0


def _plain(value):
    """A D-Bus variant's value as Python."""
    if isinstance(value, tuple) and len(value) == 2 and isinstance(value[0], str):
        return _plain(value[1])
    if isinstance(value, list):
        return [_plain(item) for item in value]
    return value


class _Player:
    def __init__(self, bus_name):
        self.bus_name = bus_name
        self.owner = ""
        self.identity = bus_name[len(PREFIX) :].split(".")[0]
        self.status = "Stopped"
        self.metadata = {}
        self.position = 0.0
        self.rate = 1.0
        self.at = time.monotonic()

    def snapshot(self, moment):
        metadata = self.metadata
        position = self.position
        if self.status == "Playing":
            position += (moment - self.at) * self.rate
        length = metadata.get("mpris:length")
        length = length / 1e6 if isinstance(length, (int, float)) and length > 0 else None
        if length is not None:
            position = min(position, length)
        artist = metadata.get("xesam:artist", "")
        if isinstance(artist, list):
            artist = ", ".join(str(a) for a in artist)
        return {
            "status": self.status,
            "playing": self.status == "Playing",
            "title": str(metadata.get("xesam:title", "") or ""),
            "artist": str(artist or ""),
            "album": str(metadata.get("xesam:album", "") or ""),
            "position": position,
            "length": length,
            "position_text": duration_text(position),
            "length_text": duration_text(length),
            "name": self.identity,
        }


class Mpris(Source):
    def __init__(self, system, notify, log):
        super().__init__(system)
        self._notify = notify
        self._log = log
        self._players = {}
        self._lock = threading.Lock()
        self._stopping = False
        self._connection = None
        self._thread = threading.Thread(target=self._run, name="mpris", daemon=True)
        self._thread.start()

    def read(self, needed, now):
        with self._lock:
            players = list(self._players.values())
        if not players:
            return nothing_playing(name="")
        rank = {"Playing": 0, "Paused": 1}
        chosen = min(players, key=lambda p: (rank.get(p.status, 2), p.bus_name))
        return chosen.snapshot(time.monotonic())

    def playing(self):
        """True while a player plays (its position moves)."""
        with self._lock:
            return any(p.status == "Playing" for p in self._players.values())

    def close(self):
        self._stopping = True
        connection = self._connection
        if connection is not None:
            try:
                connection.sock.shutdown(2)
            except OSError:
                pass

    # The bus thread.
    def _run(self):
        told = False
        while not self._stopping:
            try:
                with open_dbus_connection(bus="SESSION") as connection:
                    self._connection = connection
                    told = False
                    self._follow(connection)
            except Exception as error:  # noqa: BLE001 - any failure of the bus: try again later
                if self._stopping:
                    break
                if not told:
                    self._log(f"MPRIS: no session bus ({error}); trying again every {_RETRY:.0f} s")
                    told = True
            finally:
                self._connection = None
            with self._lock:
                had = bool(self._players)
                self._players.clear()
            if had:
                self._notify()
            if not self._stopping:
                time.sleep(_RETRY)

    def _call(self, connection, message):
        reply = connection.send_and_get_reply(message, timeout=5)
        if reply.header.message_type.name == "error":
            raise RuntimeError(reply.body[0] if reply.body else "D-Bus error")
        return reply.body

    def _follow(self, connection):
        with connection.filter(MatchRule(type="signal"), bufsize=256) as signals:
            for rule in (
                MatchRule(
                    type="signal",
                    sender="org.freedesktop.DBus",
                    interface="org.freedesktop.DBus",
                    member="NameOwnerChanged",
                    path="/org/freedesktop/DBus",
                ),
                MatchRule(
                    type="signal",
                    interface="org.freedesktop.DBus.Properties",
                    member="PropertiesChanged",
                    path=PATH,
                ),
                MatchRule(type="signal", interface=PLAYER, member="Seeked", path=PATH),
            ):
                self._call(connection, message_bus.AddMatch(rule))
            (names,) = self._call(connection, message_bus.ListNames())
            for name in names:
                if name.startswith(PREFIX):
                    self._add(connection, name)
            self._notify()
            while not self._stopping:
                message = connection.recv_until_filtered(signals)
                self._signal(connection, message)
                while signals:
                    self._signal(connection, signals.popleft())

    def _owner_of(self, sender):
        for player in self._players.values():
            if player.owner == sender:
                return player
        return None

    def _signal(self, connection, message):
        fields = {key.name: value for key, value in message.header.fields.items()}
        member = fields.get("member")
        if member == "NameOwnerChanged":
            name, _old, new = message.body
            if not name.startswith(PREFIX):
                return
            if new:
                self._add(connection, name)
            else:
                with self._lock:
                    self._players.pop(name, None)
            self._notify()
            return
        with self._lock:
            player = self._owner_of(fields.get("sender"))
        if player is None:
            return
        if member == "Seeked":
            with self._lock:
                player.position = message.body[0] / 1e6
                player.at = time.monotonic()
        elif member == "PropertiesChanged":
            interface, changed, _invalidated = message.body
            if interface != PLAYER:
                return
            self._update(connection, player, {key: _plain(value) for key, value in changed.items()})
        self._notify()

    def _add(self, connection, name):
        player = _Player(name)
        try:
            (player.owner,) = self._call(connection, message_bus.GetNameOwner(name))
            address = DBusAddress(PATH, bus_name=name, interface="org.mpris.MediaPlayer2")
            try:
                (identity,) = self._call(connection, Properties(address).get("Identity"))
                player.identity = str(_plain(identity))
            except RuntimeError:
                pass
            address = DBusAddress(PATH, bus_name=name, interface=PLAYER)
            (values,) = self._call(connection, Properties(address).get_all())
        except (RuntimeError, TimeoutError) as error:
            self._log(f"MPRIS: {name} does not answer: {error}")
            return
        with self._lock:
            self._players[name] = player
        self._update(connection, player, {key: _plain(value) for key, value in values.items()})

    def _update(self, connection, player, changed):
        moment = time.monotonic()
        with self._lock:
            if "PlaybackStatus" in changed or "Rate" in changed:
                # The position so far, at the old status and rate.
                if player.status == "Playing":
                    player.position += (moment - player.at) * player.rate
                player.at = moment
            if "PlaybackStatus" in changed:
                player.status = str(changed["PlaybackStatus"])
            if "Rate" in changed and isinstance(changed["Rate"], (int, float)):
                player.rate = float(changed["Rate"])
            if "Metadata" in changed and isinstance(changed["Metadata"], dict):
                player.metadata = {key: _plain(value) for key, value in changed["Metadata"].items()}
        if "Position" in changed:
            position = changed["Position"]
        elif {"PlaybackStatus", "Metadata"} & changed.keys():
            # Position is not signalled: asked again when the status or the track changes.
            try:
                address = DBusAddress(PATH, bus_name=player.bus_name, interface=PLAYER)
                (position,) = self._call(connection, Properties(address).get("Position"))
                position = _plain(position)
            except (RuntimeError, TimeoutError):
                return
        else:
            return
        with self._lock:
            player.position = position / 1e6
            player.at = time.monotonic()
