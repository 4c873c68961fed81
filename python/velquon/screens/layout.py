"""A layout file: its settings, its pages and their widgets, the remote keys that switch pages,
and the command and file sources it defines. load() reads and checks the whole file first; a
file with any error is refused as a whole (LayoutError: the file, the line and what is wrong).

    [screens]            settings: rotate, font, size, panel, serial, check, mpd, name, priority
    [keys]               next, previous: remote keys that step through the pages
    [source.NAME]        a command's output or a file's content as data NAME
    [[page]]             a page: name, key, seconds, when, priority
    [[page.widget]]      a widget on it: type, its place and settings
"""

import os
import tomllib

from PIL import Image

from .. import HEIGHT, WIDTH
from .errors import LayoutError
from .table import Lines, Table
from .widgets import Context, widget

# The remote's keys by name, as velquon-panel's remote sends them (RC5 commands of a TV remote).
KEY_NAMES = {
    **{str(digit): digit for digit in range(10)},
    "power": 12,
    "mute": 13,
    "volumeup": 16,
    "volumedown": 17,
    "up": 20,
    "down": 21,
    "left": 22,
    "right": 23,
    "channelup": 32,
    "channeldown": 33,
    "enter": 87,
}

# A page's priority on the panel service's screens (velquon.Priority's names; an alert, which
# lasts a given time, is no page's: a page lasts while its `when` holds). "normal" is the name
# that layouts used before the service managed screens, for info.
PRIORITIES = ("background", "info", "foreground")
PRIORITY_NAMES = {**{name: name for name in PRIORITIES}, "normal": "info"}
SOURCE_NAMES = (
    "cpu",
    "memory",
    "swap",
    "load",
    "uptime",
    "fs",
    "disk",
    "net",
    "temp",
    "battery",
    "host",
    "time",
    "player",
    "mpd",
)


def key_command(table, key, text):
    """The RC5 command of a key named in the file: a name of KEY_NAMES or a number 0 to 127."""
    name = text.strip().lower()
    if name in KEY_NAMES:
        return KEY_NAMES[name]
    try:
        number = int(name, 0)
    except ValueError:
        number = -1
    if not 0 <= number <= 127:
        raise table.error(
            f"{key} of {table.owner}: {text!r} is no key (a command 0 to 127, or one of {', '.join(KEY_NAMES)})",
            key,
        )
    return number


def priority(table, default):
    """The `priority` of Table (a name of PRIORITIES, or "normal" for info); Default if it has none."""
    name = table.get("priority", str, default)
    if name not in PRIORITY_NAMES:
        raise table.error(
            f"priority of {table.owner} is one of {', '.join(map(repr, PRIORITIES))}, not {name!r}",
            "priority",
        )
    return PRIORITY_NAMES[name]


class Defaults:
    def __init__(self, font, size, directory, sources, priority="info"):
        self.priority = priority
        self.font = font
        self.size = size
        self.directory = directory
        self.sources = sources


class Page:
    def __init__(self, table, index, defaults):
        self.name = table.get("name", str, f"page {index + 1}")
        self.keys = tuple(key_command(table, "key", text) for text in table.strings("key"))
        self.seconds = table.get("seconds", float, None, low=0, high=86400)
        self.when = table.expression("when")
        # Asked of the panel service's screen manager while the page is shown.
        self.priority = priority(table, defaults.priority)
        self.widgets = [widget(item, defaults) for item in table.tables("widget", "a widget")]
        table.done()
        self.names = list(self.when.names) if self.when else []
        table.check_names("when", self.names, defaults.sources)

    def eligible(self, data):
        return self.when is None or self.when.holds(data)

    def state(self, context):
        return tuple(
            (shown, item.state(context) if shown else None)
            for item in self.widgets
            for shown in (item.shown(context),)
        )

    def render(self, context):
        image = Image.new("1", (WIDTH, HEIGHT), 255)
        for item in self.widgets:
            if item.shown(context):
                item.draw(image, context)
        return image

    def next_change(self, context):
        times = [
            t
            for item in self.widgets
            if item.shown(context)
            for t in (item.next_change(context),)
            if t
        ]
        return min(times) if times else None


