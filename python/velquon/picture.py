"""Pictures made into panel frames by the C library's picture fitting (velquon_fit_picture(), which
`velquon show` uses too), so that a file gives the same glass through Panel.show() as through the
command-line tool.

A picture of another size than 128x64 is scaled to fit, keeping its aspect ratio, and centred on
white: enlarged by repeating pixels (pixel art and icons stay crisp), reduced by averaging.
Transparent parts count as white. Grey and colour are then made black and white by the dithering
asked for:

- "fs" (the default): Floyd-Steinberg error diffusion, the finest grey tones, for photos;
- "ordered": an 8x8 Bayer matrix laid over the glass, coarser, but the still parts of moving
  pictures stay still (fewer changed bytes, so more pictures a second);
- "none": black where darker than half brightness, for text and line art.

A picture already black and white and 128x64 stays exactly as it is, whatever the dithering.

Pillow hands the library the picture's pixels as grey, grey and alpha, RGB or RGBA rows, every
mode turned into one of these as Pillow converts it, except: 16-bit grey (I;16, I;16L, I;16B) is
scaled to 8 bits, LAB counts by its lightness; I;16N, whose pixels Pillow cannot give, is refused
(ValueError). A picture of more than MOST_PIXELS pixels is first reduced
by a whole factor with Pillow, a band of rows at a time, so that a huge picture costs little
memory beyond its own.
"""

import ctypes
import math

from PIL import Image

from . import _library
from ._library import FRAME_BYTES, HEIGHT, WIDTH

_SIZE = (WIDTH, HEIGHT)
# A byte of a picture as it looks (a set bit white) into a byte of a frame (a set bit lit).
_LIT = bytes(255 - value for value in range(256))

# The ditherings by name, as enum velquon_dither numbers them.
DITHERS = {"none": 0, "fs": 1, "ordered": 2}
# enum velquon_pixel_format of the modes handed to the library, and their bytes a pixel.
_FORMATS = {"L": (1, 1), "LA": (2, 2), "RGB": (3, 3), "RGBA": (4, 4)}
_INVERT = 1  # VELQUON_FIT_INVERT

# Beyond this many pixels a picture is reduced by Pillow before the library fits it.
MOST_PIXELS = 1 << 20


def _handed_over(picture):
    """Picture in a mode of _FORMATS, as Pillow converts it (see the module's description)."""
    mode = picture.mode
    transparent = "transparency" in picture.info
    if mode in ("L", "RGB"):
        return picture.convert("LA" if mode == "L" else "RGBA") if transparent else picture
    if mode in _FORMATS:
        return picture
    if mode == "La":
        return picture.convert("LA")
    if mode == "RGBa":
        return picture.convert("RGBA")
    if mode == "1":
        return picture.convert("LA" if transparent else "L")
    if mode in ("P", "PA"):
        return picture.convert("RGBA" if mode == "PA" or transparent else "RGB")
    if mode == "LAB":
        return picture.getchannel("L")
    if mode == "I;16N":
        # Pillow 9 neither converts nor packs this mode (reading its pixels crashes it).
        raise ValueError("Pillow cannot give the pixels of mode I;16N: make the picture I;16")
    if mode.startswith("I;16"):
        return picture.convert("I").point(lambda value: value / 256).convert("L")
    if mode in ("I", "F"):
        return picture.convert("L")
    return picture.convert("RGBA" if "A" in mode or transparent else "RGB")


def _reduced(picture):
    """Picture in a mode of _FORMATS, reduced by a whole factor where it has more than
    MOST_PIXELS pixels: converted and reduced a band of rows at a time, so that no copy of the
    whole picture is made."""
    width, height = picture.size
    if width * height <= MOST_PIXELS:
        return _handed_over(picture)
    factor = math.ceil(math.sqrt(width * height / MOST_PIXELS))
    factors = (min(factor, width), min(factor, height))
    reduced = None
    for top in range(0, height, factors[1]):
        band = picture.crop((0, top, width, min(height, top + factors[1])))
        band = _handed_over(band).reduce(factors)
        if reduced is None:
            reduced = Image.new(band.mode, (band.width, math.ceil(height / factors[1])))
        reduced.paste(band, (0, top // factors[1]))
    return reduced


def pixels(picture):
    """(pixels, width, height, stride, format) of a Pillow image for the library's calls."""
    if not isinstance(picture, Image.Image):
        raise TypeError(f"a picture is a PIL.Image.Image, not {type(picture).__name__}")
    if picture.width == 0 or picture.height == 0:
        return None, 0, 0, 0, _FORMATS["L"][0]
    handed = _reduced(picture)
    pixel_format, pixel_bytes = _FORMATS[handed.mode]
    return handed.tobytes(), handed.width, handed.height, handed.width * pixel_bytes, pixel_format


def options(dither, invert):
    """The library's dithering number and flags for dither= and invert=."""
    if dither not in DITHERS:
        raise ValueError(f"dither is 'fs', 'ordered' or 'none', not {dither!r}")
    return DITHERS[dither], _INVERT if invert else 0


def frame_bytes(picture, dither="fs", invert=False):
    """The C interface's frame (1024 bytes, a set bit lit) of a picture as it looks: a Pillow
    image of any size and mode, fitted as the module's description says. Raises TypeError for
    something else than a Pillow image, ValueError for an unknown dithering."""
    method, flags = options(dither, invert)
    lib = _library.library()
    frame = ctypes.create_string_buffer(FRAME_BYTES)
    if lib.velquon_fit_picture(*pixels(picture), method, flags, frame, FRAME_BYTES) != 0:
        raise ValueError(_library.error_message())
    return frame.raw


def fit(picture, dither="fs", invert=False):
    """Picture (a Pillow image of any size and mode) as the panel shows it: a 128x64 image of mode
    "1" where white is a clear dot and black a dark (lit) one."""
    return lit_picture(frame_bytes(picture, dither, invert))


def lit_picture(frame):
    """A frame (1024 bytes, a set bit lit) as the picture it shows (mode "1", black lit): the
    inverse of frame_bytes() for a 128x64 one-bit picture."""
    return Image.frombytes("1", _SIZE, bytes(frame).translate(_LIT))
