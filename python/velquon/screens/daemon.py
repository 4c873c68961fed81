"""The program's loop: the layout's current page on the panel, drawn again only when what it
shows changed (a widget's state), and sent only when the picture changed; the data read as the
page's widgets need it; pages switched by the remote's keys, by the timer and by their `when`;
the layout file read again when it changes on disk (a broken one is refused, the last good one
stays); the panel followed across unplug and replug (velquon.Panel keeps the picture for it).

On the panel service's shared panel it is one screen among the programs': its name and the
shown page's priority are set on the screen whenever the priority wanted changes (velquon.Panel
keeps them and tells them again when the panel comes back), so that a page at foreground takes
the glass over while its `when` holds and hands it back when it stops. While the screen is
hidden the pages are still chosen and drawn: the service keeps the hidden screen's picture, and
shows it current the moment it is shown.

One thread does all the drawing; the remote's keys, the MPRIS bus and the signals only put
events into its queue."""

import os
import queue
import signal
import threading
import time

from .. import FRAME_BYTES, Panel, PanelError
from ..picture import frame_bytes
from . import layout as layouts
from .errors import LayoutError
from .mpd import Mpd
from .mpris import Mpris
from .sources import BUILT_IN, Background, Command, FileContent, System
from .widgets import Context

FILE_CHECK = 1.0  # seconds between looks at the layout file's time and size
PANEL_RETRY = 2.0
_KEY, _CHANGED, _STOP, _RELOAD, _SHOWN = "key", "changed", "stop", "reload", "shown"


def _stamp(path):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_mtime_ns, info.st_size, info.st_ino)


