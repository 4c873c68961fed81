#!/usr/bin/env bash
# animation-fps-job.sh BUILD SECONDS FRAME_MS -- runs inside the usb-vm machine
# (scripts/animation-fps). Makes an animated GIF of SECONDS at FRAME_MS a frame, full-screen
# 128x64 grey (a gradient panning under a moving disc: every frame changes bytes all over the
# glass), then plays it on the emulated panel twice: velquon play --dither ordered (the
# component's transfer), and Python's Panel.show(dither="ordered") paced by the same delays (the
# panel core's planner). Prints one line for each: frames shown, dropped, per second, and the
# panel's reports per second over the run.
set -euo pipefail
build=$(realpath "$1") seconds=$2 frame_ms=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../tests/usbvm/vm-machine.sh
source "$root/tests/usbvm/vm-machine.sh"
usbvm_wait_for_random || exit 1
panel setup
panel udev
panel plug
panel log /tmp/panel-reports.log
work=$(mktemp -d)
reports() { wc -l < /tmp/panel-reports.log; }
length=$(awk -v s="$seconds" -v f="$frame_ms" 'BEGIN { n = int(s * 1000 / f); if (n < 2) n = 2; print n * f / 1000 }')
# summary SHOWN START END REPORTS: frames shown a second of the animation's length, and the
# reports that the panel's function logged between START and END (the panel's attach and clear
# included) a second of that time.
summary() {
  awk -v n="$1" -v s="$2" -v e="$3" -v r="$4" -v l="$length" 'BEGIN {
    printf "  %.1f frames/s shown over the animation'"'"'s %.1f s; wire: %d reports in %.2f s, %.0f reports/s\n",
      n / l, l, r, e - s, r / (e - s) }'
}
now() { date +%s.%N; }

/usr/bin/python3 - "$work/motion.gif" "$seconds" "$frame_ms" <<'PY'
import math, sys
from PIL import Image, ImageDraw
path, seconds, frame_ms = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
count = max(2, int(seconds * 1000 / frame_ms))
frames = []
for n in range(count):
    image = Image.new("L", (128, 64))
    shift = n * 3
    image.putdata([(((x + shift) % 128) * 2 + y) % 256 for y in range(64) for x in range(128)])
    draw = ImageDraw.Draw(image)
    cx = 64 + 56 * math.cos(n / 15)
    cy = 32 + 24 * math.sin(n / 11)
    draw.ellipse((cx - 18, cy - 18, cx + 18, cy + 18), fill=255 * (n // 25 % 2))
    frames.append(image.convert("RGB"))
frames[0].save(path, save_all=True, append_images=frames[1:], duration=frame_ms,
               optimize=False)
print(f"animation: {count} frames of {frame_ms} ms, 128x64 grey")
PY

# The component: velquon play, its closing note; the reports the panel took in meanwhile.
before=$(reports)
start=$(now)
"$build/tools/velquon" play "$work/motion.gif" --dither ordered > "$work/play.out" 2> "$work/play.err" || {
  cat "$work/play.err"
  exit 1
}
end=$(now)
sleep 1  # the last reports reach the log
after=$(reports)
note=$(grep 'frames shown' "$work/play.err" | tail -n 1)
echo "velquon play (the component's transfer): $note"
shown=$(sed -n 's/.*: \([0-9]*\) frames shown.*/\1/p' <<< "$note")
summary "$shown" "$start" "$end" "$((after - before))"

# The core: Python's Panel.show, paced by the frames' delays, late frames dropped.
before=$(reports)
start=$(now)
PYTHONPATH=$root/python VELQUON_PANEL_LIBRARY=$build/cinterface/libvelquon-panel.so.0 \
  /usr/bin/python3 - "$work/motion.gif" > "$work/python.out" <<'PY'
import sys, time
from PIL import Image, ImageSequence
import velquon
gif = Image.open(sys.argv[1])
frames = [(frame.convert("L").copy(), frame.info.get("duration", 100) / 1000)
          for frame in ImageSequence.Iterator(gif)]
shown = dropped = 0
with velquon.Panel() as panel:
    begin = time.monotonic()
    due = 0.0
    for image, delay in frames:
        due_next = due + delay
        if time.monotonic() - begin >= due_next:  # late for it already: dropped
            dropped += 1
        else:
            wait = begin + due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            panel.show(image, dither="ordered")
            shown += 1
        due = due_next
    elapsed = time.monotonic() - begin
print(f"Panel.show (the core's planner): {shown} frames shown, {dropped} dropped in "
      f"{elapsed:.2f} s")
PY
end=$(now)
sleep 1
after=$(reports)
cat "$work/python.out"
shown=$(sed -n "s/.*: \([0-9]*\) frames shown.*/\1/p" "$work/python.out")
summary "$shown" "$start" "$end" "$((after - before))"
