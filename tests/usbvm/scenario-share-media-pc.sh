#!/usr/bin/env bash
# The media PC with everything at once: velquon-share (turns every 3 s) holds the
# USB panel; Debian's LCDd with the module (info, named LCDd) and a client's string, a Python
# clock on the luma device (info) and velquon show of a member (info) take turns, each glass
# exactly what the program draws; velquon show --priority alert --for 3 comes on top, then the
# turns come back. The panel unplugged and plugged in under all of it: the shown screen's picture
# is back, every program still has its screen. The service restarted (without turns): LCDd, the
# clock and velquon show attach again by themselves; the remote's Display key steps through their
# screens, each glass exact; Standby (LCDd's menu key) opens LCDd's menu only while LCDd's screen is
# shown, while the input device gets it every time. Prints the reports of each switch against a
# full refresh.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
root=$(cd "$(dirname "$USBVM_LIB")/../.." && pwd)
# The C library as the package builds it (no sanitizers, as Debian's Python loads it).
library=$(realpath "$(dirname "$VELQUON")/../usbvm-lcdd/cinterface/libvelquon-panel.so.0")
base=$(log_count panel)
start_service --rotate 3 || finish

share_pictures
# The clock: the time to the minute in DejaVu on luma.core's canvas, drawn every second (the
# device sends nothing for an unchanged picture); each picture it draws also goes to clock/now.pbm
# (a set pixel dark, as on the glass), to compare the glass with.
cat > clock.py <<'PY'
import os, sys, time
from luma.core.render import canvas
from PIL import ImageFont
from velquon import Panel
from velquon.luma import device

out = sys.argv[1]
panel = device(panel=Panel(priority="info", name="clock"))
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 24)
while True:
    picture = canvas(panel)
    with picture as draw:
        draw.rectangle((2, 2, 125, 61), outline="white")
        draw.text((64, 32), time.strftime("%H:%M"), font=font, fill="white", anchor="mm")
    with open(out + ".new", "wb") as f:
        f.write(b"P4\n128 64\n" + picture.image.tobytes())
    os.replace(out + ".new", out)
    time.sleep(1 - time.time() % 1)
PY
install -d -o velquon-desk -m 755 clock

# pbm_of NAME: the picture that the screen named NAME draws.
pbm_of() {
  case $1 in
    LCDd) echo lcdd.pbm ;;
    clock) echo clock/now.pbm ;;
    desk) echo picture.pbm ;;
    doorbell) echo doorbell.pbm ;;
    *) echo "no-such-screen-$1" ;;
  esac
}
# shown_screen: the name of the screen that velquon list says is shown.
shown_screen() {
  "$VELQUON" list 2>/dev/null | sed -n 's/^  screen .* name="\([^"]*\)" .* shown=yes$/\1/p'
}
# screens_listed WHAT: velquon list shows the screens of LCDd, the clock and velquon show.
screens_listed() {
  "$VELQUON" list > list.txt 2>&1
  local what=$1 name
  for name in LCDd clock desk; do
    grep -q "^  screen .* name=\"$name\" priority=info " list.txt ||
      { fail "$what: velquon list shows no screen \"$name\""; cat list.txt; return 1; }
  done
}

echo "== LCDd, the clock and velquon show take turns"
start_lcdd_screen lcdd Priority=info Name=LCDd || finish
PYTHONPATH=$root/python PYTHONDONTWRITEBYTECODE=1 VELQUON_PANEL_LIBRARY=$library \
  $PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  /usr/bin/python3 clock.py clock/now.pbm > clock.out 2>&1 &
clock=$!
wait_for remote.err "pid $clock (user velquon-desk, python3) holds screen" 90 ||
  { cat clock.out; finish; }
wait_for remote.err '"clock"' 30 || { cat remote.err; finish; }
$PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  "$VELQUON" show --name desk picture.pbm > show.out 2>&1 &
show=$!
wait_for remote.err "pid $show (user velquon-desk, velquon) holds screen" 60 || finish
# Each in turn, twice: the glass exactly what each program draws.
for name in clock LCDd desk clock LCDd desk; do
  wait_glass "$name's turn" "$base" "$(pbm_of "$name")" || { tail -n 20 remote.err; finish; }
done
wait_count remote.err ": its turn" 6 30 || finish
screens_listed "while they take turns" || finish

echo "== an alert on top, then the turns come back"
$PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  "$VELQUON" show --priority alert --for 3 --name doorbell doorbell.pbm > alert.out 2>&1 &
alert=$!
wait_for remote.err '"doorbell"' 60 || finish
wait_for remote.err 'velquon-desk): an alert' 30 || finish
wait_glass "the alert" "$base" doorbell.pbm || { tail -n 20 remote.err; finish; }
# Its time and its program end together: the screens beneath come back as the one or the other.
wait_exit "$alert" 30 || fail "the alert's velquon show ended with status $?, not 0"
wait_for remote.err "let go of screen" 30
grep -A3 'velquon-desk): an alert' remote.err | grep -qE "an alert's time is up|the screen shown went" ||
  { fail "no screen came back after the alert"; tail -n 20 remote.err; }
