"""The panel for Python programs: velquon.Panel and velquon.panels() over libvelquon-panel.so.0.

A Panel follows its panel when it is unplugged and plugged in again (or when velquon-panel quits
and comes back): what is written meanwhile is kept, and the panel gets the whole picture and the
LEDs back when it comes. Closing it leaves the panel blank and dark.

Threads: a Panel may be used from several threads; one may wait in read_key() or keys() while
another shows pictures. close() from one thread wakes the waits of the others at once (read_key()
raises PanelClosedError, keys() ends) before the handle is freed.

Errors: a call that fails raises PanelError, or the class of its kind: PanelNotFoundError,
PanelPermissionError, PanelBusyError (another program holds the panel, or this one has it open
already), PanelClosedError after close(). Wrong arguments raise TypeError or ValueError.
"""

import ctypes
import enum
import math
import operator
import os
import threading
import time
from dataclasses import dataclass, replace

from PIL import Image

from . import _library, picture
from .errors import PanelClosedError

# A wait for a key is cut into slices of this length, so that close() and Ctrl-C (which Python
# only sees between calls into C) need not wait for the whole timeout.
_WAIT_SLICE_MS = 100


class KeyAction(enum.IntEnum):
    """What a key of the remote control did."""

    PRESS = 1
    HOLD = 2  # repeated while the key is held down (every 114 ms)
    RELEASE = 3
    # Not keys: the Panel's screen on the shared panel was shown or hidden (address, command and
    # toggle 0). Given only once the screen has been set (Panel(priority=...), set_screen()).
    SHOWN = 4
    HIDDEN = 5


class Priority(enum.IntEnum):
    """A screen's priority on the shared panel, lowest first, as LCDproc names them: the highest
    present is shown, screens of one priority take turns, an alert lasts its duration."""

    BACKGROUND = 0
    INFO = 1
    FOREGROUND = 2
    ALERT = 3


@dataclass(frozen=True)
class KeyEvent:
    """A key of the remote control: its RC5 address (0 for a TV remote), command (the key) and
    toggle bit (which flips with each new press)."""

    action: KeyAction
    address: int
    command: int
    toggle: int


@dataclass(frozen=True)
class ScreenInfo:
    """One screen of the shared panel, as `velquon list` shows it: its program's name, pid and
    user id, the screen's name and priority, and whether it is the one shown now."""

    program: str
    pid: int
    uid: int
    name: str
    priority: Priority
    shown: bool


@dataclass(frozen=True)
class PanelInfo:
    """A panel as panels() finds it. path or location opens it with Panel(); usable is False
    (with the reason in problem) while another program holds it or access is denied. screens
    are the shared panel's screens (origin "shared", usable), in the panel service's order;
    empty for any other panel, and where the service could not be asked."""

    path: str
    location: str
    serial_number: str
    product_name: str
    origin: str  # "usb", "shared" for the panel service's, or "socket" for velquon-panel
    vendor_id: int
    product_id: int  # the panel's kind: 0x1500 or 0x1501
    usable: bool
    problem: str
    screens: tuple = ()


def _entries(first, free):
    """The entries of the C library's list that begins at First, each read once; the list is freed
    with Free when they have been read (or reading failed)."""
    try:
        entry = first
        while entry:
            info = entry.contents
            yield info
            entry = info.next
    finally:
        free(first)


def _screens_of(path):
    """The shared panel's screens at path, as ScreenInfo; () where it cannot be asked."""
    lib = _library.library()
    first = lib.velquon_list_screens(path.encode("utf-8"))
    if not first:
        return ()
    return tuple(
        ScreenInfo(
            program=_library.text(info.program),
            pid=info.pid,
            uid=info.uid,
            name=_library.text(info.name),
            priority=Priority(info.priority),
            shown=bool(info.shown),
        )
        for info in _entries(first, lib.velquon_free_screens)
    )


def panels():
    """The panels present, in the order Panel() tries them: USB panels first, then virtual ones;
    the shared panel with its screens, as `velquon list` shows them. Blocks while they are listed
    and asked (about a second at most each). Raises PanelError when listing fails."""
    lib = _library.library()
    first = lib.velquon_enumerate()
    if not first:
        if _library.error_message():
            raise _library.failure()
        return []
    found = [
        PanelInfo(
            path=_library.text(info.path),
            location=_library.text(info.location),
            serial_number=_library.text(info.serial_number),
            product_name=_library.text(info.product_name),
            origin=_library.text(info.origin),
            vendor_id=info.vendor_id,
            product_id=info.product_id,
            usable=bool(info.usable),
            problem=_library.text(info.problem),
        )
        for info in _entries(first, lib.velquon_free_enumeration)
    ]
    return [
        replace(panel, screens=_screens_of(panel.path))
        if panel.origin == "shared" and panel.usable
        else panel
        for panel in found
    ]


