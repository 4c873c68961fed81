#!/usr/bin/env bash
# The C interface on the real USB stack, from a C program (tests/cinterface/panel-driver.c, built as C
# against libvelquon-panel): the panel is listed and opened, a frame and LEDs reach it, a remote
# code comes back as a press; unplugged under the open handle, the handle waits for it and keeps
# what is written meanwhile, and the panel plugged in again gets that picture and those LEDs;
# closing leaves it blank and dark with its modes off.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
driver=$(dirname "$VELQUON")/../tests/cinterface/velquon_panel_driver
[ -x "$driver" ] || { fail "no C driver at $driver"; finish; }
need_panel panel
plug panel

mkfifo driver.in
$PIN "$driver" < driver.in > driver.out 2> driver.err &
pid=$!
exec 3> driver.in
# expect PATTERN [SECONDS]: waits for an answer line matching PATTERN (an extended regex) after
# the lines taken so far; takes it and leaves it in $answer.
taken=0
expect() {
  local limit=${2:-30} found
  for _ in $(seq $((limit * 10))); do
    found=$(awk -v from="$taken" -v pattern="$1" 'NR > from && $0 ~ pattern { print NR " " $0; exit }' driver.out)
    if [ -n "$found" ]; then
      taken=${found%% *}
      answer=${found#* }
      return 0
    fi
    sleep 0.1
  done
  fail "no answer matching $1 within $limit s: $(tail -n 3 driver.out) $(cat driver.err)"
  return 1
}
# ask COMMAND PATTERN [SECONDS]: sends the command, then expects its answer.
ask() {
  echo "$1" >&3
  expect "$2" "${3:-30}"
}
# A 1024-byte frame in hex with the pixels (X,Y) lit.
frame() {
  python3 - "$@" <<'PY'
import sys
bits = bytearray(1024)
for point in sys.argv[1:]:
    x, y = map(int, point.split(","))
    bits[y * 16 + x // 8] |= 0x80 >> (x % 8)
print(bits.hex())
PY
}
# The glass that the panel's log gives after its first BEFORE reports: the lit pixels, "X,Y ...".
glass_since() {
  log_count panel > /dev/null
  log_since panel "$1" > replayed.txt
  "$VELQUON" replay replayed.txt --lcd glass.pbm || { fail "replay"; return; }
  python3 - <<'PY'
data = open("glass.pbm", "rb").read()
bits = data[len(b"P4\n128 64\n"):]
print(" ".join(f"{x},{y}" for y in range(64) for x in range(128)
               if bits[y * 16 + x // 8] >> (7 - x % 8) & 1))
PY
}
# The LEDs lit by the last expander write of the log after its first BEFORE reports: "1" lit, "0"
# dark, LEDs 1 to 5 (expander bits 0 to 3 and 7, lit while 0).
leds_since() {
  log_since panel "$1" | python3 -c '
import sys
outputs = 0xFF
for line in sys.stdin:
    report = line.split()
    if report[:3] == ["02", "C2", "70"]:
        outputs = int(report[3], 16)
print("".join("0" if outputs & bit else "1" for bit in (1, 2, 4, 8, 0x80)))'
}

ask list '^(panel|end)' || finish
[[ $answer == *" origin=usb kind=1501 usable=1 "* ]] || fail "list: $answer"
expect '^end' 5
before=$(log_count panel)
ask open-first '^(opened|error)' || finish
[ "$answer" = opened ] || { fail "open: $answer"; finish; }
ask "frame $(frame 70,13)" '^(ok|error)'
ask "leds 0x11" '^(ok|error)'
[ "$(glass_since "$before")" = "70,13" ] || fail "the frame on the glass: $(glass_since "$before")"
[ "$(leds_since "$before")" = 10001 ] || fail "the LEDs: $(leds_since "$before")"

panel send 0C 17 45 &&  # command 23, address 5 (the field bit set: a command below 64), toggle 0
  ask "key 10000" '^(key|nokey|error)' && [ "$answer" = "key press 5 23 0" ] ||
  fail "the remote's code: $answer"

unplug panel
for _ in $(seq 100); do
  ask attached '^attached' || break
  [[ $answer == "attached 0 "* ]] && break
  sleep 0.1
done
[[ $answer == "attached 0 "* ]] || fail "the handle does not see the panel go: $answer"
ask "frame $(frame 3,4 100,50)" '^(ok|error)'
[ "$answer" = ok ] || fail "a frame while the panel is away: $answer"
ask "leds 0x06" '^(ok|error)'

replugged=$(log_count panel)
plug panel
for _ in $(seq 300); do
  ask attached '^attached' || break
  [ "$answer" = "attached 1" ] && break
  sleep 0.1
done
[ "$answer" = "attached 1" ] || fail "the panel plugged in again is not taken: $answer"
[ "$(glass_since "$replugged")" = "3,4 100,50" ] ||
  fail "the glass after the replug: $(glass_since "$replugged")"
[ "$(leds_since "$replugged")" = 01100 ] || fail "the LEDs after the replug: $(leds_since "$replugged")"

ask close '^closed'
exec 3>&-
wait_exit "$pid" 30 > /dev/null
[ -z "$(glass_since "$replugged")" ] || fail "not blank after close: $(glass_since "$replugged")"
[ "$(leds_since "$replugged")" = 00000 ] || fail "not dark after close"
log_since panel "$replugged" | tail -n 2 > end.txt
expect_same "the modes off at the end" <(shutdown_reports) end.txt
finish
