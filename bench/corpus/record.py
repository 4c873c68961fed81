#!/usr/bin/python3
"""Records the corpus of bench/corpus: the frames that the Python package's luma device
(velquon.luma.device) writes for a few typical kinds of work, one file a workload, each frame the
1024 bytes the device hands to the panel (64 rows of 16 bytes, most significant bit leftmost, a
set bit lit). The frames are kept where the device sends them, in place of a panel; the count of
reports each change costs is then worked out by bench/corpus_count.

    /usr/bin/python3 bench/corpus/record.py OUTPUT_DIR

The workloads: terminal (luma.core's terminal scrolling 60 lines of text), clock (a TrueType
seconds clock for 60 seconds, as python/examples/clock.py draws it), sprite (a 16x16 ball
moving over the glass, 80 steps), pan (a Floyd-Steinberg dithered picture panning by one pixel,
60 steps), invert (a busy picture and its inverse in turn, 20 frames)."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))

from luma.core.render import canvas  # noqa: E402
from luma.core.virtual import terminal  # noqa: E402
from PIL import Image, ImageDraw, ImageFont, ImageOps  # noqa: E402

from velquon.luma import device  # noqa: E402

FONTS = "/usr/share/fonts/truetype/dejavu/"


class Recorder:
    """Stands for the panel: keeps every frame written."""

    def __init__(self):
        self.frames = []

    def write_frame(self, frame):
        self.frames.append(bytes(frame))

    def close(self):
        pass


def recorded(work):
    panel = Recorder()
    work(device(panel=panel))
    return panel.frames


def terminal_work(screen_device):
    screen = terminal(screen_device, font=ImageFont.truetype(FONTS + "DejaVuSansMono.ttf", 10),
                      animate=False)
    for n in range(60):
        screen.println(f"{n:3d} 64 bytes from ::1: icmp_seq={n} ttl=64 time=0.0{n % 10}7 ms")


def clock_work(screen_device):
    time_font = ImageFont.truetype(FONTS + "DejaVuSansMono-Bold.ttf", 26)
    date_font = ImageFont.truetype(FONTS + "DejaVuSans.ttf", 12)
    start = time.mktime((2027, 1, 3, 12, 59, 30, 0, 0, -1))
    for second in range(60):
        now = time.localtime(start + second)
        with canvas(screen_device) as draw:
            draw.text((64, 24), time.strftime("%H:%M:%S", now), font=time_font, fill="white",
                      anchor="mm")
            draw.text((64, 52), time.strftime("%a %d %b %Y", now), font=date_font, fill="white",
                      anchor="mm")


def sprite_work(screen_device):
    for step in range(80):
        x = (step * 3) % 112
        y = 8 + abs((step * 2) % 80 - 40)
        with canvas(screen_device) as draw:
            draw.rectangle((0, 0, 127, 63), outline="white")
            draw.ellipse((x, min(y, 47), x + 15, min(y, 47) + 15), fill="white")


def picture(width, height):
    """A grey picture with gradients and shapes, as a photo would give."""
    image = Image.new("L", (width, height))
    draw = ImageDraw.Draw(image)
    for x in range(width):
        draw.line((x, 0, x, height), fill=int(255 * x / width))
    for n in range(8):
        draw.ellipse((n * 25, 5 + (n % 3) * 15, n * 25 + 30, 35 + (n % 3) * 15),
                     fill=(n * 37) % 256)
    return image


def pan_work(screen_device):
    dithered = picture(188, 64).convert("1")  # Floyd-Steinberg
    for step in range(60):
        screen_device.display(dithered.crop((step, 0, step + 128, 64)))


def invert_work(screen_device):
    busy = picture(128, 64).convert("1")
    inverse = ImageOps.invert(busy.convert("L")).convert("1")
    for n in range(20):
        screen_device.display(busy if n % 2 == 0 else inverse)


WORKLOADS = {
    "terminal": terminal_work,
    "clock": clock_work,
    "sprite": sprite_work,
    "pan": pan_work,
    "invert": invert_work,
}


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__)
    for name, work in WORKLOADS.items():
        frames = recorded(work)
        with open(os.path.join(output, name + ".frames"), "wb") as file:
            for frame in frames:
                file.write(frame)
        print(f"{name}: {len(frames)} frames")


if __name__ == "__main__":
    main()