class Screens:
    def __init__(
        self, path, layout, *, panel=None, serial=None, root="/", log=print, verbose=False
    ):
        self.path = path
        self.layout = layout
        self.panel_path = panel
        self.serial = serial
        self.system = System(root)
        self.log = log
        self.verbose = verbose
        self.events = queue.Queue()
        self.panel = None
        self.sources = {}
        self.data = {}
        self.read_at = {}
        self.stamp = _stamp(path)
        self.frames_sent = 0
        self.last_frame = None
        self.screen = None  # the (priority, name) last set on the panel's screen
        self._mpris = None
        self._use(layout)

    # The layout and its sources.
    def _use(self, layout):
        """Takes Layout: its sources (those of the last layout that it keeps stay as they are, with
        their rates' last readings), its first page, its graphs' samples from now on."""
        kept = {}
        for name, source in self.sources.items():
            declared = layout.sources.get(name)
            old = self.layout.sources.get(name) if self.layout is not layout else declared
            if name in layouts.SOURCE_NAMES or (declared and old and declared.key() == old.key()):
                kept[name] = source
            elif source is not self._mpris:
                source.close()
        self.sources = kept
        self.layout = layout
        self.page = None
        self.page_since = 0.0
        self.last_state = None
        self.graph_at = {}
        self.read_at = {name: at for name, at in self.read_at.items() if name in self.sources}

    def _source(self, name):
        source = self.sources.get(name)
        if source is None:
            if name in BUILT_IN:
                source = BUILT_IN[name](self.system)
            elif name == "player":
                if self._mpris is None:
                    self._mpris = Mpris(
                        self.system, lambda: self.events.put((_CHANGED, "player")), self.log
                    )
                source = self._mpris
            elif name == "mpd":
                source = Mpd(self.system, self.layout.mpd)
            else:
                declared = self.layout.sources[name]
                if declared.command:
                    source = Background(
                        Command(self.system, declared), lambda: self.events.put((_CHANGED, name))
                    )
                else:
                    source = FileContent(self.system, declared)
            self.sources[name] = source
        return source

    def _needs(self, page):
        """Each source's reading interval, and the keys under it that are named, for what is
        on the glass and what chooses the page: the shown page's widgets, every page's `when`,
        every graph (they keep their history)."""
        needs = {}

        def need(names, every):
            for path in names:
                name = path[0]
                declared = self.layout.sources.get(name)
                if declared is not None and declared.every:
                    every = max(every, declared.every)
                interval, keys = needs.get(name, (every, set()))
                if len(path) > 1:
                    keys.add(path[1])
                needs[name] = (min(interval, every), keys)

        for each in self.layout.pages:
            need(each.names, self.layout.check)
            for item in each.widgets:
                if item.kind == "graph":
                    need(item.names, item.every)
        if page is not None:
            for item in self.layout.pages[page].widgets:
                need(item.names, item.every)
        return needs

    def _read_due(self, moment, now, page):
        """Reads the sources that are due; the time the next one is."""
        upcoming = []
        for name, (every, keys) in self._needs(page).items():
            if name not in self.sources and self._source(name).rates:
                self.read_at[name] = moment  # its first counters are taken now
            due = self.read_at.get(name, -1e18) + every
            if due <= moment + 0.001:
                try:
                    self.data[name] = self._source(name).read(keys, now)
                except Exception as error:  # noqa: BLE001 - one source's fault is not the program's
                    self.log(f"reading {name}: {error}")
                    self.data[name] = None
                self.read_at[name] = moment
                due = moment + every
            upcoming.append(due)
        return min(upcoming) if upcoming else None

    def _sample_graphs(self, moment, context):
        upcoming = []
        for item in self.layout.widgets():
            if item.kind != "graph":
                continue
            due = self.graph_at.get(id(item), moment)
            if due <= moment + 0.001:
                item.sample(context)
                due = max(due + item.every, moment + item.every * 0.5)
                self.graph_at[id(item)] = due
            upcoming.append(due)
        return min(upcoming) if upcoming else None

    def changed(self, name):
        """A source that reads by itself (the player, a command) has news: the player is read
        at once, a command's output taken."""
        source = self.sources.get(name)
        if isinstance(source, Background):
            self.data[name] = source.latest()
        elif source is not None:
            self.read_at.pop(name, None)

    def read_all(self, page):
        """The data of a page, read once now (for a picture of it)."""
        self._read_due(time.monotonic(), time.time(), page)
        for name, source in self.sources.items():
            if isinstance(source, Background):
                self.data[name] = source.wait()
        return self.data

    def close(self):
        for source in self.sources.values():
            source.close()

    # Pages.
    def _eligible(self):
        return [index for index, page in enumerate(self.layout.pages) if page.eligible(self.data)]

    def _seconds(self, index):
        seconds = self.layout.pages[index].seconds
        return self.layout.rotate if seconds is None else seconds

    def _show_page(self, index, moment):
        if index != self.page and self.verbose:
            name = self.layout.pages[index].name if index is not None else "none"
            self.log(f"page {name}")
        self.page = index
        self.page_since = moment

    def _step(self, eligible, direction):
        if not eligible:
            return None
        if self.page in eligible:
            return eligible[(eligible.index(self.page) + direction) % len(eligible)]
        later = [index for index in eligible if self.page is None or index > self.page]
        return (later or eligible)[0] if direction > 0 else eligible[-1]

    def _choose_page(self, moment):
        """The page to show; the time the timer turns to the next one."""
        eligible = self._eligible()
        if self.page not in eligible:
            self._show_page(self._step(eligible, 1), moment)
        if self.page is None:
            return None
        seconds = self._seconds(self.page)
        if seconds and len(eligible) > 1:
            turn = self.page_since + seconds
            if turn <= moment + 0.001:
                self._show_page(self._step(eligible, 1), moment)
                turn = moment + self._seconds(self.page)
            return turn
        return None

    def key(self, command, moment):
        if self.verbose:
            self.log(f"key {command}")
        eligible = self._eligible()
        if command in self.layout.next_keys:
            self._show_page(self._step(eligible, 1), moment)
        elif command in self.layout.previous_keys:
            self._show_page(self._step(eligible, -1), moment)
        else:
            for index, page in enumerate(self.layout.pages):
                if command in page.keys and index in eligible:
                    self._show_page(index, moment)
                    break

    # Drawing.
    def _draw(self, context):
        """Draws the page when its state changed; sends the picture when it changed."""
        page = self.layout.pages[self.page] if self.page is not None else None
        state = (self.page, page.state(context) if page else None)
        if state == self.last_state:
            return
        self.last_state = state
        if page is None:
            frame = bytes(FRAME_BYTES)
        else:
            frame = frame_bytes(page.render(context))
        if frame != self.last_frame and self.panel is not None:
            self.panel.write_frame(frame)
            self.frames_sent += 1
            self.last_frame = frame

    def _ask_screen(self):
        """Sets the screen's priority to the shown page's (the file's with none shown) and its
        name, when they are not what was last set. After the picture, so that the service has
        the page before the priority that may show it."""
        page = self.layout.pages[self.page] if self.page is not None else None
        wanted = (page.priority if page else self.layout.priority, self.layout.name)
        if wanted == self.screen or self.panel is None:
            return
        if self.verbose:
            self.log(f"priority {wanted[0]}")
        self.panel.set_screen(wanted[0], wanted[1])
        self.screen = wanted

    def _reload(self):
        stamp = _stamp(self.path)
        if stamp == self.stamp:
            return
        self.stamp = stamp
        try:
            layout = layouts.load(self.path)
        except LayoutError as error:
            self.log(f"{error}; the last good layout stays")
            return
        self.log(f"{self.path}: read again")
        self._use(layout)

    def turn(self, moment=None, now=None):
        """One turn of the loop: reads what is due, chooses the page, draws; the monotonic time
        of the next thing to do."""
        moment = time.monotonic() if moment is None else moment
        now = time.time() if now is None else now
        # The page first (its `when`s need their data), then the data its widgets need.
        wakes = [self._read_due(moment, now, self.page)]
        wakes.append(self._choose_page(moment))
        wakes.append(self._read_due(moment, now, self.page))
        context = Context(self.data, now, moment)
        wakes.append(self._sample_graphs(moment, context))
        self._draw(context)
        self._ask_screen()
        if self.page is not None:
            wakes.append(self.layout.pages[self.page].next_change(context))
        return min((wake for wake in wakes if wake is not None), default=None)

    # The program.
    def _open_panel(self):
        told = False
        # The screen at the file's priority from the start (the first page's comes with its
        # picture), not the panel's default until then.
        screen = {"priority": self.layout.priority, "name": self.layout.name}
        while True:
            try:
                panel = (
                    Panel(self.panel_path, serial=self.serial, **screen)
                    if self.serial
                    else Panel(self.panel_path, **screen)
                )
                self.screen = (screen["priority"], screen["name"])
                return panel
            except PanelError as error:
                if not told:
                    self.log(f"no panel yet ({error}); trying again every {PANEL_RETRY:.0f} s")
                    told = True
            try:
                event = self.events.get(timeout=PANEL_RETRY)
            except queue.Empty:
                continue
            if event[0] == _STOP:
                return None

    def _read_keys(self, panel):
        from .. import KeyAction

        for event in panel.keys():
            if event.action == KeyAction.PRESS:
                self.events.put((_KEY, event.command))
            elif event.action in (KeyAction.SHOWN, KeyAction.HIDDEN):
                self.events.put((_SHOWN, event.action == KeyAction.SHOWN))

    def stop(self):
        self.events.put((_STOP, None))

    def run(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, lambda *_: self.stop())
        signal.signal(signal.SIGHUP, lambda *_: self.events.put((_RELOAD, None)))
        self.panel = self._open_panel()
        if self.panel is None:
            return 0
        keys = threading.Thread(
            target=self._read_keys, args=(self.panel,), name="keys", daemon=True
        )
        keys.start()
        check_at = time.monotonic() + FILE_CHECK
        try:
            while True:
                wake = self.turn()
                moment = time.monotonic()
                timeout = min(wake, check_at) - moment if wake is not None else check_at - moment
                try:
                    kind, value = self.events.get(timeout=max(0.0, timeout))
                except queue.Empty:
                    kind, value = None, None
                if kind == _STOP:
                    break
                if kind == _KEY:
                    self.key(value, time.monotonic())
                if kind == _CHANGED:
                    self.changed(value)
                if kind == _SHOWN and self.verbose:
                    self.log("shown" if value else "hidden")
                if kind == _RELOAD:
                    self.stamp = None
                if kind == _RELOAD or time.monotonic() >= check_at:
                    self._reload()
                    check_at = time.monotonic() + FILE_CHECK
        except PanelError as error:
            self.log(f"the panel failed: {error}")
            return 1
        finally:
            self.panel.close()
            keys.join(timeout=2)
            self.close()
        return 0