turns=$(grep -c ": its turn" remote.err)
wait_count remote.err ": its turn" $((turns + 3)) 30 || finish
for name in LCDd clock desk; do
  wait_glass "$name's turn after the alert" "$base" "$(pbm_of "$name")" || finish
done

echo "== the panel unplugged and plugged in under all of it"
attached=$(grep -c " attached" remote.err)
held=$(grep -c "holds screen" remote.err)
unplug panel
wait_for remote.err "was lost" 30 || finish
replugged=$(log_count panel)
plug panel
wait_count remote.err " attached" $((attached + 1)) 60 || finish
for pid in "$lcdd" "$clock" "$show"; do
  kill -0 "$pid" 2>/dev/null || fail "pid $pid ended with the panel's replug"
done
# The service withdraws the shared panel while the USB panel is away, and every program attaches
# again when it is back: the first to come is shown, then turns go on. Whichever is shown, the
# glass is its picture.
wait_count remote.err "holds screen" $((held + 3)) 60 || finish
wait_glass "after the replug" "$replugged" lcdd.pbm clock/now.pbm picture.pbm || finish
screens_listed "after the replug" || finish
grep -o 'the switch took [0-9]*' remote.err | cut -d' ' -f4 > switches.txt

echo "== the service restarted, without turns"
stop_remote
restarted=$(log_count panel)
start_service --rotate 0 || finish
for program in "$lcdd" "$clock" "$show"; do
  wait_for remote.err "pid $program " 90 || { cat remote.err; finish; }
done
wait_count remote.err "holds screen" 3 60 || finish
screens_listed "after the service's restart" || finish
now=$(shown_screen)
wait_glass "the shown screen ($now) after the restart" "$restarted" "$(pbm_of "$now")" || finish

echo "== the Display key steps through the screens"
toggle=0
# display_key: the remote's Display key pressed once; the service shows another screen, and the
# glass is exactly its picture.
display_key() {
  local before shown_before
  before=$(grep -c "the next-screen key" remote.err)
  shown_before=$(shown_screen)
  toggle=$((1 - toggle))
  send_rc5 panel "0:15:$toggle"
  wait_count remote.err "the next-screen key" $((before + 1)) 30 || return 1
  shown=$(shown_screen)
  [ "$shown" != "$shown_before" ] || { fail "Display left $shown shown"; return 1; }
  wait_glass "Display to $shown" "$restarted" "$(pbm_of "$shown")"
}
# step_to NAME: Display pressed until NAME's screen is shown.
step_to() {
  for _ in 1 2 3; do
    [ "$(shown_screen)" = "$1" ] && return 0
    display_key || return 1
  done
  [ "$(shown_screen)" = "$1" ] || { fail "Display does not come to $1's screen"; return 1; }
}
stepped=()
for _ in 1 2 3; do
  display_key || finish
  stepped+=("$shown")
done
echo "Display showed in turn: ${stepped[*]}"
[ "$(printf '%s\n' "${stepped[@]}" | sort -u | wc -l)" = 3 ] ||
  fail "Display did not step through the three screens: ${stepped[*]}"

echo "== Standby opens LCDd's menu only while LCDd's screen is shown"
step_to LCDd || finish
m=$(mark)
send_rc5 panel 0:12:0
expect_tokens "Standby while LCDd's screen is shown" "$m" '^S12 K356=1 K356=0$'
menu= end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
  glass_is lcdd.pbm "$restarted" || { menu=1; break; }
  sleep 0.2
done
[ -n "$menu" ] || fail "LCDd's menu did not open while its screen is shown"
m=$(mark)
send_rc5 panel 0:12:1
expect_tokens "Standby again while LCDd's screen is shown" "$m" '^S12 K356=1 K356=0$'
wait_glass "LCDd's menu closed" "$restarted" lcdd.pbm || finish
step_to clock || finish
m=$(mark)
send_rc5 panel 0:12:0
expect_tokens "Standby while the clock is shown" "$m" '^S12 K356=1 K356=0$'
wait_glass "the clock after Standby" "$restarted" clock/now.pbm || finish
# Had LCDd taken the key, it would have drawn its menu on its screen within 1/8 s (its flush),
# long before the steps back to it are done: the glass shows LCDd's screen as the service kept it.
step_to LCDd ||
  { fail "LCDd's screen is not as before the key sent while the clock was shown (its menu?)"; finish; }

full=$(printf 'show picture.pbm\necho shown\n' > one.txt; "$VELQUON" run --virtual --trace one.txt |
  sed -n '/^shown$/q;s/^> //p' | wc -l)
grep -o 'the switch took [0-9]*' remote.err | cut -d' ' -f4 >> switches.txt
# The median over the switches the panel saw: one while it is away (or to a glass the same) takes
# no report.
median=$(grep -v '^0$' switches.txt | sort -n |
  awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "reports per switch: $(tr '\n' ' ' < switches.txt)(median of those above 0: $median);" \
  "a full refresh, velquon show's picture from its start: $full"

exec 5>&-
kill -INT "$show"
wait_exit "$show" 60
kill -TERM "$clock"
wait_exit "$clock" 60
kill -TERM "$lcdd"
wait_exit "$lcdd" 60
stop_remote
finish
