#!/usr/bin/env bash
# The media PC: the panel service (velquon share, which runs velquon-share, as velquon-share) holds
# the USB panel; Debian's
# LCDd runs as its own user lcdd, a member of group velquon-users, with the module, which finds the
# shared panel by itself. A client's screen reaches the panel through the service while the remote's
# codes arrive as input events at the same time, and LCDd's menu opens and closes from the remote.
# The panel unplugged and plugged in under all of it: LCDd's screen comes back, the input device
# stays. The service restarted: LCDd attaches again. LCDd stopped: the panel blank and dark, and
# velquon show of a member takes it, the glass showing its picture.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
before=$(log_count panel)
start_share || finish

# screen_since COUNT WHAT: waits until the reports since the first COUNT give a glass with the
# client's string in character row 2 (pixel rows 8..15, 7 characters of 6 pixels from column 0)
# and nothing else lit; the glass in screen.pbm.
screen_since() {
  local verdict=""
  for _ in $(seq 60); do
    log_since panel "$1" > screen.log
    glass screen.log screen.pbm
    verdict=$(lit_pixels screen.pbm 0 42 8 16)
    read -r inside outside <<<"$verdict"
    [ "$inside" -gt 40 ] && [ "$outside" = 0 ] && return 0
    sleep 0.2
  done
  fail "$2: the client's string is not on the glass (lit inside, outside: $verdict)"
  return 1
}

echo "== LCDd as lcdd, on the shared panel"
start_lcdd lcdd || finish
exec 5<>/dev/tcp/127.0.0.1/13666 || { fail "cannot connect to LCDd"; finish; }
printf 'hello\nscreen_add s\nscreen_set s -priority foreground -heartbeat off\nwidget_add s t string\nwidget_set s t 1 2 {VELQUON}\n' >&5
wait_count remote.err "holds screen" 1 60 || { cat lcdd.log remote.err; finish; }
echo "share-lcdd: LCDd took the panel ($SECONDS s)"
screen_since "$before" "LCDd through the service" || { cat lcdd.log; finish; }
cp screen.pbm client.pbm
echo "share-lcdd: the client's screen on the glass ($SECONDS s)"

echo "== the remote: input events and LCDd's menu at the same time"
m=$(mark)
send_rc5 panel 0:16:1
expect_tokens "volume up while LCDd holds the panel" "$m" '^S16 K115=1 K115=0$'
# Standby is LCDd's menu key (Escape) and KEY_POWER2 (356) on the input device.
before_menu=$(log_count panel)
m=$(mark)
send_rc5 panel 0:12:0
expect_tokens "standby while LCDd holds the panel" "$m" '^S12 K356=1 K356=0$'
menu=
for _ in $(seq 50); do
  log_since panel "$before" > menu.log
  glass menu.log menu.pbm
  cmp -s menu.pbm client.pbm || { menu=1; break; }
  sleep 0.2
done
[ -n "$menu" ] || fail "LCDd's menu did not open from the remote"
[ "$(log_count panel)" -gt "$before_menu" ] || fail "nothing was sent for the menu"
send_rc5 panel 0:12:1
screen_since "$before" "the menu closed again from the remote"
cmp -s screen.pbm client.pbm || fail "the screen after the menu differs from the client's"

echo "== the panel unplugged and plugged in again"
held=$(grep -c "holds screen" remote.err)
unplug panel
wait_for remote.err "was lost" 30
sleep 1
kill -0 "$lcdd" 2>/dev/null || fail "LCDd ended when the panel was unplugged"
grep -qx gone events.txt && fail "the input device went with the panel"
before=$(log_count panel)
plug panel
wait_count remote.err "holds screen" $((held + 1)) 60
screen_since "$before" "after the replug" && { cmp -s screen.pbm client.pbm || fail "the screen after the replug differs"; }
m=$(mark)
send_rc5 panel 0:17:1
expect_tokens "volume down after the replug" "$m" '^S17 K114=1 K114=0$'

echo "== the service restarted"
stop_remote
before=$(log_count panel)
start_share || finish
wait_for remote.err "holds screen" 60
screen_since "$before" "after the service's restart"
m=$(mark)
send_rc5 panel 0:16:0
expect_tokens "volume up after the restart" "$m" '^S16 K115=1 K115=0$'

echo "== LCDd stopped: blank and dark, then velquon show"
exec 5>&-
kill -TERM "$lcdd"
wait_exit "$lcdd" 60
wait_for remote.err "let go of screen" 30
log_count panel > /dev/null
# The reports since the service's restart: its attach, LCDd's screen, then blank and dark.
log_since panel "$before" > end.log
glass end.log end.pbm
glass /dev/null blank.pbm
cmp -s end.pbm blank.pbm || fail "the glass is not blank after LCDd's end"
[ "$(led_lines end.log)" = 00000 ] || fail "LEDs after LCDd's end: $(led_lines end.log)"

/usr/bin/python3 - <<'PY'
# A frame and a cross: rows of 16 bytes, the most significant bit leftmost, 1 black.
rows = bytearray(1024)
def lit(x, y): rows[y * 16 + x // 8] |= 0x80 >> (x % 8)
for x in range(128): lit(x, 0); lit(x, 63)
for y in range(64): lit(0, y); lit(127, y); lit(y * 2, y)
open("picture.pbm", "wb").write(b"P4\n128 64\n" + bytes(rows))
PY
$PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  "$VELQUON" show picture.pbm > show.out 2>&1 &
show=$!
wait_for remote.err "pid $show (user velquon-desk, velquon) holds screen" 60
shown=
for _ in $(seq 100); do
  log_since panel "$before" > show.log
  glass show.log show.pbm
  cmp -s <(tail -c 1024 show.pbm) <(tail -c 1024 picture.pbm) && { shown=1; break; }
  sleep 0.2
done
[ -n "$shown" ] || fail "velquon show's picture is not on the glass"
kill -INT "$show"
wait_exit "$show" 60 || fail "velquon show ended with status $?"
stop_remote
finish
