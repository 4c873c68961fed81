"""velquon.luma.device with Debian's luma.core on velquon-panel: luma's helpers draw on the glass
what they draw on luma's own dummy device, rotation as luma turns its devices, only changes sent,
the glass switched off and on, cleanup with and without persist, and wrong images refused."""

import subprocess
import sys
from pathlib import Path

import pytest
from luma.core.device import dummy
from luma.core.render import canvas
from luma.core.sprite_system import spritesheet
from luma.core.virtual import hotspot, terminal, viewport
from PIL import Image, ImageDraw, ImageFont

import velquon
from conftest import TIMEOUT, wait_for
from velquon.luma import device

BLANK = bytes(1024)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


@pytest.fixture
def panel_device(virtual_panel):
    shown = device()
    yield shown
    shown.cleanup()


def draw_canvas(target, directory=None):
    with canvas(target) as draw:
        draw.rectangle(target.bounding_box, outline="white")
        draw.text((8, 8), "canvas", fill="white", font=ImageFont.truetype(FONT, 14))
        draw.ellipse((80, 20, 120, 60), fill="white")


def canvas_on_the_glass(target, virtual_panel):
    """Draws the canvas scene on Target and waits until the glass shows it; returns the frame."""
    model = dummy(width=128, height=64, mode="1")
    draw_canvas(model)
    draw_canvas(target)
    expected = model.image.tobytes()
    assert virtual_panel.glass_becomes(expected) == expected
    return expected


def draw_terminal(target, directory=None):
    term = terminal(target, animate=False)
    for line in ("luma terminal", "on the panel", "line three", "four", "five", "six", "seven"):
        term.println(line)  # seven lines of eight: the last ones scroll


def draw_viewport(target, directory=None):
    def label(draw, width, height):
        draw.rectangle((0, 0, width - 1, height - 1), outline="white")
        draw.text((2, 2), "hotspot", fill="white")

    virtual = viewport(target, width=256, height=128)
    virtual.add_hotspot(hotspot(60, 20, label), (150, 70))
    virtual.set_position((100, 50))


def draw_sprite(target, directory):
    sheet = Image.new("1", (32, 16))
    sheet_draw = ImageDraw.Draw(sheet)
    sheet_draw.rectangle((0, 0, 15, 15), outline="white")
    sheet_draw.ellipse((16, 0, 31, 15), fill="white")
    sheet.save(directory / "sheet.png")
    sprites = spritesheet(image=str(directory / "sheet.png"), frames={"width": 16, "height": 16},
                          animations={"blink": {"frames": [0, 1], "loop": False}})
    background = Image.new("1", target.size)
    for frame in sprites.animate("blink"):
        composed = background.copy()
        composed.paste(frame, (56, 24))
        target.display(composed)


@pytest.mark.parametrize(
    "scene", [draw_canvas, draw_terminal, draw_viewport, draw_sprite],
    ids=["canvas", "terminal", "viewport", "sprite"],
)
def test_luma_helpers_draw_on_the_glass_what_they_draw_on_a_dummy(
    scene, virtual_panel, panel_device, tmp_path
):
    model = dummy(width=128, height=64, mode="1")
    scene(model, tmp_path)
    scene(panel_device, tmp_path)
    expected = model.image.tobytes()  # mode "1": a set pixel is a dark dot on the glass
    assert expected != BLANK
    assert virtual_panel.glass_becomes(expected) == expected


# Where the image's pixel (u, v) lands on the glass for each rotation, a quarter turn clockwise
# each: the device is 64x128 for 1 and 3.
LANDS = {
    0: lambda u, v: (u, v),
    1: lambda u, v: (127 - v, u),
    2: lambda u, v: (127 - u, 63 - v),
    3: lambda u, v: (v, 63 - u),
}


