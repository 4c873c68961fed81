"""velquon.Panel and velquon.panels() on velquon-panel: the glass, the LEDs, the remote's keys,
the panel going away and coming back under an open Panel, and the errors a script is given."""

import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest
from PIL import Image, ImageDraw

import velquon
from conftest import TIMEOUT, program_environment, wait_for

BLANK = bytes(1024)


def frame_of(lit):
    """A frame (a set bit lit) from lit(x, y)."""
    frame = bytearray(1024)
    for y in range(64):
        for x in range(128):
            if lit(x, y):
                frame[y * 16 + x // 8] |= 0x80 >> (x % 8)
    return bytes(frame)


def test_lists_the_panel_opens_it_and_clears_it(virtual_panel, runtime):
    (info,) = velquon.panels()
    assert info.origin == "socket" and info.product_id == 0x1501 and info.usable
    assert info.path.startswith(str(runtime / "velquon") + "/")
    assert info.problem == ""
    with velquon.Panel(info.path) as panel:
        assert panel.attached
        # The panel takes the connection on a thread of its own: its status follows a moment later.
        wait_for(virtual_panel.connected, "the panel taken")
        assert virtual_panel.glass_becomes(BLANK) == BLANK
        assert virtual_panel.leds() == "00000"
    wait_for(lambda: not virtual_panel.connected(), "the panel given back")


def test_a_picture_shows_as_it_looks_dark_pixels_dark(virtual_panel):
    image = Image.new("1", (128, 64), 1)
    draw = ImageDraw.Draw(image)
    draw.ellipse((4, 4, 60, 59), outline=0, width=3)
    draw.text((70, 20), "Velquon", fill=0)
    draw.line((0, 63, 127, 0), fill=0)
    with velquon.Panel() as panel:
        panel.show(image)
        expected = frame_of(lambda x, y: image.getpixel((x, y)) == 0)
        assert virtual_panel.glass_becomes(expected) == expected


def write_pictures(directory):
    """Pictures of other sizes and modes, as files, by case name."""

    def colours(size):
        # Colours on both sides of the threshold, half-transparent parts, a transparent ground.
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        width, height = size
        for x in range(width):
            shade = 255 * x // (width - 1)
            draw.line((x, 0, x, height // 3), fill=(shade, 255 - shade, 128, 255))
        draw.ellipse((width // 10, height // 3, width // 2, height - 2), fill=(40, 30, 30, 200))
        draw.rectangle((width * 2 // 3, height // 2, width - 2, height - 2),
                       fill=(20, 20, 220, 120), outline=(250, 250, 0, 255))
        return image

    icon = Image.new("P", (32, 16), 0)
    icon.putpalette([255, 255, 255, 0, 0, 0, 90, 90, 90])
    draw = ImageDraw.Draw(icon)
    draw.rectangle((2, 2, 29, 13), outline=1)
    draw.line((2, 13, 29, 2), fill=2)
    grey = Image.new("L", (128, 64))
    grey.putdata([(x * 2 + y) % 256 for y in range(64) for x in range(128)])
    tall = Image.new("RGB", (30, 60), (255, 255, 255))
    ImageDraw.Draw(tall).polygon([(0, 59), (15, 0), (29, 59)], fill=(0, 0, 0))
    pictures = {
        "transparent colours": colours((128, 64)),  # over white, thresholded, not scaled
        "icon enlarged": icon,  # by four, repeating pixels
        "enlarged by a fraction": colours((50, 25)),
        "reduced by more than half": colours((300, 150)),
        "reduced by less than half": colours((200, 100)),
        "reduced and centred": colours((700, 500)),
        "grey gradient": grey,
        "tall, centred": tall,  # fitted by its height, white on both sides
    }
    files = {}
    for name, picture in pictures.items():
        path = directory / (name.replace(" ", "-").replace(",", "") + ".png")
        picture.save(path)
        files[name] = path
    return files


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    return write_pictures(tmp_path_factory.mktemp("pictures"))


CASES = [
    "transparent colours",
    "icon enlarged",
    "enlarged by a fraction",
    "reduced by more than half",
    "reduced by less than half",
    "reduced and centred",
    "grey gradient",
    "tall, centred",
]


def glass_of_velquon_show(picture_file, dither, directory):
    """velquon show's picture on its own virtual panel (lit pixels set, as the frame)."""
    glass_file = directory / "glass.pbm"
    lines = (f"dither {dither}\n" if dither else "") + f"show {picture_file}\nlcd {glass_file}\n"
    subprocess.run(
        [os.environ["VELQUON_TOOL"], "run", "--virtual"],
        input=lines,
        text=True,
        check=True,
        timeout=TIMEOUT,
        env=program_environment(QT_QPA_PLATFORM="offscreen"),
    )
    with Image.open(glass_file) as pbm:
        # PBM stores 1 for black; Pillow reads black as 0: inverted, its bytes are the frame.
        return bytes(255 - b for b in pbm.convert("1").tobytes())


# Each picture decoded by Pillow here and by Qt there, fitted by the same library: the same glass
# for every dithering, the default (None) being fs on both sides.
@pytest.mark.parametrize("dither", [None, "ordered", "none"])
@pytest.mark.parametrize("case", CASES)
def test_a_file_gives_the_same_glass_as_velquon_show(case, dither, pictures, virtual_panel, tmp_path):
    expected = glass_of_velquon_show(pictures[case], dither, tmp_path)
    assert expected != BLANK
    with velquon.Panel() as panel:
        if dither:
            panel.show(pictures[case], dither=dither)
        else:
            panel.show(pictures[case])
        assert virtual_panel.glass_becomes(expected) == expected


def halves(mode):
    """A 2x1 picture in Mode, black then white (transparent, where the mode has alpha, on the
    right only)."""
    rgb = Image.new("RGB", (2, 1), (255, 255, 255))
    rgb.putpixel((0, 0), (0, 0, 0))
    if mode == "La":
        return Image.merge("LA", [rgb.convert("L"), Image.new("L", (2, 1), 255)]).convert("La")
    if mode == "RGBa":
        return rgb.convert("RGBA").convert("RGBa")
    if mode.startswith("I;16"):
        picture = Image.new(mode, (2, 1), 0)
        picture.putpixel((1, 0), 65535)
        return picture
    return rgb.convert(mode)


@pytest.mark.parametrize(
    "mode",
    ["1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "LAB",
     "HSV", "I", "F", "I;16", "I;16L", "I;16B"],
)
def test_every_mode_is_shown_as_it_looks(mode):
    # Black then white, twice as wide as high: each pixel a half of the glass.
    frame = velquon.picture.frame_bytes(halves(mode), dither="none")
    assert frame == frame_of(lambda x, y: x < 64)


@pytest.mark.parametrize(
    "dither, invert, lit",
    [
        ("none", False, lambda x, y: x < 64),
        ("none", True, lambda x, y: x >= 64),
        # Half grey (128) against the Bayer matrix: a checkerboard, lit where x + y is odd.
        ("ordered", False, lambda x, y: (x + y) % 2 == 1),
    ],
)
def test_dithering_and_the_negative(dither, invert, lit):
    picture = Image.new("L", (128, 64), 128) if dither == "ordered" else halves("L")
    frame = velquon.picture.frame_bytes(picture, dither=dither, invert=invert)
    assert frame == frame_of(lit)
    assert velquon.fit(picture, dither, invert).tobytes() == bytes(255 - b for b in frame)


def test_a_mode_whose_pixels_pillow_cannot_give_is_refused_clearly():
    with pytest.raises(ValueError, match="mode I;16N"):
        velquon.picture.frame_bytes(Image.new("I;16N", (2, 1)))


def test_a_huge_picture_is_fitted_in_bands(virtual_panel):
    # 4096x2048, the left half black: reduced by Pillow before the library fits it.
    huge = Image.new("L", (4096, 2048), 255)
    huge.paste(0, (0, 0, 2048, 2048))
    assert huge.width * huge.height > velquon.picture.MOST_PIXELS
    expected = frame_of(lambda x, y: x < 64)
    with velquon.Panel() as panel:
        panel.show(huge, dither="none")
        assert virtual_panel.glass_becomes(expected) == expected


def test_a_huge_picture_costs_little_memory_beyond_its_own():
    # An 8000x8000 palette picture (64 MB); before it was fitted in bands, making it RGB alone
    # took 256 MB more. Measured in a Python of its own, without the sanitizer's allocator.
    program = """
import resource, sys
from PIL import Image
import velquon.picture
picture = Image.new("P", (8000, 8000), 1)
picture.putpalette([255, 255, 255, 0, 0, 0])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
data, width, height, stride, pixel_format = velquon.picture.pixels(picture)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert (width, height) == (1000, 1000) and data[:3] == bytes(3), (width, height, data[:3])
print((after - before) * 1024)
"""
    environment = program_environment(PYTHONPATH=str(Path(velquon.__file__).parent.parent))
    result = subprocess.run(
        [sys.executable, "-c", program], capture_output=True, text=True, timeout=TIMEOUT,
        env=environment, check=True,
    )
    grown = int(result.stdout)
    assert grown < 64_000_000 // 4, f"{grown} bytes more at the peak"


def test_leds_rotation_and_the_glass_switch_reach_the_panel(virtual_panel):
    picture = frame_of(lambda x, y: x < 20 and y < 10)
    turned = frame_of(lambda x, y: x >= 108 and y >= 54)
    with velquon.Panel() as panel:
        panel.write_frame(picture)
        assert virtual_panel.glass_becomes(picture) == picture
        panel.leds = 0b10101
        wait_for(lambda: virtual_panel.leds() == "10101", "LEDs 1, 3 and 5")
        panel.rotate = 180
        assert virtual_panel.glass_becomes(turned) == turned
        panel.display_on = False
        assert virtual_panel.glass_becomes(BLANK) == BLANK, "the glass is off"
        panel.display_on = True
        assert virtual_panel.glass_becomes(turned) == turned, "and has its picture again"
        assert (panel.leds, panel.rotate, panel.display_on) == (0b10101, 180, True)
    assert virtual_panel.glass_becomes(BLANK) == BLANK, "a closed panel is left blank"
    wait_for(lambda: virtual_panel.leds() == "00000", "the LEDs dark after close")


def test_the_remotes_keys_are_pressed_held_and_released(virtual_panel):
    with velquon.Panel() as panel:
        assert panel.read_key(0) is None
        virtual_panel.ask("tap 23", "ok")
        press = panel.read_key(TIMEOUT)
        assert (press.action, press.address, press.command) == (velquon.KeyAction.PRESS, 0, 23)
        events = iter(panel.keys(TIMEOUT))
        # A tap may send its code more than once; the release follows the last.
        after = next(event for event in events if event.action != velquon.KeyAction.HOLD)
        assert after == velquon.KeyEvent(velquon.KeyAction.RELEASE, 0, 23, press.toggle)

        virtual_panel.ask("press 20", "ok")
        actions = [next(events).action for _ in range(2)]
        assert actions == [velquon.KeyAction.PRESS, velquon.KeyAction.HOLD]
        virtual_panel.ask("release", "ok")
        after = next(event for event in events if event.action != velquon.KeyAction.HOLD)
        assert (after.action, after.command) == (velquon.KeyAction.RELEASE, 20)
        assert after.toggle != press.toggle, "a new press flips the toggle bit"


def test_a_panel_that_quits_and_comes_back_gets_what_was_shown_meanwhile(start_panel):
    first_panel = start_panel()
    first = frame_of(lambda x, y: x == y)
    meanwhile = frame_of(lambda x, y: (x + y) % 5 == 0)
    with velquon.Panel() as panel:
        panel.write_frame(first)
        assert first_panel.glass_becomes(first) == first
        first_panel.quit()
        wait_for(lambda: not panel.attached, "the handle to see the panel gone")
        panel.write_frame(meanwhile)
        panel.leds = 0b10001
        again = start_panel()
        assert again.glass_becomes(meanwhile) == meanwhile
        wait_for(lambda: again.leds() == "10001", "the LEDs back")
        assert panel.attached


def test_a_panel_held_by_another_program_is_listed_with_why_and_not_taken(virtual_panel):
    holder = subprocess.Popen(
        [sys.executable, "-c", "import sys, velquon\nwith velquon.Panel():\n"
         "    print('held', flush=True)\n    sys.stdin.read()\n"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        env=dict(os.environ, PYTHONPATH=str(Path(velquon.__file__).parent.parent)),
    )
    try:
        assert holder.stdout.readline() == "held\n"
        (info,) = velquon.panels()
        assert not info.usable
        assert str(holder.pid) in info.problem, info.problem
        with pytest.raises(velquon.PanelBusyError) as refused:
            velquon.Panel()
        assert str(refused.value).startswith("a panel cannot be used: ")
        assert str(holder.pid) in str(refused.value)
    finally:
        holder.communicate("", timeout=TIMEOUT)


def test_closing_from_another_thread_ends_a_wait_for_keys(virtual_panel):
    panel = velquon.Panel()
    seen = []
    waiting = threading.Thread(target=lambda: seen.extend(panel.keys()))
    waiting.start()
    panel.close()
    waiting.join(TIMEOUT)
    assert not waiting.is_alive() and seen == []
    with pytest.raises(velquon.PanelClosedError):
        panel.read_key(0)


def closed_panel():
    panel = velquon.Panel()
    panel.close()
    return panel


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: p.show("not a picture.png"), FileNotFoundError, "not a picture.png"),
        (lambda p: p.show(b"\0" * 1024), TypeError, "a picture is a PIL.Image.Image, not bytes"),
        (
            lambda p: p.show(Image.new("L", (4, 4)), dither="floyd"),
            ValueError,
            "dither is 'fs', 'ordered' or 'none', not 'floyd'",
        ),
        (
            lambda p: p.write_frame(bytes(1023)),
            velquon.PanelError,
            "a frame has 1024 bytes (128x64 pixels, one bit each), not 1023",
        ),
        (lambda p: setattr(p, "leds", 0x20), ValueError, "five bits (0 to 0x1F), not 0x20"),
        (lambda p: setattr(p, "leds", -1), ValueError, "five bits (0 to 0x1F), not -0x1"),
        (lambda p: setattr(p, "leds", "3"), TypeError, "the LEDs are a mask, an int, not str '3'"),
        (lambda p: setattr(p, "leds", 1.7), TypeError, "the LEDs are a mask, an int, not float 1.7"),
        (lambda p: setattr(p, "rotate", 90), ValueError, "by 0 or 180 degrees, not 90"),
        (lambda p: setattr(p, "rotate", "180"), TypeError, "0 or 180 degrees, an int, not str"),
        (lambda p: p.read_key(-1), ValueError, "a timeout is not negative: -1"),
    ],
    ids=["no such file", "not an image", "dithering", "short frame", "LED mask",
         "negative LED mask", "LEDs as a string", "LEDs as a float", "rotation",
         "rotation as a string", "timeout"],
)
def test_bad_input_is_refused_with_a_reason(virtual_panel, call, error, message):
    with velquon.Panel() as panel:
        panel.leds = 0b00110
        wait_for(lambda: virtual_panel.leds() == "01100", "LEDs 2 and 3")
        with pytest.raises(error) as raised:
            call(panel)
        assert message in str(raised.value)
        assert panel.attached, "and the panel goes on"
        assert panel.leds == 0b00110 and virtual_panel.leds() == "01100", "unchanged"


def test_every_led_lights_with_the_whole_mask(virtual_panel):
    with velquon.Panel() as panel:
        panel.leds = velquon.ALL_LEDS
        wait_for(lambda: virtual_panel.leds() == "11111", "all five LEDs")
        assert panel.leds == 0x1F


@pytest.mark.parametrize(
    "arguments",
    [{"path": "\0/anything"}, {"path": b"\0"}, {"path": "/run/x\0y"}, {"serial": "A\0B"}],
    ids=["NUL first", "bytes", "NUL within", "serial"],
)
def test_a_path_or_serial_with_a_nul_is_refused_not_taken_for_the_first_panel(
    virtual_panel, arguments
):
    with pytest.raises(ValueError, match="has a NUL character"):
        velquon.Panel(**arguments)
    assert not virtual_panel.connected(), "nothing was opened"


def test_a_second_panel_of_this_program_is_told_as_its_own(virtual_panel):
    with velquon.Panel() as first:
        (info,) = velquon.panels()
        assert not info.usable and info.problem == "this program already has it open"
        with pytest.raises(velquon.PanelBusyError) as refused:
            velquon.Panel(info.path)
        assert str(refused.value).endswith(": this program already has it open")
        assert "another program" not in str(refused.value)
        assert first.attached


@pytest.mark.parametrize(
    "call",
    [
        lambda p: p.show(Image.new("1", (128, 64))),
        lambda p: setattr(p, "leds", 1),
        lambda p: p.read_key(0),
        lambda p: p.attached,
        lambda p: p.leds,
        lambda p: p.rotate,
        lambda p: p.display_on,
    ],
    ids=["show", "leds", "read_key", "attached", "the LEDs read", "the rotation read",
         "the glass switch read"],
)
def test_a_closed_panel_refuses_every_call(virtual_panel, call):
    panel = closed_panel()
    with pytest.raises(velquon.PanelClosedError, match="the panel is closed"):
        call(panel)
    panel.close()  # twice is harmless


def test_without_a_panel_opening_says_where_it_looked_and_what_to_do(runtime):
    assert velquon.panels() == []
    where = (
        f"looked for a USB panel, for a virtual panel in {runtime}/velquon and for the shared "
        "panel in /run/velquon-share. Plug a panel in, start velquon-panel for a virtual one, or, "
        "to use the panel that the panel service shares, join the group velquon-users (and log "
        "in again)"
    )
    for arguments, message in [
        ({}, "no panel found"),
        ({"path": "/nowhere/panel.sock"}, "no panel found (the panel at /nowhere/panel.sock)"),
        ({"serial": "NO-SUCH"}, "no panel found (the panel with serial number NO-SUCH)"),
    ]:
        with pytest.raises(velquon.PanelNotFoundError) as raised:
            velquon.Panel(**arguments)
        assert str(raised.value) == f"{message}: {where}"
        assert isinstance(raised.value, velquon.PanelError)


def run_module(runtime):
    return subprocess.run(
        [sys.executable, "-m", "velquon"],
        env=dict(os.environ, PYTHONPATH=str(Path(velquon.__file__).parent.parent)),
        capture_output=True, text=True, timeout=TIMEOUT,
    )


def test_the_module_lists_the_panels_and_fails_without_one(runtime, start_panel):
    result = run_module(runtime)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith("velquon: no panel found: looked for a USB panel"), result.stderr
    start_panel()
    result = run_module(runtime)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("07C0:1501 socket "), result.stdout


def test_the_package_imports_without_the_library_and_names_what_is_missing(tmp_path):
    program = (
        "import velquon\n"
        "from PIL import Image\n"
        "for use in (lambda: velquon.fit(Image.new('L', (10, 10))), velquon.Panel):\n"
        "    try:\n"
        "        use()\n"
        "    except velquon.LibraryNotFoundError as error:\n"
        "        print(error)\n"
    )
    missing = tmp_path / "libvelquon-panel.so.0"
    result = subprocess.run(
        [sys.executable, "-c", program],
        env=dict(
            os.environ,
            VELQUON_PANEL_LIBRARY=str(missing),
            PYTHONPATH=str(Path(velquon.__file__).parent.parent),
        ),
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=True,
    )
    # Pictures are fitted by the library too.
    lines = result.stdout.splitlines()
    assert len(lines) == 2
    for line in lines:
        assert line.startswith(f"VELQUON_PANEL_LIBRARY names {missing}, which cannot be loaded")