class SourceSpec:
    """A [source.NAME] table: a command (a list of words, or a line for the shell with
    shell = true) run every `every` seconds with a time-out, or a file read as it is."""

    def __init__(self, name, table):
        self.name = name
        self.line = table.lines.line(table.path)
        command = table.get("command", (str, list))
        self.file = table.get("file", str)
        if (command is None) == (self.file is None):
            raise table.error(f"{table.owner} needs either command or file")
        self.shell = table.get("shell", bool, False)
        if command is not None:
            if isinstance(command, str):
                if not self.shell:
                    raise table.error(
                        f"command of {table.owner} is a list of words, or a line with shell = true",
                        "command",
                    )
                command = [command]
            elif not command or not all(isinstance(word, str) for word in command):
                raise table.error(f"command of {table.owner} is a list of words", "command")
            elif self.shell:
                raise table.error(
                    f"with shell = true the command of {table.owner} is one line", "command"
                )
        self.command = command
        self.every = table.get("every", float, 0.0 if self.file else 10.0, low=0, high=86400)
        self.timeout = table.get("timeout", float, 10.0, low=0.1, high=3600)
        table.done()

    def key(self):
        return (tuple(self.command or ()), self.file, self.shell, self.every, self.timeout)


class Layout:
    def __init__(self, path, text):
        self.path = path
        lines = Lines(text)
        try:
            values = tomllib.loads(text)
        except tomllib.TOMLDecodeError as error:
            message = str(error)
            line = 0
            if "(at line " in message:
                line = int(message.split("(at line ")[1].split(",")[0])
                message = message.split(" (at line ")[0]
            elif "(at end of document)" in message:
                line = max(1, len(text.splitlines()))
                message = message.replace(" (at end of document)", " at the end of the file")
            raise LayoutError(path, line, f"not TOML: {message}") from None
        root = Table(path, lines, (), values, "the file")
        screens = root.table("screens", "[screens]")
        self.rotate = screens.get("rotate", float, 0.0, low=0, high=86400)
        self.panel = screens.get("panel", str, None)
        self.serial = screens.get("serial", str, None)
        if self.panel and self.serial:
            raise screens.error(
                "[screens] names the panel by panel or by serial, not both", "serial"
            )
        self.check = screens.get("check", float, 1.0, low=0.05, high=3600)
        self.mpd = screens.get("mpd", str, None)
        font = screens.get("font", str, "DejaVu Sans")
        size = screens.get("size", int, 10, low=4, high=64)
        # The screen's name and priority on the panel service (velquon list shows them).
        self.name = screens.get("name", str, "velquon-screens")
        if not self.name.strip():
            raise screens.error("name of [screens] is empty", "name")
        self.priority = priority(screens, "info")
        screens.done()
        keys = root.table("keys", "[keys]")
        self.next_keys = tuple(
            key_command(keys, "next", text) for text in keys.strings("next", ("right", "channelup"))
        )
        self.previous_keys = tuple(
            key_command(keys, "previous", text)
            for text in keys.strings("previous", ("left", "channeldown"))
        )
        keys.done()
        sources = root.table("source", "[source]")
        self.sources = {}
        for name in sources.values:
            if not name.isidentifier():
                raise sources.error(
                    f"a source's name is a word (letters, digits, _), not {name!r}", name
                )
            if name in SOURCE_NAMES:
                raise sources.error(f"[source.{name}]: {name} is a built-in source's name", name)
            self.sources[name] = SourceSpec(name, sources.table(name, f"[source.{name}]"))
        sources.done()
        defaults = Defaults(
            font,
            size,
            os.path.dirname(os.path.abspath(path)),
            set(SOURCE_NAMES) | set(self.sources),
            self.priority,
        )
        self.pages = [
            Page(table, index, defaults)
            for index, table in enumerate(root.tables("page", "[[page]]"))
        ]
        if not self.pages:
            raise LayoutError(path, 0, "no page: a layout has one [[page]] at least")
        root.done()
        for page in self.pages:
            for command in page.keys:
                if command in self.next_keys + self.previous_keys:
                    raise LayoutError(
                        path, 0, f"the key of page {page.name!r} also steps through the pages"
                    )

    def widgets(self):
        return [item for page in self.pages for item in page.widgets]


def load(path):
    """The layout of the file at Path; raises LayoutError."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        raise LayoutError(path, 0, f"cannot read it: {error.strerror}") from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise LayoutError(path, 0, "not UTF-8 text") from None
    return Layout(path, text)


def render(layout, page, data, now=None, monotonic=None):
    """The picture of a page (a "1" image, white clear glass) from Data."""
    return layout.pages[page].render(Context(data, now, monotonic))