@pytest.mark.parametrize("rotate", [0, 1, 2, 3])
def test_rotation_turns_the_image_as_luma_does(rotate, virtual_panel):
    turned = device(rotate=rotate)
    try:
        assert turned.size == ((128, 64) if rotate % 2 == 0 else (64, 128))
        marks = [(0, 0), (1, 0), (2, 0), (0, 1), (10, 20), (turned.width - 1, turned.height - 1)]
        image = Image.new("1", turned.size)
        for mark in marks:
            image.putpixel(mark, 1)
        turned.display(image)
        expected = bytearray(1024)
        for u, v in marks:
            x, y = LANDS[rotate](u, v)
            expected[y * 16 + x // 8] |= 0x80 >> (x % 8)
        assert virtual_panel.glass_becomes(bytes(expected)) == bytes(expected)
    finally:
        turned.cleanup()


def test_display_sends_only_changes_and_nothing_for_an_unchanged_image(virtual_panel, panel_device):
    image = Image.new("1", (128, 64))
    ImageDraw.Draw(image).text((10, 10), "12:00:00", fill="white")
    panel_device.display(image)
    assert virtual_panel.glass_becomes(image.tobytes()) == image.tobytes()
    before = virtual_panel.reports()
    for _ in range(5):
        panel_device.display(image.copy())
    assert virtual_panel.reports() == before, "an unchanged image sends no report"

    changed = image.copy()
    ImageDraw.Draw(changed).rectangle((100, 40, 101, 41), fill="white")
    panel_device.display(changed)
    assert virtual_panel.glass_becomes(changed.tobytes()) == changed.tobytes()
    sent = virtual_panel.reports() - before
    assert 0 < sent < 20, f"a change of a few dots sends a few reports, not {sent}"


def test_hide_and_show_switch_the_glass_off_and_on_keeping_the_picture(virtual_panel, panel_device):
    picture = canvas_on_the_glass(panel_device, virtual_panel)
    panel_device.hide()
    assert virtual_panel.glass_becomes(BLANK) == BLANK
    panel_device.show()
    assert virtual_panel.glass_becomes(picture) == picture
    panel_device.contrast(0)  # no contrast on this panel: accepted, nothing changes
    assert virtual_panel.glass() == picture
    with pytest.raises(ValueError, match="0 to 255, not 256"):
        panel_device.contrast(256)


@pytest.mark.parametrize("persist", [False, True])
def test_at_the_programs_end_the_panel_is_blanked_unless_persist(persist, virtual_panel, tmp_path):
    # luma.core calls cleanup() at exit: a program of its own, which draws and ends.
    program = tmp_path / "draw.py"
    program.write_text(
        "import sys\n"
        f"sys.path.insert(0, {str(Path(__file__).parent)!r})\n"
        f"sys.path.insert(0, {str(Path(velquon.__file__).parent.parent)!r})\n"
        "from test_luma import draw_canvas\n"
        "from velquon.luma import device\n"
        "shown = device()\n"
        "draw_canvas(shown)\n"
        "shown.panel.leds = 0b11\n"
        f"shown.persist = {persist}\n"
    )
    subprocess.run([sys.executable, str(program)], check=True, timeout=TIMEOUT)
    model = dummy(width=128, height=64, mode="1")
    draw_canvas(model)
    picture = model.image.tobytes()
    wait_for(lambda: not virtual_panel.connected(), "the program's end to let the panel go")
    if persist:
        assert virtual_panel.glass() == picture
        assert virtual_panel.leds() == "11000"
    else:
        assert virtual_panel.glass_becomes(BLANK) == BLANK
        wait_for(lambda: virtual_panel.leds() == "00000", "the LEDs dark")


def test_cleanup_gives_the_panel_back_and_a_second_cleanup_does_nothing(virtual_panel):
    shown = device()
    canvas_on_the_glass(shown, virtual_panel)
    shown.cleanup()
    assert virtual_panel.glass_becomes(BLANK) == BLANK
    wait_for(lambda: not virtual_panel.connected(), "the panel given back")
    shown.cleanup()


@pytest.mark.parametrize(
    "image, message",
    [
        (Image.new("RGB", (128, 64)), 'the panel takes images of mode "1", not "RGB"'),
        (Image.new("1", (64, 128)), "the panel takes images of 128x64, not 64x128"),
        (Image.new("1", (128, 32)), "the panel takes images of 128x64, not 128x32"),
    ],
    ids=["mode", "turned size", "short"],
)
def test_a_wrong_image_is_refused_with_a_reason(image, message, panel_device):
    with pytest.raises(ValueError) as raised:
        panel_device.display(image)
    assert str(raised.value) == message


@pytest.mark.parametrize("image", [None, b"\0" * 1024], ids=["None", "bytes"])
def test_what_is_not_an_image_is_refused_with_a_reason(image, panel_device):
    with pytest.raises(TypeError) as raised:
        panel_device.display(image)
    assert str(raised.value) == (
        f'the panel displays a PIL.Image.Image of mode "1", not {type(image).__name__}'
    )


def test_a_device_after_cleanup_and_without_a_panel_raise_the_panels_errors(virtual_panel):
    shown = device()
    shown.cleanup()
    with pytest.raises(velquon.PanelClosedError):
        shown.display(Image.new("1", (128, 64), 1))
    virtual_panel.quit()
    with pytest.raises(velquon.PanelNotFoundError, match="no panel found"):
        device()
