"""Finding and loading libvelquon-panel.so.0, the panel core's C interface, through ctypes.

The library is loaded on first use, not on import, so that the package can be imported (for its
documentation) where the library is missing. Where it is looked for, in
this order:

1. the file that the environment variable VELQUON_PANEL_LIBRARY names (a build tree's
   cinterface/libvelquon-panel.so.0), and nothing else when it is set;
2. when this package is run from a source checkout (python/velquon beside cinterface/), the Release
   build of that checkout, build/release/cinterface/libvelquon-panel.so.0, as scripts/demo builds it;
3. the installed soname libvelquon-panel.so.0 (the package libvelquon-panel0), as the dynamic
   linker finds it.
"""

import ctypes
import os
import threading
from pathlib import Path

from .errors import (
    LibraryNotFoundError,
    PanelBusyError,
    PanelError,
    PanelNotFoundError,
    PanelPermissionError,
)

SONAME = "libvelquon-panel.so.0"
ENVIRONMENT_VARIABLE = "VELQUON_PANEL_LIBRARY"

WIDTH = 128
HEIGHT = 64
FRAME_BYTES = 1024
ALL_LEDS = 0x1F
# enum velquon_error_kind: the exception of each kind (others are PanelError).
_ERROR_CLASSES = {
    2: PanelNotFoundError,  # VELQUON_ERROR_NOT_FOUND
    3: PanelPermissionError,  # VELQUON_ERROR_NO_PERMISSION
    4: PanelBusyError,  # VELQUON_ERROR_BUSY
}


class PanelInfo(ctypes.Structure):
    """struct velquon_panel_info"""


PanelInfo._fields_ = [
    ("path", ctypes.c_char_p),
    ("location", ctypes.c_char_p),
    ("serial_number", ctypes.c_char_p),
    ("product_name", ctypes.c_char_p),
    ("origin", ctypes.c_char_p),
    ("vendor_id", ctypes.c_ushort),
    ("product_id", ctypes.c_ushort),
    ("usable", ctypes.c_int),
    ("problem", ctypes.c_char_p),
    ("next", ctypes.POINTER(PanelInfo)),
]


class ScreenInfo(ctypes.Structure):
    """struct velquon_screen_info"""


ScreenInfo._fields_ = [
    ("pid", ctypes.c_uint),
    ("uid", ctypes.c_uint),
    ("priority", ctypes.c_int),
    ("shown", ctypes.c_int),
    ("program", ctypes.c_char_p),
    ("name", ctypes.c_char_p),
    ("next", ctypes.POINTER(ScreenInfo)),
]


class KeyEvent(ctypes.Structure):
    """struct velquon_key_event"""

    _fields_ = [
        ("action", ctypes.c_int),
        ("address", ctypes.c_ubyte),
        ("command", ctypes.c_ubyte),
        ("toggle", ctypes.c_ubyte),
    ]


_PANEL = ctypes.c_void_p

