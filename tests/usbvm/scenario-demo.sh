#!/usr/bin/env bash
# The demo window on the real USB stack (offscreen): the reports that the emulated panel receives,
# decoded by the project's virtual panel (velquon replay), draw the menu with its first entry
# selected; a remote-control key from the panel (23, next entry, toggle bit 1) moves the selection
# to the second entry on the glass. SIGTERM closes the window, and the panel is shut down as the
# close button does it: cleared, LEDs off, back in its normal modes.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel demo
plug demo

# menu_glass PBM [BEFORE_PBM]: prints "selected=N" for the grid cell (0..7) shown inverted, or
# "selected=none" while the glass shows no finished menu. With BEFORE_PBM (the glass with another
# selection) it checks that only the two cells concerned and the caption changed, each cell to
# its exact inverse, and prints what else differs.
cat > menu_glass.py <<'PY'
import sys
def load(name):
    data = open(name, "rb").read()
    assert data.startswith(b"P4\n128 64\n"), name
    bits = data[10:]
    return [[bits[y * 16 + x // 8] >> (7 - x % 8) & 1 for x in range(128)] for y in range(64)]
g = load(sys.argv[1])
def cell(glass, c):
    x0, y0 = 25 * (c % 4), 25 * (c // 4)
    return [glass[y][x] for y in range(y0, y0 + 25) for x in range(x0, x0 + 25)]
finished = (all(g[50]) and any(any(row) for row in g[51:64])
            and not any(g[y][x] for y in range(50) for x in range(100, 128)))
inverted = [c for c in range(8) if sum(cell(g, c)) > 25 * 25 // 2]
drawn = all(0 < sum(cell(g, c)) for c in range(8))
print("selected=%s" % (inverted[0] if finished and drawn and len(inverted) == 1 else "none"))
if len(sys.argv) > 2:
    b = load(sys.argv[2])
    sel = [c for c in range(8) if sum(cell(b, c)) > 25 * 25 // 2]
    moved = set(sel + inverted)
    for c in moved:
        wrong = sum(a != 1 - v for a, v in zip(cell(g, c), cell(b, c)))
        if wrong:
            print("cell %d is not the inverse of what it was: %d pixels differ" % (c, wrong))
    for y in range(51):
        for x in range(128):
            inside = any(25 * (c % 4) <= x < 25 * (c % 4) + 25 and 25 * (c // 4) <= y < 25 * (c // 4) + 25 for c in moved)
            if not inside and g[y][x] != b[y][x]:
                print("pixel (%d,%d) changed outside the cells concerned" % (x, y))
                sys.exit()
    if g[51:] == b[51:]:
        print("the caption did not change")
PY

# glass NAME: the glass that the reports logged so far draw (complete lines only), as NAME.pbm.
glass() {
  log_since demo "$before" > "$1.log"
  head -n "$(wc -l < "$1.log")" "$1.log" > "$1.lines"
  "$VELQUON" replay "$1.lines" --lcd "$1.pbm" 2> "$1.err" || { fail "replay: $(cat "$1.err")"; return 1; }
  python3 menu_glass.py "$1.pbm" "${@:2}"
}
# wait_glass NAME N SECONDS [BEFORE_PBM]: until the glass shows entry N selected (and, compared
# with BEFORE_PBM, nothing else changed) and stays so for half a second: a frame still on its way
# shows a mixture. On failure, what the last glass showed.
wait_glass() {
  local name=$1 n=$2 limit=$3 out previous=""
  for _ in $(seq $((limit * 2))); do
    out=$(glass "$name" "${@:4}")
    if [ "$out" = "selected=$n" ] && [ -n "$previous" ] && cmp -s "$name.pbm" "$previous"; then
      return 0
    fi
    cp "$name.pbm" "$name.previous.pbm" 2>/dev/null && previous=$name.previous.pbm
    sleep 0.5
  done
  fail "the glass does not show entry $n selected after $limit s:"
  echo "$out"
  return 1
}

before=$(log_count demo)
QT_QPA_PLATFORM=offscreen $PIN "$VELQUON_DEMO" > demo.out 2>&1 &
demo=$!
if wait_glass menu 0 120; then
  echo "the menu came with $(wc -l < menu.lines) reports"
  panel send demo 0C 17 65
  wait_glass moved 1 60 menu.pbm && echo "the key moved the selection with $(($(wc -l < moved.lines) - $(wc -l < menu.lines))) reports"
fi
kill -0 $demo 2>/dev/null || fail "velquon-demo ended early"
kill -TERM $demo
wait_exit $demo 30 > /dev/null
status=$?
[ "$status" = 0 ] || fail "velquon-demo ended with status $status on SIGTERM"
cat demo.out
# The key left LED 4 lit (toggle bit 1): the shutdown's expander write switches it off with the
# others (active low, 0x8F), then the I2C and LCD modes go off.
# Until the panel has logged the shutdown's last report (the LCD mode off) and its log is still.
for _ in $(seq 600); do
  log_since demo "$before" | grep -qx '04 00 00 00 00 00 00 00' && break
  sleep 0.1
done
log_count demo > /dev/null
glass closed
python3 - closed.lines closed.pbm <<'PY' || fail "the panel was not shut down"
import sys
lines = open(sys.argv[1]).read().split("\n")[-4:-1]
ok = True
if any(open(sys.argv[2], "rb").read()[10:]):
    print("the glass is not cleared"); ok = False
leds = lines[0].split() if lines else []
if len(leds) != 8 or leds[:3] != ["02", "C2", "70"] or int(leds[3], 16) & 0x8F != 0x8F:
    print("no expander write with every LED off before the mode reports: %r" % lines[0]); ok = False
if lines[1:] != ["01 00 00 00 00 00 00 00", "04 00 00 00 00 00 00 00"]:
    print("the shutdown does not end with the modes off: %r" % lines[1:]); ok = False
sys.exit(0 if ok else 1)
PY
finish
