#!/usr/bin/env bash
# soak-job.sh VELQUON LCDD_MODULE_DIR REPORT_LOGGER REPLUGS -- runs inside the usb-vm machine
# (scripts/soak; not a test of the suite).
#
# The emulated panel is unplugged and plugged in again REPLUGS times under each of three hosts in
# turn: Debian's LCDd with velquon.so and a client (a screen, LEDs 1 and 2, the Down key), velquon
# remote, and the component in velquon show. After each plug-in the panel's remote sends a key
# that the host must pass on (the LCDd client's "key Down", a key event of "Velquon remote"; velquon
# show takes none). At the end, for each host: the glass that the reports since the last plug-in
# draw on a fresh panel model and the LEDs that they leave lit, against what they must be; the
# host's resident memory, descriptors and threads before the first replug and after the last; the
# keys and reports lost (reports: those that the host sent, by its trace, or, for LCDd, that each
# plug-in's refresh has, against what the panel logged).
set -uo pipefail
export VELQUON=$(realpath "$1") VELQUON_DEMO=/bin/false REPORT_LOGGER=$(realpath "$3")
module_dir=$(realpath "$2") replugs=$4
here=$(cd "$(dirname "$0")" && pwd)
export USBVM_LIB=$here/vm-lib.sh
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$here/remote-lib.sh"
work=$(mktemp -d /tmp/soak.XXXX)
cd "$work" || exit 1
need_panel panel
plug panel
summary=()

# usage PID: resident memory, open descriptors and threads of the process.
usage() {
  echo "rss=$(awk '/^VmRSS:/ { print $2 " kB" }' "/proc/$1/status")" \
    "fds=$(ls "/proc/$1/fd" | wc -l)" "threads=$(awk '/^Threads:/ { print $2 }' "/proc/$1/status")"
}

# replug ROUND WHAT LOG: unplugs the panel, waits until the host's log LOG says WHAT (that it let
# go) for the ROUND-th time, and plugs the panel in again; what the panel logged up to then in
# $plugged_at.
replug() {
  unplug panel
  wait_count "$3" "$2" "$1" 60
  plugged_at=$(log_count panel)
  plug panel
}

# verdict HOST GLASS_PBM EXPECTED_PBM LEDS EXPECTED_LEDS KEYS_LOST REPORTS_LOST BEFORE AFTER
verdict() {
  local glass=ok leds=ok
  cmp -s "$2" "$3" || { glass=WRONG; fail "$1: the glass after the last plug-in is not what it must be"; }
  [ "$4" = "$5" ] || { leds="WRONG ($4, not $5)"; fail "$1: LEDs $4 after the last plug-in, not $5"; }
  summary+=("$1: glass $glass, LEDs $leds ($4); keys lost: $6; reports lost: $7; before: $8; after: $9")
}

"$VELQUON" replay /dev/null --lcd blank.pbm

echo "== LCDd, $replugs replugs ($SECONDS s)"
ip link set lo up
cat >LCDd.conf <<CONF
[server]
DriverPath=$module_dir/
Driver=velquon
Bind=127.0.0.1
Port=13666
User=root
ReportLevel=4
ReportToSyslog=no
ServerScreen=no
Heartbeat=off
WaitTime=60
TitleSpeed=0
[velquon]
CONF
first=$(log_count panel)
$PIN /usr/sbin/LCDd -f -s 0 -c LCDd.conf >lcdd.log 2>&1 &
lcdd=$!
for _ in $(seq 600); do (: >/dev/tcp/127.0.0.1/13666) 2>/dev/null && break; sleep 0.2; done
exec 5<>/dev/tcp/127.0.0.1/13666 || { fail "LCDd does not listen"; cat lcdd.log; finish; }
for line in "hello" "screen_add s" "screen_set s -priority foreground" "client_add_key Down" \
  "widget_add s a string" "widget_set s a 1 1 {Velquon soak}" \
  "widget_add s b string" "widget_set s b 3 6 {replugged}" "output 3"; do
  echo "$line" >&5
