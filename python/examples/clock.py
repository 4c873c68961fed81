#!/usr/bin/python3
"""A clock on the panel: the time in a large TrueType font (DejaVu, Debian's fonts-dejavu-core)
and the date below, drawn with luma.core's canvas. Only the digits that change each second are
sent to the panel."""

import time

from example_options import arguments, run
from luma.core.render import canvas
from PIL import ImageFont

from velquon.luma import device

FONTS = "/usr/share/fonts/truetype/dejavu/"


def main():
    options = arguments(__doc__)
    panel = device(options.panel, serial=options.serial, rotate=options.rotate)
    wide = panel.width >= panel.height
    time_font = ImageFont.truetype(FONTS + "DejaVuSansMono-Bold.ttf", 26 if wide else 22)
    date_font = ImageFont.truetype(FONTS + "DejaVuSans.ttf", 12)
    while True:
        now = time.localtime()
        with canvas(panel) as draw:
            if wide:
                draw.text((panel.width // 2, 24), time.strftime("%H:%M:%S", now),
                          font=time_font, fill="white", anchor="mm")
            else:
                draw.text((panel.width // 2, 40), time.strftime("%H:%M", now),
                          font=time_font, fill="white", anchor="mm")
                draw.text((panel.width // 2, 64), time.strftime("%S", now),
                          font=time_font, fill="white", anchor="mm")
            draw.line((8, panel.height - 22, panel.width - 9, panel.height - 22), fill="white")
            draw.text((panel.width // 2, panel.height - 10),
                      time.strftime("%a %d %b %Y" if wide else "%a %d %b", now),
                      font=date_font, fill="white", anchor="mm")
        time.sleep(1 - time.time() % 1)  # to the next full second


if __name__ == "__main__":
    run(main)
