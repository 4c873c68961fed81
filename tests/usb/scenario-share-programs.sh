#!/usr/bin/env bash
# The panel service (velquon share as the user velquon-share) on the USB panel, with programs of
# other users on the panel it shares: a user outside group velquon-users is refused with the
# group named; a member's program finds the shared panel by itself (velquon run, the component),
# and the USB panel receives exactly the reports that the program writes, nothing of the service
# in between, although remote codes come meanwhile, and the codes go where the key map's routes
# say (the holder alone, the input device alone, both); another member is told who holds it; when the
# holder ends the panel is blank and dark; and the program's reports through the service are byte
# for byte those it sends to the USB panel directly.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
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
start_share --keymap "$(dirname "$USBVM_LIB")/../../resources/rc_keymaps/velquon.toml" \
  --keymap routes.toml || finish

echo "== outside the group"
as_nobody "$VELQUON" list > nobody.txt 2>&1
cat nobody.txt
grep ' origin=shared ' nobody.txt | grep -q 'unusable: the shared panel refused the connection: only members of group velquon-users may use this panel' ||
  fail "velquon list as velquon-nobody does not tell why the shared panel is refused"
# The service tells of the refusal after it has sent it: its line may come after list has ended.
wait_for remote.err '(user velquon-nobody): not in group velquon-users' 30 ||
  echo "the service's log: $(cat remote.err)"
# The C interface: the shared panel refused for the group, of the kind VELQUON_ERROR_NO_PERMISSION.
driver=$(dirname "$VELQUON")/../tests/clib/velquon_panel_driver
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
wait_for remote.err "pid $tool holds the panel" 30
log_matches_trace panel "$before"
cp sent.txt through.txt
echo "$(wc -l < through.txt) reports from the program, the same on the USB panel"
# Remote codes while the program holds the panel: they go where the key map's routes say, 16 to
# the program alone, 17 to the input device alone, 18 to both (the component shows their toggle
# bit on LED 4 itself), and the service writes nothing of its own (without a holder it would light
# LED 4 for them).
m=$(mark)
send_rc5 panel 0:16:1 0:17:0 0:20:1 0:16:0
expect_tokens "keys while a program holds the panel" "$m" '^S17 K114=1 K114=0 S20 K103=1 K103=0$'
wait_count trace.txt '^< 0C ' 3 30
grep '^< 0C ' trace.txt | cut -c6-7 | tr '\n' ' ' > codes.txt
[ "$(cat codes.txt)" = "10 14 10 " ] ||
  fail "the program received the codes $(cat codes.txt), not 10 14 10 (16, 20, 16)"
log_matches_trace panel "$before"

as_desk "$VELQUON" list > desk.txt 2>&1
grep ' origin=shared ' desk.txt | grep -q "unusable: the shared panel refused the connection: the shared panel is in use by pid $tool (user velquon-desk)" ||
  fail "velquon list does not name the holder: $(cat desk.txt)"

echo "== the holder ends"
stop_tool $tool 60
wait_for remote.err "the holder let go" 30
log_count panel > /dev/null
log_since panel "$before" > held.log
glass held.log after.pbm
glass /dev/null blank.pbm
cmp -s after.pbm blank.pbm || fail "the panel is not blank after its holder ended"
[ "$(led_lines held.log)" = 00000 ] || fail "LEDs after the holder ended: $(led_lines held.log)"
# Without a holder, LED 4 shows the toggle bit again.
send_rc5 panel 0:20:1
for _ in $(seq 100); do
  log_since panel "$before" > unheld.log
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
stop_tool $tool 60
expect_same "the program's reports through the service against directly" sent.txt through.txt
echo "$(wc -l < sent.txt) reports directly, byte for byte those through the service"
finish
