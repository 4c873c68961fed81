"""The Velquon USB graphic display panel (128x64 monochrome LCD, five LEDs, RC5 remote control)
for Python, over the panel core's C interface libvelquon-panel.so.0.

    import velquon
    from PIL import Image, ImageDraw

    with velquon.Panel() as panel:            # the first usable panel
        image = Image.new("1", (128, 64), 1)  # white: clear glass
        ImageDraw.Draw(image).text((0, 0), "Hello", fill=0)
        panel.show(image)                     # dark pixels dark on the glass
        panel.leds = 0b00001                  # LED 1
        for key in panel.keys():              # the remote control
            print(key.action.name, key.address, key.command, key.toggle)

velquon.luma.device is a luma.core device on the panel, for luma's canvas, viewport, terminal
and sprite helpers. What fails raises PanelError or one of its kinds, as luma.core's errors are:
PanelNotFoundError, PanelPermissionError, PanelBusyError, PanelClosedError, LibraryNotFoundError. The C library is loaded on first use (see velquon._library for where it is
looked for).
"""

from ._library import ALL_LEDS, FRAME_BYTES, HEIGHT, WIDTH
from .errors import (
    LibraryNotFoundError,
    PanelBusyError,
    PanelClosedError,
    PanelError,
    PanelNotFoundError,
    PanelPermissionError,
)
from .panel import KeyAction, KeyEvent, Panel, PanelInfo, Priority, ScreenInfo, panels
from .picture import fit


def library_version():
    """The version of the loaded libvelquon-panel, "MAJOR.MINOR.PATCH"."""
    from . import _library

    return _library.text(_library.library().velquon_version())


__all__ = [
    "ALL_LEDS",
    "FRAME_BYTES",
    "HEIGHT",
    "WIDTH",
    "KeyAction",
    "KeyEvent",
    "LibraryNotFoundError",
    "Panel",
    "PanelBusyError",
    "PanelClosedError",
    "PanelError",
    "PanelNotFoundError",
    "PanelPermissionError",
    "PanelInfo",
    "Priority",
    "ScreenInfo",
    "fit",
    "library_version",
    "panels",
]