# name: (result type, argument types)
_SIGNATURES = {
    "velquon_enumerate": (ctypes.POINTER(PanelInfo), []),
    "velquon_free_enumeration": (None, [ctypes.POINTER(PanelInfo)]),
    "velquon_open": (_PANEL, [ctypes.c_char_p]),
    "velquon_open_serial": (_PANEL, [ctypes.c_char_p]),
    "velquon_open_first": (_PANEL, []),
    "velquon_close": (None, [_PANEL]),
    "velquon_release": (None, [_PANEL]),
    "velquon_write_frame": (ctypes.c_int, [_PANEL, ctypes.c_char_p, ctypes.c_size_t]),
    "velquon_set_leds": (ctypes.c_int, [_PANEL, ctypes.c_uint]),
    "velquon_set_rotation": (ctypes.c_int, [_PANEL, ctypes.c_int]),
    "velquon_set_display": (ctypes.c_int, [_PANEL, ctypes.c_int]),
    "velquon_attached": (ctypes.c_int, [_PANEL]),
    "velquon_read_key": (ctypes.c_int, [_PANEL, ctypes.POINTER(KeyEvent), ctypes.c_int]),
    "velquon_error": (ctypes.c_char_p, [_PANEL]),
    # pixels, width, height, stride, format, dither, flags (, frame, length)
    "velquon_fit_picture": (
        ctypes.c_int,
        [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
         ctypes.c_uint, ctypes.c_char_p, ctypes.c_size_t],
    ),
    "velquon_show_picture": (
        ctypes.c_int,
        [_PANEL, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_size_t, ctypes.c_int,
         ctypes.c_int, ctypes.c_uint],
    ),
    "velquon_version": (ctypes.c_char_p, []),
    "velquon_error_kind": (ctypes.c_int, [_PANEL]),
    "velquon_error_copy": (ctypes.c_size_t, [_PANEL, ctypes.c_char_p, ctypes.c_size_t]),
    "velquon_wake": (ctypes.c_int, [_PANEL]),
    "velquon_where_looked": (ctypes.c_char_p, []),
    # priority, name, alert duration in milliseconds
    "velquon_set_screen": (ctypes.c_int, [_PANEL, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]),
    "velquon_show_now": (ctypes.c_int, [_PANEL]),
    "velquon_list_screens": (ctypes.POINTER(ScreenInfo), [ctypes.c_char_p]),
    "velquon_free_screens": (None, [ctypes.POINTER(ScreenInfo)]),
}

_loaded = None
_loading = threading.Lock()


def _checkout_build():
    """The Release build's library of the source checkout this package is in, if any."""
    checkout = Path(__file__).resolve().parent.parent.parent
    if not (checkout / "cinterface" / "CMakeLists.txt").is_file():
        return None
    candidate = checkout / "build" / "release" / "cinterface" / SONAME
    return candidate if candidate.is_file() else None


def _open():
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        try:
            return ctypes.CDLL(named)
        except OSError as error:
            raise LibraryNotFoundError(
                f"{ENVIRONMENT_VARIABLE} names {named}, which cannot be loaded: {error}"
            ) from None
    build = _checkout_build()
    if build is not None:
        return ctypes.CDLL(str(build))
    try:
        return ctypes.CDLL(SONAME)
    except OSError:
        raise LibraryNotFoundError(
            f"{SONAME}, the panel's C library, is not installed: install the package "
            f"libvelquon-panel0, or set {ENVIRONMENT_VARIABLE} to the library of a build tree "
            f"(BUILD/cinterface/{SONAME})"
        ) from None


def library():
    """The loaded C library with its functions' types declared; raises LibraryNotFoundError."""
    global _loaded
    with _loading:
        if _loaded is None:
            handle = _open()
            for name, (result, arguments) in _SIGNATURES.items():
                try:
                    function = getattr(handle, name)
                except AttributeError:
                    raise LibraryNotFoundError(
                        f"the library {handle._name} has no function {name}: it is not {SONAME}"
                        " or too old"
                    ) from None
                function.restype = result
                function.argtypes = arguments
            _loaded = handle
        return _loaded


def text(value):
    """A string of the C interface (UTF-8, maybe NULL) as a str."""
    return value.decode("utf-8", "replace") if value else ""


def error_message(handle=None):
    """velquon_error() of Handle, or of this thread's calls without a handle, copied (another
    thread's failing call on the handle may replace the library's own string at any time)."""
    lib = library()
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = lib.velquon_error_copy(handle, buffer, size)
        if length < size:
            return buffer.value.decode("utf-8", "replace")
        size = length + 1


def failure(handle=None):
    """The exception for the last error of Handle (or of this thread's calls without a handle):
    PanelError or the class of its kind, with the library's message."""
    kind = library().velquon_error_kind(handle)
    return _ERROR_CLASSES.get(kind, PanelError)(error_message(handle))


def where_looked():
    """velquon_where_looked(): where panels are looked for and what puts one there."""
    return text(library().velquon_where_looked())
