#!/usr/bin/python3
"""The luma device's display() against the C interface alone, for the same frames, on
velquon-panel: an unchanged image (which must send no report at all) and a clock's seconds (one
changed image a call). Prints the median time of a call over the repetitions, the ratio of the
two in this run, and the output reports velquon-panel took in for each case.

    bench/python-display-bench.py BUILD_DIR   (scripts/bench runs it with its Release build)

The C interface is called through ctypes with the frames made beforehand, which adds well under
a microsecond a call to what a C program would see.
"""

import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

REPETITIONS = 10
CALLS = {"unchanged": 2000, "clock seconds": 120}
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"


class VirtualPanel:
    def __init__(self, program, runtime):
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        self.process = subprocess.Popen([program, "--test-control"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=environment, text=True, bufsize=1)
        self.ask("status")

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        verb = command.split()[0]
        for line in self.process.stdout:  # lines printed as things happen are skipped
            if line.startswith(verb):
                return line.split()
        raise RuntimeError("velquon-panel ended")

    def reports_once_showing(self, frame):
        """The reports taken in, once the glass shows Frame: the reports written before have all
        arrived (a write returns when its reports are in the socket, not yet read)."""
        deadline = time.monotonic() + 30
        while bytes.fromhex(self.ask("glass")[1]) != frame:
            if time.monotonic() > deadline:
                raise RuntimeError("the glass does not show the frame written")
            time.sleep(0.01)
        return int(self.ask("reports")[1])

    def quit(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(30)


def clock_images(count):
    from luma.core.device import dummy
    from luma.core.render import canvas
    from PIL import ImageFont

    font = ImageFont.truetype(FONT, 26)
    model = dummy(width=128, height=64, mode="1")
    images = []
    for second in range(count):
        with canvas(model) as draw:
            draw.text((64, 24), f"12:{second // 60 % 60:02}:{second % 60:02}", font=font,
                      fill="white", anchor="mm")
            draw.text((64, 54), "Sat 19 Dec 2026", fill="white", anchor="mm")
        images.append(model.image.copy())
    return images


def timed(call, count):
    """The median over the repetitions of the time of one call, in microseconds."""
    medians = []
    for _ in range(REPETITIONS):
        start = time.perf_counter()
        for index in range(count):
            call(index)
        medians.append((time.perf_counter() - start) / count * 1e6)
    return statistics.median(medians)


def main():
    build = Path(sys.argv[1])
    os.environ["VELQUON_PANEL_LIBRARY"] = str(build / "cinterface" / "libvelquon-panel.so.0")
    from PIL import Image, ImageDraw

    import velquon._library
    from velquon.luma import device

    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        panel = VirtualPanel(str(build / "panel" / "velquon-panel"), runtime)
        still = Image.new("1", (128, 64))
        ImageDraw.Draw(still).text((10, 20), "unchanged", fill="white")
        cases = {"unchanged": [still], "clock seconds": clock_images(60)}
        results = {}
        for name, images in cases.items():
            frames = [image.tobytes() for image in images]
            calls = CALLS[name]

            luma = device()
            luma.display(images[-1])  # the case starts from its last picture
            before = panel.reports_once_showing(frames[-1])
            luma_time = timed(lambda i: luma.display(images[i % len(images)]), calls)
            luma_reports = panel.reports_once_showing(frames[-1]) - before
            luma.cleanup()

            lib = velquon._library.library()
            handle = lib.velquon_open(None)
            lib.velquon_write_frame(handle, frames[-1], len(frames[-1]))
            before = panel.reports_once_showing(frames[-1])
            write = lib.velquon_write_frame
            c_time = timed(lambda i: write(handle, frames[i % len(frames)], 1024), calls)
            c_reports = panel.reports_once_showing(frames[-1]) - before
            lib.velquon_close(handle)
            results[name] = (luma_time, c_time, luma_reports, c_reports, calls * REPETITIONS)
        panel.quit()

    print(f"{'case':<16}{'display() us':>14}{'C alone us':>12}{'ratio':>8}"
          f"{'reports display()':>19}{'reports C':>11}{'calls':>8}")
    for name, (luma_time, c_time, luma_reports, c_reports, calls) in results.items():
        print(f"{name:<16}{luma_time:>14.2f}{c_time:>12.2f}{luma_time / c_time:>8.2f}"
              f"{luma_reports:>19}{c_reports:>11}{calls:>8}")
    if results["unchanged"][2] != 0:
        sys.exit("python-display-bench: display() of an unchanged image sent reports")


if __name__ == "__main__":
    main()