done
# next_key: the next key LCDd passes to the client (30 s at most).
next_key() {
  local line
  while read -r -t 30 line <&5; do
    [[ $line == key\ * ]] && { echo "${line#key }"; return 0; }
  done
  return 1
}
# The screen as the first plug-in drew it, once its reports have settled.
wait_count lcdd.log "panel attached" 1 120
log_count panel >/dev/null
log_since panel "$first" >lcdd-first.log
"$VELQUON" replay lcdd-first.log --lcd lcdd-expected.pbm
cmp -s lcdd-expected.pbm blank.pbm && fail "LCDd: the first plug-in drew nothing"
before=$(usage $lcdd)
counts=() keys_lost=0 toggle=0
for round in $(seq "$replugs"); do
  replug "$round" " lost (" lcdd.log
  wait_count lcdd.log "panel attached" $((round + 1)) 60
  # RC5 command 21 (Down) at address 0, a new press each time (the toggle bit changes).
  panel send 0C 15 "$(printf %02X $(((toggle ^= 1) ? 0x60 : 0x40)))"
  [ "$(next_key)" = Down ] || keys_lost=$((keys_lost + 1))
  counts+=("$(($(log_count panel) - plugged_at))")
done
after=$(usage $lcdd)
log_since panel "$plugged_at" >lcdd-last.log
"$VELQUON" replay lcdd-last.log --lcd lcdd-last.pbm
# Each plug-in brings the same reports (attachment, LEDs, the whole screen): fewer is a loss.
read -r fewest most <<<"$(printf '%s\n' "${counts[@]}" | sort -n | sed -n '1p;$p' | tr '\n' ' ')"
echo "LCDd: reports logged per plug-in: $fewest to $most"
verdict LCDd lcdd-last.pbm lcdd-expected.pbm "$(led_lines lcdd-last.log)" 11000 \
  "$keys_lost of $replugs" "$((most - fewest)) at most in a plug-in ($most per plug-in)" \
  "$before" "$after"
exec 5>&-
kill -TERM $lcdd
wait_exit $lcdd 60 >/dev/null

echo "== velquon remote, $replugs replugs ($SECONDS s)"
start_remote || finish
before=$(usage $remote)
keys_lost=0 toggle=0
for round in $(seq "$replugs"); do
  replug "$round" "the panel was unplugged" remote.err
  wait_count remote.err 'attached$' $((round + 1)) 60
  m=$(mark)
  send_rc5 panel "0:16:$((toggle ^= 1))"
  # KEY_VOLUMEUP 115, down and up
  for _ in $(seq 100); do [ "$(tokens_since "$m")" = "S16 K115=1 K115=0" ] && break; sleep 0.1; done
  [ "$(tokens_since "$m")" = "S16 K115=1 K115=0" ] || keys_lost=$((keys_lost + 1))
done
after=$(usage $remote)
log_count panel >/dev/null
log_since panel "$plugged_at" >remote-last.log
"$VELQUON" replay remote-last.log --lcd remote-last.pbm
grep -qx gone events.txt && fail "velquon remote: the input device went away"
# LED 4 shows the last key's toggle bit.
verdict "velquon remote" remote-last.pbm blank.pbm "$(led_lines remote-last.log)" "000${toggle}0" \
  "$keys_lost of $replugs" "not traced" "$before" "$after"
stop_remote

echo "== velquon show, $replugs replugs ($SECONDS s)"
python3 - <<'PY'
bits = bytearray(16 * 64)
for y in range(64):
    for x in range(128):
        if (x // 8 + y // 8) % 2 == 0 or x == y: bits[y * 16 + x // 8] |= 0x80 >> (x % 8)
open("picture.pbm", "wb").write(b"P4\n128 64\n" + bits)
PY
first=$(log_count panel)
$PIN "$VELQUON" show picture.pbm --trace >show.trace 2>show.err &
show=$!
wait_for show.err "showing picture.pbm" 120
before=$(usage $show)
for round in $(seq "$replugs"); do
  replug "$round" "the panel was unplugged" show.err
  wait_count show.err " attached$" "$round" 60
done
after=$(usage $show)
log_count panel >/dev/null
log_since panel "$plugged_at" >show-last.log
"$VELQUON" replay show-last.log --lcd show-last.pbm
log_since panel "$first" >show-logged.log
sent_reports show.trace >show-sent.log
lost=$(($(wc -l <show-sent.log) - $(wc -l <show-logged.log)))
cmp -s show-sent.log show-logged.log || echo "velquon show: the log differs from the trace: $(diff show-sent.log show-logged.log | head -n 5 | tr '\n' '|')"
verdict "velquon show" show-last.pbm picture.pbm "$(led_lines show-last.log)" 00000 "none sent" \
  "$lost of $(wc -l <show-sent.log); failed writes: $(grep -c '^>!' show.trace)" "$before" "$after"
kill -INT $show
wait_exit $show 60 >/dev/null

echo "== soak: $replugs replugs under each host ($SECONDS s)"
printf '%s\n' "${summary[@]}"
finish
