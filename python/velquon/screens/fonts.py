"""The fonts of text widgets: a TrueType or OpenType file, a bitmap font file (PCF, BDF or
Pillow's .pil), a fontconfig name ("DejaVu Sans", "DejaVu Sans:bold", "Fixed") found through
fc-match, or "builtin", Pillow's own small bitmap font."""

import functools
import gzip
import io
import os
import subprocess
import tempfile

from PIL import BdfFontFile, ImageFont, PcfFontFile

_TRUETYPE = (".ttf", ".otf", ".ttc", ".pfb")
_BITMAP = (".pcf", ".pcf.gz", ".bdf", ".bdf.gz", ".pil")


class FontError(ValueError):
    pass


def _bitmap(path):
    if path.endswith(".pil"):
        return ImageFont.load(path)
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as source:
        data = io.BytesIO(source.read())
    reader = PcfFontFile.PcfFontFile if ".pcf" in path else BdfFontFile.BdfFontFile
    font_file = reader(data)
    with tempfile.TemporaryDirectory() as directory:
        base = os.path.join(directory, "font")
        font_file.save(base)
        return ImageFont.load(base + ".pil")


def _file_font(path, size):
    lower = path.lower()
    if not os.path.isfile(path):
        raise FontError(f"no font file {path}")
    try:
        if lower.endswith(_BITMAP):
            return _bitmap(path)
        return ImageFont.truetype(path, size)
    except (OSError, SyntaxError, ValueError) as error:
        raise FontError(f"{path} is not a font Pillow can read: {error}") from None


def _fontconfig(name):
    """The file fontconfig has for Name, or raises FontError when it only offers another
    family."""
    try:
        found = subprocess.run(
            ["fc-match", "--format=%{file}\n%{family}\n", name],
            capture_output=True,
            text=True,
            timeout=10,
            check=False,
        )
    except (OSError, subprocess.TimeoutExpired) as error:
        raise FontError(f"cannot ask fontconfig for {name!r}: {error}") from None
    lines = found.stdout.splitlines()
    if found.returncode != 0 or len(lines) < 2:
        raise FontError(f"fontconfig has no font {name!r}")
    wanted = name.split(":")[0].strip().lower()
    families = [family.strip().lower() for family in lines[1].split(",")]
    if wanted and not any(
        family.startswith(wanted) or wanted.startswith(family) for family in families
    ):
        raise FontError(f"no font named {name!r} (fontconfig offers {lines[1]!r} instead)")
    return lines[0]


@functools.lru_cache(maxsize=64)
def load(name, size):
    """The Pillow font for Name at Size pixels (bitmap fonts have the size they are drawn at);
    raises FontError when there is none."""
    if name == "builtin":
        return ImageFont.load_default()
    if "/" in name or name.lower().endswith(_TRUETYPE + _BITMAP):
        return _file_font(os.path.expanduser(name), size)
    return _file_font(_fontconfig(name), size)
