#!/usr/bin/env bash
# tool-job.sh VELQUON SOURCE_DIR -- runs inside the usb-vm machine.
# velquon on an emulated USB panel (07c0:1501: interface 0 the I/O port, interface 1 the
# special-mode interface): list, with and without access; show until SIGINT, across an unplug and
# a replug; led until SIGTERM; listen for a key the panel sends; a traced script. What the panel
# was sent is checked on velquon's trace, replayed on the panel model: the emulated panel's own
# log loses reports that follow each other closely (the gadget keeps only the last SET_REPORT
# until its reader takes it), so it only shows that reports arrived.
set -uo pipefail
tool=$(realpath "$1") src=$(realpath "$2")
# shellcheck source=../../usb/vm-machine.sh
source "$src/tests/usb/vm-machine.sh"
usbvm_watchdog "${USBVM_WATCHDOG_AFTER:-420}"
status=0
fail() { echo "FAILED: $*"; status=1; }
work=$(mktemp -d)
cd "$work" || exit 1

# Waits until FILE contains PATTERN (a fixed string), at most 20 s.
wait_for() {
  for _ in $(seq 200); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "never seen in $1: $2"; cat "$1"; return 1
}
# Waits until FILE (default: the panel's log) has not grown for a second (emulated USB is slow),
# at most 60 s.
settle() {
  local before=-1 now
  for _ in $(seq 60); do
    now=$(wc -l < "${1:-reports.log}")
    [ "$now" = "$before" ] && return 0
    before=$now
    sleep 1
  done
  fail "${1:-reports.log} keeps growing"
}
# The glass that the logged reports give, as the black pixels' count and whether (70,13) is lit.
glass() {
  "$tool" replay "$1" --lcd glass.pbm || { fail "replay $1"; return; }
  python3 - <<'PY'
data = open("glass.pbm", "rb").read()
assert data.startswith(b"P4\n128 64\n")
bits = data[10:]
lit = lambda x, y: bits[y * 16 + x // 8] >> (7 - x % 8) & 1
print(sum(bin(b).count("1") for b in bits), lit(70, 13))
PY
}

cp "$src/resources/70-velquon.rules" /etc/udev/rules.d/
usbvm_wait_for_random || exit 1
panel udev
panel setup
panel plug
panel log reports.log

echo "== list"
"$tool" list | tee list.txt
grep -q '^07C0:1501 interface=1 input=8 panel=yes origin=usb path=[^ ]*$' list.txt || fail "list: the special-mode interface"
grep -q '^07C0:1501 interface=0 input=5 panel=no origin=usb path=' list.txt || fail "list: the I/O port interface"

echo "== list without access"
useradd --no-create-home --shell /usr/sbin/nologin velquon-tool
setpriv --reuid=velquon-tool --regid=velquon-tool --clear-groups "$tool" list | tee list-user.txt
grep -q '^07C0:1501 interface=1 input=? panel=no .* unusable: .*ermission.*udev' list-user.txt ||
  fail "list: no permission hint"
setpriv --reuid=velquon-tool --regid=velquon-tool --clear-groups "$tool" listen 2> listen-user.err
rc=$?
cat listen-user.err
[ $rc = 1 ] || fail "listen without access: exit $rc, not 1"
grep -q '07C0:1501 at .* cannot be used: .*ermission' listen-user.err ||
  fail "listen without access: no reason"

echo "== show, unplug, replug, SIGINT"
python3 -c '
bits = bytearray(16 * 64)
bits[13 * 16 + 70 // 8] |= 0x80 >> (70 % 8)
open("dot.pbm", "wb").write(b"P4\n128 64\n" + bits)'
"$tool" show dot.pbm --trace > show.trace 2> show.err &
pid=$!
wait_for show.err "showing dot.pbm"
settle show.trace
read -r count lit <<<"$(glass show.trace)"
[ "$lit" = 1 ] && [ "$count" = 1 ] || fail "show: glass has $count lit pixels, (70,13) lit: $lit"
panel unplug
wait_for show.err "unplugged"
before=$(wc -l < reports.log)
panel plug
wait_for show.err "attached"
settle show.trace
# What the replugged panel was sent: from its attachment on, replayed on a fresh panel model.
awk '/^> 0C 01 00 00 00 00 00 00$/ { n++ } n == 2' show.trace > replug.trace
echo "replugged panel: $(wc -l < replug.trace) reports sent, $(($(wc -l < reports.log) - before)) logged"
read -r count lit <<<"$(glass replug.trace)"
[ "$lit" = 1 ] && [ "$count" = 1 ] || fail "replug: glass has $count lit pixels, (70,13) lit: $lit"
kill -INT $pid
wait $pid
rc=$?
cat show.err
[ $rc = 0 ] || fail "show: exit $rc after SIGINT"
tail -n 2 show.trace | tr '\n' '|' | grep -qx '> 01 00 00 00 00 00 00 00|> 04 00 00 00 00 00 00 00|' ||
  fail "show: no shutdown at the end: $(tail -n 2 show.trace | tr '\n' '|')"
grep -q '^>!' show.trace && fail "show: failed writes: $(grep -c '^>!' show.trace)"
read -r count lit <<<"$(glass show.trace)"
[ "$count" = 0 ] || fail "show: the panel is not clear after the shutdown"

echo "== led until SIGTERM"
"$tool" led 2 on --trace > led.trace 2> led.err &
pid=$!
wait_for led.err "LED 2 on"
wait_for led.trace "> 02 C2 70 ED 00 00 00 00"
kill -TERM $pid
wait $pid
rc=$?
[ $rc = 0 ] || fail "led: exit $rc after SIGTERM"
tail -n 3 led.trace | tr '\n' '|' |
  grep -qx '> 02 C2 70 EF 00 00 00 00|> 01 00 00 00 00 00 00 00|> 04 00 00 00 00 00 00 00|' ||
  fail "led: the LEDs and modes are not switched off at the end"

echo "== listen"
"$tool" listen > keys.txt 2> listen.err &
pid=$!
wait_for listen.err "listening"
panel send 0C 0C 45
panel send 0C 0C 65
wait_for keys.txt "key type=5 key=12 toggle=1"
kill -INT $pid
wait $pid
rc=$?
[ $rc = 0 ] || fail "listen: exit $rc after SIGINT"
printf 'key type=5 key=12 toggle=0\nkey type=5 key=12 toggle=1\n' > keys-expected.txt
diff keys-expected.txt keys.txt || fail "listen: keys"

echo "== traced script"
: > reports.log
printf 'led 1 on\nwait 200\necho done\n' | "$tool" run --trace > trace.txt
rc=$?
[ $rc = 0 ] || fail "run: exit $rc"
head -n 1 trace.txt | grep -qx '> 0C 01 00 00 00 00 00 00' || fail "run: the trace does not begin with the attachment"
grep -qx 'done' trace.txt || fail "run: no echo"
settle
echo "the traced script sent $(grep -c '^> ' trace.txt) reports; the panel logged $(wc -l < reports.log)"
grep -q '^>!' trace.txt && fail "run: failed writes"
[ -s reports.log ] || fail "run: the panel received nothing"

panel unplug
usbvm_watchdog_stop
exit $status
