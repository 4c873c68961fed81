"""Pictures made into panel frames the way `velquon show` makes them (tools/PanelPicture.cpp), so
that a file gives the same glass through Panel.show() as through the command-line tool.

A picture of another size than 128x64 is scaled to fit, keeping its aspect ratio, and centred on
white: enlarged by repeating pixels (pixel art and icons stay crisp), reduced by averaging as Qt
does it (velquon.scaling). Transparent parts count as white. Grey and colour are then thresholded at half brightness (Qt's
qGray(), 11:16:5 of red, green and blue, below 128 is black), not dithered. A picture already
black and white and 128x64 stays exactly as it is.
"""

from PIL import Image

from ._library import FRAME_BYTES, HEIGHT, WIDTH
from .scaling import _math, reduce

_SIZE = (WIDTH, HEIGHT)
# A byte of a picture as it looks (a set bit white) into a byte of a frame (a set bit lit).
_LIT = bytes(255 - value for value in range(256))


def _blend(channel, alpha):
    return (channel * alpha + 255 * (255 - alpha)) / 255


def _lit(r, g, b):
    return (r * 11 + g * 16 + b * 5) >= 4096


def _on_white(picture):
    """The picture's colours over white, fully opaque, in RGB."""
    has_alpha = picture.mode in ("RGBA", "LA", "PA", "La", "RGBa") or (
        picture.mode in ("P", "L", "RGB", "1") and "transparency" in picture.info
    )
    if not has_alpha:
        return picture.convert("RGB")
    red, green, blue, alpha = picture.convert("RGBA").split()
    return Image.merge(
        "RGB",
        [_math(_blend, channel=channel, alpha=alpha).convert("L") for channel in (red, green, blue)],
    )


def _fitted_size(width, height):
    """QSize(width, height).scaled(128, 64, Qt::KeepAspectRatio), with Qt's integer rounding."""
    scaled_width = HEIGHT * width // height
    if scaled_width <= WIDTH:
        return scaled_width, HEIGHT
    return WIDTH, WIDTH * height // width


def fit(picture):
    """Picture (a Pillow image of any size and mode) as the panel shows it: a 128x64 image of mode
    "1" where white is a clear dot and black a dark (lit) one."""
    if not isinstance(picture, Image.Image):
        raise TypeError(f"a picture is a PIL.Image.Image, not {type(picture).__name__}")
    if picture.mode == "1" and picture.size == _SIZE:
        return picture.copy()
    if picture.width == 0 or picture.height == 0:
        return Image.new("1", _SIZE, 1)
    fitted = _on_white(picture)
    if fitted.size != _SIZE:
        width, height = _fitted_size(*fitted.size)
        enlarging = width >= fitted.width and height >= fitted.height
        size = (max(1, width), max(1, height))
        fitted = fitted.resize(size, Image.NEAREST) if enlarging else reduce(fitted, size)
    red, green, blue = fitted.split()
    white = _math(_lit, r=red, g=green, b=blue).convert("L").point(lambda lit: 255 * lit)
    frame = Image.new("1", _SIZE, 1)
    frame.paste(white.convert("1"), ((WIDTH - fitted.width) // 2, (HEIGHT - fitted.height) // 2))
    return frame


def frame_bytes(picture):
    """The C interface's frame (1024 bytes, a set bit lit) of a picture as it looks: fit()."""
    frame = fit(picture).tobytes().translate(_LIT)
    assert len(frame) == FRAME_BYTES
    return frame


def lit_picture(frame):
    """A frame (1024 bytes, a set bit lit) as the picture it shows (mode "1", black lit): the
    inverse of frame_bytes() for a 128x64 one-bit picture."""
    return Image.frombytes("1", _SIZE, bytes(frame).translate(_LIT))
