#!/usr/bin/env bash
# The panel service (velquon share, which runs velquon-share, as the user velquon-share) on the USB
# panel, with programs of other users on the panel it shares: a user outside group velquon-users is
# refused with the group named; a member's program finds the shared panel by itself (velquon run,
# the component) and gets a screen, which the glass shows exactly, with its LED, while remote
# codes come meanwhile and go where the key map's routes say (the program whose screen is shown
# alone, the input device alone, both); another member's listing finds
# the shared panel usable (a screen for it too) and lists the program's screen; when the program
# ends the panel is blank and dark;
# and the glass through the service is the glass of the same program on the USB panel directly
# (the reports of each, counted).
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
base=$(log_count panel)
# The key map's routes: volume up (16) for the holder alone, volume down (17) for the input device
# alone; every other code for both.
cat > routes.toml <<'TOML'
[[protocols]]
name = "routes"
protocol = "rc-5"
[protocols.routes]
0x0010 = "holder"
0x0011 = "device"
TOML
start_share --keymap "$DEFAULT_KEYMAP" --keymap routes.toml || finish

echo "== outside the group"
as_nobody "$VELQUON" list > nobody.txt 2>&1
cat nobody.txt
grep ' origin=shared ' nobody.txt | grep -q 'unusable: the shared panel refused the connection: only members of group velquon-users may use this panel' ||
  fail "velquon list as velquon-nobody does not tell why the shared panel is refused"
# The service tells of the refusal after it has sent it: its line may come after list has ended.
wait_for remote.err '(user velquon-nobody): not in group velquon-users' 30 ||
  echo "the service's log: $(cat remote.err)"
# The C interface: the shared panel refused for the group, of the kind VELQUON_ERROR_NO_PERMISSION.
driver=$(dirname "$VELQUON")/../tests/cinterface/velquon_panel_driver
printf 'open\nkind\n' | as_nobody "$driver" > nobody-driver.txt 2>&1
cat nobody-driver.txt
grep -q '^error a panel cannot be used: .*only members of group velquon-users may use this panel' nobody-driver.txt ||
  fail "the C interface does not name the group"
grep -qx 'kind 3' nobody-driver.txt || fail "the C interface does not tell VELQUON_ERROR_NO_PERMISSION"

echo "== a member's program through the service"
/usr/bin/python3 - <<'PY'
import random
random.seed(4711)
open("noise.pbm", "wb").write(b"P4\n128 64\n" + bytes(random.getrandbits(8) for _ in range(1024)))
PY
printf 'echo ready\nshow noise.pbm\nled 2 on\necho shown\nwait 60000\n' > script.txt
before=$(log_count panel)
$PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  "$VELQUON" run --trace script.txt > trace.txt 2> tool.err &
tool=$!
wait_for trace.txt shown 90 || { cat tool.err; finish; }
wait_for remote.err "pid $tool (user velquon-desk, velquon) holds screen" 30
# The glass: the program's picture and LED 2, written by the service from the program's screen
# (the log from the service's own attach on, replayed on a fresh panel model).
through=
for _ in $(seq 100); do
  log_since panel "$base" > through.log
  glass through.log through.pbm
  cmp -s <(tail -c 1024 through.pbm) <(tail -c 1024 noise.pbm) && [ "$(led_lines through.log)" = 01000 ] &&
    { through=1; break; }
  sleep 0.2
done
[ -n "$through" ] || fail "the program's picture and LED 2 are not on the glass: LEDs $(led_lines through.log)"
echo "$(sent_reports trace.txt | wc -l) reports from the program, $(($(log_count panel) - before)) from the service to the USB panel"
# Remote codes while the program's screen is shown: they go where the key map's routes say, 16 to
# the program alone, 17 to the input device alone, 20 to both (the component shows their toggle
# bit on LED 4 on its own screen).
m=$(mark)
send_rc5 panel 0:16:1 0:17:0 0:20:1 0:16:0
expect_tokens "keys while a program's screen is shown" "$m" '^S17 K114=1 K114=0 S20 K103=1 K103=0$'
wait_count trace.txt '^< 0C ' 3 30
grep '^< 0C ' trace.txt | cut -c6-7 | tr '\n' ' ' > codes.txt
[ "$(cat codes.txt)" = "10 14 10 " ] ||
  fail "the program received the codes $(cat codes.txt), not 10 14 10 (16, 20, 16)"

as_desk "$VELQUON" list > desk.txt 2>&1
grep ' origin=shared ' desk.txt | grep -qv "unusable" ||
  fail "velquon list does not find the shared panel usable beside the program: $(cat desk.txt)"
grep -q "^  screen program=velquon pid=$tool user=velquon-desk name=\"velquon\" priority=info shown=yes$" desk.txt ||
  fail "velquon list does not list the program's screen: $(cat desk.txt)"

echo "== the program ends"
stop_tool $tool 60
wait_for remote.err "pid $tool let go of screen" 30
log_count panel > /dev/null
log_since panel "$base" > held.log
glass held.log after.pbm
glass /dev/null blank.pbm
cmp -s after.pbm blank.pbm || fail "the panel is not blank after its holder ended"
[ "$(led_lines held.log)" = 00000 ] || fail "LEDs after the holder ended: $(led_lines held.log)"
# Without a holder, LED 4 shows the toggle bit again.
send_rc5 panel 0:20:1
for _ in $(seq 100); do
  log_since panel "$base" > unheld.log
  [ "$(led_lines unheld.log)" = 00010 ] && break
  sleep 0.1
done
[ "$(led_lines unheld.log)" = 00010 ] || fail "LED 4 without a holder: $(led_lines unheld.log)"
stop_remote

echo "== the same program on the USB panel directly"
before=$(log_count panel)
$PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err &
tool=$!
wait_for trace.txt shown 90 || { cat tool.err; finish; }
log_matches_trace panel "$before"
# Before the program's end blanks the glass.
log_since panel "$before" > direct.log
stop_tool $tool 60
glass direct.log direct.pbm
cmp -s <(tail -c 1024 direct.pbm) <(tail -c 1024 through.pbm) ||
  fail "the glass directly differs from the glass through the service"
echo "$(wc -l < sent.txt) reports directly, the same glass as through the service"
finish
