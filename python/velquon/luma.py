"""The panel as a luma.core device, so that luma's canvas, viewport, terminal and sprite helpers
draw on it unchanged:

    from luma.core.render import canvas
    from velquon.luma import device

    panel = device()                 # the first usable panel; device(path), device(serial=...)
    with canvas(panel) as draw:
        draw.rectangle(panel.bounding_box, outline="white")
        draw.text((30, 25), "Hello", fill="white")

As on luma's own monochrome LCD devices, the device's mode is "1" and a set pixel (1, "white")
is a dark dot on the glass; velquon.Panel.show() instead shows a picture as it looks.
"""

import luma.core.device
import luma.core.interface.serial
from PIL import Image

from ._library import HEIGHT, WIDTH
from .panel import Panel


class device(luma.core.device.device):
    """The Velquon panel, 128x64, mode "1".

    :param path: the panel's path or location as velquon.panels() gives them; None for the first
        usable panel.
    :param serial: the USB serial number of the panel to open instead.
    :param rotate: 0 to 3, a quarter turn clockwise each, as luma.core turns its devices (1 and 3
        make the device 64 wide and 128 high).
    :param panel: an open velquon.Panel to draw on instead of opening one; cleanup() closes it.

    display() sends only what changed: nothing at all for an unchanged image. hide() and show()
    switch the glass off (keeping its picture) and on. cleanup(), which luma.core also calls when
    the program ends, blanks the panel and gives it back; with persist set it leaves the picture
    on the glass. Raises velquon.PanelError when no panel can be opened.
    """

    def __init__(self, path=None, serial=None, rotate=0, panel=None, **kwargs):
        super().__init__(serial_interface=luma.core.interface.serial.noop())
        self.capabilities(WIDTH, HEIGHT, rotate, mode="1")
        self.panel = panel if panel is not None else Panel(path, serial=serial)
        self._shown = None

    def display(self, image):
        """Shows Image (mode "1", the device's size; a set pixel dark on the glass), sending the
        column bytes that changed."""
        if not isinstance(image, Image.Image):
            raise TypeError(
                f"the panel displays a PIL.Image.Image of mode \"1\", not {type(image).__name__}"
            )
        if image.mode != self.mode:
            raise ValueError(f'the panel takes images of mode "1", not "{image.mode}"')
        if image.size != self.size:
            raise ValueError(
                f"the panel takes images of {self.width}x{self.height}, "
                f"not {image.width}x{image.height}"
            )
        frame = self.preprocess(image).tobytes()
        if frame == self._shown:
            return
        self.panel.write_frame(frame)
        self._shown = frame

    def show(self):
        """Switches the glass on again, with the picture it had."""
        self.panel.display_on = True

    def hide(self):
        """Switches the glass off; it keeps its picture, and display() goes on updating it."""
        self.panel.display_on = False

    def contrast(self, level):
        """Does nothing: the panel's reports have no contrast setting. Level must still be 0 to
        255, as luma.core's devices require."""
        if not 0 <= level <= 255:
            raise ValueError(f"a contrast level is 0 to 255, not {level!r}")

    def cleanup(self):
        """Blanks the panel and gives it back, or, with persist set, gives it back with its picture
        and LEDs left on it (Panel.release()). Called by luma.core at exit; a second call does
        nothing."""
        if self.persist:
            self.panel.release()
        else:
            self.panel.close()