def _integer(value, what):
    """Value as an int (an int, a bool, a NumPy integer: whatever has __index__); TypeError for a
    float, a string and the rest, which int() would turn silently into another value."""
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what}, an int, not {type(value).__name__} {value!r}") from None


def _c_string(encoded, what, value):
    """Encoded (the bytes of Value, as the C interface takes them), refused with ValueError when
    it holds a NUL: C would end the string there ("\\0/anything" would be "", the first panel)."""
    if b"\0" in encoded:
        raise ValueError(f"{what} has a NUL character: {value!r}")
    return encoded


class Panel:
    """An open panel: Panel() the first usable one, Panel(path) the one at a path or location as
    panels() gives them, Panel(serial=...) the USB panel with that serial number.

    Opening takes the panel and clears it (blank, LEDs dark); it raises PanelNotFoundError,
    PanelPermissionError or PanelBusyError (all PanelError) with the reason when there is no such
    panel or it cannot be used. Use it in a with statement, or call close()."""

    def __init__(self, path=None, *, serial=None, priority=None, name=None, duration=None):
        if path is not None and serial is not None:
            raise ValueError("open a panel by its path or by its serial number, not both")
        if serial is not None:
            serial = _c_string(str(serial).encode(), "a serial number", serial)
        if path is not None:
            # TypeError for what is not a path (os.fsencode's own).
            path = _c_string(os.fsencode(path), "a panel's path", path)
        self._lib = _library.library()
        if serial is not None:
            handle = self._lib.velquon_open_serial(serial)
        else:
            handle = self._lib.velquon_open(path if path else None)
        if not handle:
            raise _library.failure()
        self._handle = handle
        self._users = 0
        self._closing = False
        self._state = threading.Condition()
        self._leds = 0
        self._rotate = 0
        self._display_on = True
        if priority is not None or name is not None or duration is not None:
            try:
                self.set_screen(Priority.INFO if priority is None else priority, name, duration)
            except BaseException:
                self.close()
                raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    @property
    def closed(self):
        return self._closing

    def close(self):
        """Leaves the panel blank and dark and gives it back; waits for the calls of other threads
        on it to end first. Closing twice, or after release(), does nothing."""
        handle = self._stop_using()
        if handle:
            self._lib.velquon_close(handle)

    def release(self):
        """Gives the panel back as it is: its picture and LEDs stay on it (for a program that
        leaves something to see when it ends). Waits for the calls of other threads on it to end
        first; later calls raise PanelClosedError, as after close()."""
        handle = self._stop_using()
        if handle:
            self._lib.velquon_release(handle)

    def _stop_using(self):
        with self._state:
            if self._closing:
                return None
            self._closing = True
            if self._users:
                # A thread waiting for a key returns at once and sees the panel closing.
                self._lib.velquon_wake(self._handle)
            while self._users:
                self._state.wait()
            handle, self._handle = self._handle, None
        return handle

    def _enter(self):
        with self._state:
            if self._closing:
                raise PanelClosedError("the panel is closed")
            self._users += 1
        return self._handle

    def _leave(self):
        with self._state:
            self._users -= 1
            self._state.notify_all()

    def _call(self, function, *arguments):
        """Function(handle, *arguments) of the C interface; raises PanelError with its message
        when it fails."""
        handle = self._enter()
        try:
            status = function(handle, *arguments)
            if status < 0:
                raise _library.failure(handle)
            return status
        finally:
            self._leave()

    def write_frame(self, frame):
        """Shows Frame: 1024 bytes, 64 rows of 16 bytes, the top row first, the most significant
        bit leftmost, a set bit lit (dark on the glass). Only the column bytes that differ from
        what the glass shows are sent; while the panel is away the frame is kept for it."""
        data = bytes(frame)
        self._call(self._lib.velquon_write_frame, data, len(data))

    def show(self, image, dither="fs", invert=False):
        """Shows a Pillow image (or a picture file given by its path) as it looks: its dark pixels
        dark on the glass. Another size or mode is fitted and made black and white as `velquon
        show` does (velquon.picture): dither is "fs" (Floyd-Steinberg, for photos), "ordered"
        (for moving pictures: their still parts stay still) or "none" (a threshold, for text and
        line art); invert shows the picture's negative."""
        method, flags = picture.options(dither, invert)
        if isinstance(image, (str, os.PathLike)):
            with Image.open(image) as opened:
                # A JPEG decodes at a fraction of its size where that still more than fills the
                # glass several times over.
                opened.draft(opened.mode, (4 * _library.WIDTH, 4 * _library.HEIGHT))
                arguments = picture.pixels(opened)
        else:
            arguments = picture.pixels(image)
        self._call(self._lib.velquon_show_picture, *arguments, method, flags)

    def _known(self, value):
        """Value, a setting that this Panel keeps; PanelClosedError once it is closed."""
        if self._closing:
            raise PanelClosedError("the panel is closed")
        return value

    @property
    def leds(self):
        """The LEDs lit: bit n for LED n + 1, an int 0 to 0x1F (velquon.ALL_LEDS lights all)."""
        return self._known(self._leds)

    @leds.setter
    def leds(self, mask):
        mask = _integer(mask, "the LEDs are a mask")
        if not 0 <= mask <= _library.ALL_LEDS:
            raise ValueError(f"the LEDs are a mask of five bits (0 to 0x1F), not {mask:#x}")
        self._call(self._lib.velquon_set_leds, mask)
        self._leds = mask

    @property
    def rotate(self):
        """0, or 180 for a panel mounted upside down (the picture turned on the glass)."""
        return self._known(self._rotate)

    @rotate.setter
    def rotate(self, degrees):
        degrees = _integer(degrees, "a rotation is 0 or 180 degrees")
        if degrees not in (0, 180):
            raise ValueError(f"the panel turns its picture by 0 or 180 degrees, not {degrees!r}")
        self._call(self._lib.velquon_set_rotation, 1 if degrees == 180 else 0)
        self._rotate = degrees

    @property
    def display_on(self):
        """False while the glass is switched off (it keeps its picture)."""
        return self._known(self._display_on)

    @display_on.setter
    def display_on(self, on):
        self._call(self._lib.velquon_set_display, 1 if on else 0)
        self._display_on = bool(on)

    @property
    def attached(self):
        """True while the panel is plugged in and held by this Panel; False while it is away."""
        return self._call(self._lib.velquon_attached) == 1

    def read_key(self, timeout=None):
        """The next key event of the remote control, or None when none came within Timeout
        seconds (None: waits until one comes; 0: does not wait). Events are kept in order while
        nobody reads them. Raises PanelClosedError when the panel is closed meanwhile."""
        if timeout is not None and timeout < 0:
            raise ValueError(f"a timeout is not negative: {timeout!r}")
        deadline = None if timeout is None else time.monotonic() + timeout
        event = _library.KeyEvent()
        while True:
            left_ms = _WAIT_SLICE_MS
            if deadline is not None:
                left_ms = min(left_ms, max(0, int((deadline - time.monotonic()) * 1000)))
            # A wake (VELQUON_KEY_WOKEN) comes from close(): the next call sees the panel closing.
            if self._call(self._lib.velquon_read_key, ctypes.byref(event), left_ms) == 1:
                return KeyEvent(KeyAction(event.action), event.address, event.command, event.toggle)
            if deadline is not None and time.monotonic() >= deadline:
                return None

    def keys(self, timeout=None):
        """The key events as they come; ends when none comes within Timeout seconds (None: never)
        or when the panel is closed."""
        while True:
            try:
                event = self.read_key(timeout)
            except PanelClosedError:
                return
            if event is None:
                return
            yield event

    def set_screen(self, priority=Priority.INFO, name=None, duration=None):
        """Sets this Panel's screen where the panel service shares the panel among programs:
        Priority (a Priority or its name: "background", "info", "foreground", "alert"), a short
        Name (cut to 59 bytes of UTF-8; None: the panel names it after the process) and, for an
        alert, its Duration in seconds (None: the panel's default, 5 s). Kept and told again
        whenever the panel comes back. From now on read_key() and keys() also give
        KeyAction.SHOWN and KeyAction.HIDDEN as the screen is shown and hidden. A panel of one
        program (a USB panel, velquon-panel) takes no notice. Panel(priority=..., name=...,
        duration=...) does the same at opening."""
        if isinstance(priority, str):
            try:
                priority = Priority[priority.upper()]
            except KeyError:
                raise ValueError(
                    f"a priority is background, info, foreground or alert, not {priority!r}"
                ) from None
        elif not isinstance(priority, Priority):
            raise TypeError(f"a priority is a velquon.Priority or its name, not {priority!r}")
        milliseconds = 0
        if duration is not None:
            if isinstance(duration, bool) or not isinstance(duration, (int, float)):
                raise TypeError(f"a duration is a number of seconds, not {duration!r}")
            milliseconds = round(duration * 1000) if math.isfinite(duration) else 0
            if not 0 < milliseconds <= 0xFFFFFFFF:
                raise ValueError(f"a duration is above 0 s and at most 49 days: {duration!r}")
        if name is not None and not isinstance(name, str):
            raise TypeError(f"a screen's name is text, not {name!r}")
        self._call(
            self._lib.velquon_set_screen,
            int(priority),
            None if name is None else name.encode(),
            milliseconds,
        )

    def show_now(self):
        """Asks the shared panel to show this Panel's screen now, for a turn (its priority stays).
        Raises PanelError while the panel is away."""
        self._call(self._lib.velquon_show_now)
