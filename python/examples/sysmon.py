#!/usr/bin/python3
"""A system monitor on the panel: CPU, memory and disk use as bars, the load average and the
uptime, once a second; the LEDs light up one by one as the CPU gets busier."""

import os
import time

from example_options import arguments, run
from luma.core.render import canvas
from PIL import ImageFont

from velquon.luma import device

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def cpu_times():
    """(busy, total) jiffies of all CPUs since boot, from /proc/stat."""
    with open("/proc/stat") as stat:
        values = [int(value) for value in stat.readline().split()[1:]]
    idle = values[3] + values[4]  # idle and iowait
    return sum(values) - idle, sum(values)


def memory_used():
    """The share of memory in use, 0 to 1, from /proc/meminfo."""
    info = {}
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            name, value = line.split(":", 1)
            info[name] = int(value.split()[0])
    return 1 - info["MemAvailable"] / info["MemTotal"]


def disk_used(path="/"):
    usage = os.statvfs(path)
    return 1 - usage.f_bavail / usage.f_blocks if usage.f_blocks else 0.0


def uptime():
    with open("/proc/uptime") as times:
        seconds = int(float(times.read().split()[0]))
    days, seconds = divmod(seconds, 86400)
    return f"{days}d {seconds // 3600:02}:{seconds % 3600 // 60:02}"


def bar(draw, top, label, share, font, width):
    draw.text((0, top), label, font=font, fill="white")
    draw.rectangle((30, top + 2, width - 1, top + 10), outline="white")
    draw.rectangle((32, top + 4, 32 + round((width - 35) * min(1.0, share)), top + 8), fill="white")


def main():
    options = arguments(__doc__, rotate=False)
    panel = device(options.panel, serial=options.serial)
    font = ImageFont.truetype(FONT, 10)
    busy, total = cpu_times()
    while True:
        time.sleep(1)
        now_busy, now_total = cpu_times()
        cpu = (now_busy - busy) / max(1, now_total - total)
        busy, total = now_busy, now_total
        with canvas(panel) as draw:
            bar(draw, 0, "CPU", cpu, font, panel.width)
            bar(draw, 13, "Mem", memory_used(), font, panel.width)
            bar(draw, 26, "Disk", disk_used(), font, panel.width)
            load = " ".join(f"{value:.2f}" for value in os.getloadavg())
            draw.text((0, 40), f"Load {load}", font=font, fill="white")
            draw.text((0, 52), f"Up {uptime()}", font=font, fill="white")
        # LED n lights above n fifths of the CPU's time.
        panel.panel.leds = (1 << min(5, int(cpu * 5 + 0.5))) - 1


if __name__ == "__main__":
    run(main)
