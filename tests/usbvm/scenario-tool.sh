#!/usr/bin/env bash
# velquon's commands on the emulated USB panel (07c0:1501: interface 0 the I/O port, interface 1
# the special-mode interface): list, with and without access; show until SIGINT, across an unplug
# and a replug; led until SIGTERM; listen for a key the panel sends; a traced script, which the
# panel receives report for report. What show and led sent is checked on their traces, replayed on
# the panel model.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

# glass TRACE: the glass that the output reports of a trace give, as the black pixels' count and
# whether (70,13) is lit.
glass() {
  sent_reports "$1" > "$1.reports"
  "$VELQUON" replay "$1.reports" --lcd glass.pbm || { fail "replay $1"; return; }
  python3 - <<'PY'
data = open("glass.pbm", "rb").read()
assert data.startswith(b"P4\n128 64\n")
bits = data[10:]
lit = lambda x, y: bits[y * 16 + x // 8] >> (7 - x % 8) & 1
print(sum(bin(b).count("1") for b in bits), lit(70, 13))
PY
}

echo "== list"
"$VELQUON" list | tee list.txt
grep -q '^07C0:1501 interface=1 input=8 panel=yes origin=usb path=[^ ]*$' list.txt ||
  fail "list: the special-mode interface"
grep -q '^07C0:1501 interface=0 input=5 panel=no origin=usb path=' list.txt ||
  fail "list: the I/O port interface"

echo "== list and listen without access"
user=velquon-tool
id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
as_user "$VELQUON" list | tee list-user.txt
grep -q '^07C0:1501 interface=1 input=? panel=no .* unusable: .*ermission.*udev' list-user.txt ||
  fail "list: no permission hint"
as_user "$VELQUON" listen 2> listen-user.err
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
$PIN "$VELQUON" show dot.pbm --trace > show.trace 2> show.err &
pid=$!
# The tool says so once the picture has been sent (the trace is written as it goes).
wait_for show.err "showing dot.pbm" 90 || { cat show.err; finish; }
read -r count lit <<<"$(glass show.trace)"
[ "$lit" = 1 ] && [ "$count" = 1 ] || fail "show: glass has $count lit pixels, (70,13) lit: $lit"
unplug panel
wait_for show.err "unplugged"
plug panel
wait_for show.err "attached"
# What the replugged panel was sent, from its attachment on, replayed on a fresh panel model: the
# attachment, the expander byte and the whole picture, once they have all come.
replugged() { awk '/^> 0C 01 00 00 00 00 00 00$/ { n++ } n == 2' show.trace > replug.trace; }
for _ in $(seq 600); do
  replugged
  [ "$(grep -c '^> ' replug.trace)" -ge 213 ] && break
  sleep 0.1
done
read -r count lit <<<"$(glass replug.trace)"
echo "replugged panel: $(grep -c '^> ' replug.trace) reports sent"
[ "$lit" = 1 ] && [ "$count" = 1 ] || fail "replug: glass has $count lit pixels, (70,13) lit: $lit"
kill -INT $pid
wait_exit $pid 60
rc=$?
cat show.err
[ $rc = 0 ] || fail "show: exit $rc after SIGINT"
tail -n 2 show.trace | tr '\n' '|' | grep -qx '> 01 00 00 00 00 00 00 00|> 04 00 00 00 00 00 00 00|' ||
  fail "show: no shutdown at the end: $(tail -n 2 show.trace | tr '\n' '|')"
! grep -q '^>!' show.trace || fail "show: failed writes: $(grep -c '^>!' show.trace)"
read -r count lit <<<"$(glass show.trace)"
[ "$count" = 0 ] || fail "show: the panel is not clear after the shutdown"

echo "== led until SIGTERM"
$PIN "$VELQUON" led 2 on --trace > led.trace 2> led.err &
pid=$!
wait_for led.err "LED 2 on" 90
wait_for led.trace "> 02 C2 70 ED 00 00 00 00"
kill -TERM $pid
wait_exit $pid 60
rc=$?
[ $rc = 0 ] || fail "led: exit $rc after SIGTERM"
tail -n 3 led.trace | tr '\n' '|' |
  grep -qx '> 02 C2 70 EF 00 00 00 00|> 01 00 00 00 00 00 00 00|> 04 00 00 00 00 00 00 00|' ||
  fail "led: the LEDs and modes are not switched off at the end"

echo "== listen"
$PIN "$VELQUON" listen > keys.txt 2> listen.err &
pid=$!
wait_for listen.err "listening" 90
panel send panel 0C 0C 45
panel send panel 0C 0C 65
wait_for keys.txt "key press address=5 command=12 toggle=1"
kill -INT $pid
wait_exit $pid 60
rc=$?
[ $rc = 0 ] || fail "listen: exit $rc after SIGINT"
# A new press (the toggle bit flipped) releases the held key first; the end releases the last.
printf 'key %s address=5 command=12 toggle=%s\n' press 0 release 0 press 1 release 1 > keys-expected.txt
diff keys-expected.txt keys.txt || fail "listen: keys"

echo "== traced script"
before=$(log_count panel)
printf 'led 1 on\nwait 200\necho done\n' | $PIN "$VELQUON" run --trace > trace.txt
rc=$?
[ $rc = 0 ] || fail "run: exit $rc"
head -n 1 trace.txt | grep -qx '> 0C 01 00 00 00 00 00 00' ||
  fail "run: the trace does not begin with the attachment"
grep -qx 'done' trace.txt || fail "run: no echo"
log_matches_trace panel "$before"
echo "the traced script sent $(wc -l < sent.txt) reports; the panel logged $(wc -l < log.txt)"
finish
