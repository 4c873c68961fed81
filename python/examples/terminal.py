#!/usr/bin/python3
"""A luma.core terminal on the panel: prints the lines of standard input as they come,
scrolling, e.g. `journalctl -f | terminal.py` or `ping localhost | terminal.py`. With a terminal
on standard input it types out a few lines of its own."""

import sys
import time

from example_options import arguments, run
from luma.core.virtual import terminal
from PIL import ImageFont

from velquon.luma import device

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
GREETING = [
    "Velquon panel",
    "128x64, 5 LEDs, RC5",
    "luma.core terminal",
    "type: cmd | terminal.py",
]


def main():
    options = arguments(__doc__)
    panel = device(options.panel, serial=options.serial, rotate=options.rotate)
    screen = terminal(panel, font=ImageFont.truetype(FONT, 10), animate=sys.stdin.isatty())
    if sys.stdin.isatty():
        for line in GREETING:
            screen.println(line)
        while True:
            time.sleep(1)
            screen.println(time.strftime("%H:%M:%S"))
    for line in sys.stdin:
        screen.println(line.rstrip("\n").expandtabs(4))
    while True:  # the last lines stay on the glass until the program is stopped
        time.sleep(3600)


if __name__ == "__main__":
    run(main)
