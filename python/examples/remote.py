#!/usr/bin/python3
"""Reacts to the remote control: shows each key as it is pressed, held and released (its RC5
address, command and toggle bit), moves a dot with the arrow keys (commands 20 to 23 on the
panel's remote, as on a TV remote's), and switches LED n with the digit key n (1 to 5)."""

from example_options import arguments, run
from PIL import Image, ImageDraw, ImageFont

import velquon

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# RC5 commands of the arrow keys: the dot's step.
ARROWS = {20: (0, -4), 21: (0, 4), 22: (-4, 0), 23: (4, 0)}


def picture(event, dot, font):
    """What the glass shows: the last key and the dot, dark on clear."""
    image = Image.new("1", (velquon.WIDTH, velquon.HEIGHT), 1)
    draw = ImageDraw.Draw(image)
    if event is None:
        draw.text((2, 2), "Press a key on", font=font, fill=0)
        draw.text((2, 14), "the remote control", font=font, fill=0)
    else:
        draw.text((2, 2), f"{event.action.name.lower()} key {event.command}", font=font, fill=0)
        draw.text((2, 14), f"address {event.address} toggle {event.toggle}", font=font, fill=0)
    draw.rectangle((0, 28, velquon.WIDTH - 1, velquon.HEIGHT - 1), outline=0)
    x, y = dot
    draw.ellipse((x - 3, y - 3, x + 3, y + 3), fill=0)
    return image


def main():
    options = arguments(__doc__, rotate=False)
    font = ImageFont.truetype(FONT, 10)
    dot = (64, 46)
    with velquon.Panel(options.panel, serial=options.serial) as panel:
        panel.show(picture(None, dot, font))
        for event in panel.keys():
            if event.action != velquon.KeyAction.RELEASE and event.command in ARROWS:
                dx, dy = ARROWS[event.command]
                dot = (min(123, max(4, dot[0] + dx)), min(59, max(32, dot[1] + dy)))
            if event.action == velquon.KeyAction.PRESS and 1 <= event.command <= 5:
                panel.leds ^= 1 << (event.command - 1)
            panel.show(picture(event, dot, font))


if __name__ == "__main__":
    run(main)
