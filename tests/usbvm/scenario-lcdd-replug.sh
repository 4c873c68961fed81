#!/usr/bin/env bash
# Debian's LCDd with the velquon.so module on the emulated USB panel: absent at LCDd's start, the
# panel is taken when it is plugged in and shows the client's screen and LEDs; unplugged, LCDd
# runs on; plugged in again, the reports since the plug-in alone bring back the same screen and
# LEDs; LCDd's end clears the panel, switches the LEDs off and its modes off.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
unplug panel

# The module as the package builds it, without sanitizers (tests/usbvm/CMakeLists.txt); the test
# tree's own where that is missing.
module_dir=$(realpath "$(dirname "$VELQUON")/../usbvm-lcdd/lcdd")
[ -f "$module_dir/velquon.so" ] || module_dir=$(realpath "$(dirname "$VELQUON")/../lcdd")
[ -f "$module_dir/velquon.so" ] || { fail "no module in $module_dir"; finish; }
port=13666
# LCDd and its client talk over TCP on the loopback interface, which the machine brings up down.
ip link set lo up || fail "cannot bring up the loopback interface"
cat > LCDd.conf <<CONF
[server]
DriverPath=$module_dir/
Driver=velquon
Bind=127.0.0.1
Port=$port
User=$(id -un)
ReportLevel=4
ReportToSyslog=no
ServerScreen=no
Heartbeat=off
WaitTime=60
[velquon]
CONF
# A module built with sanitizers needs their runtime in LCDd, which is built without.
preload=
if nm -D "$module_dir/velquon.so" | grep -q ' U __asan_init'; then
  preload=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
fi
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 $PIN /usr/sbin/LCDd -f -s 0 -c LCDd.conf \
  > lcdd.log 2>&1 &
lcdd=$!
wait_for lcdd.log "no panel found yet" 90 || { cat lcdd.log; finish; }
echo "lcdd: LCDd runs ($SECONDS s)"

# The client: a screen with two lines of text and LEDs 1 and 2.
exec 5<>/dev/tcp/127.0.0.1/$port || { fail "cannot connect to LCDd"; cat lcdd.log; finish; }
for line in "hello" "screen_add s" "screen_set s -priority foreground" \
  "widget_add s a string" "widget_set s a 1 1 {Velquon on USB}" \
  "widget_add s b string" "widget_set s b 5 7 {Plugged again}" "output 3"; do
  echo "$line" >&5
done

"$VELQUON" replay /dev/null --lcd blank.pbm

# screen_out ROUND: until the reports since the plug-in (the first $before) have drawn the screen:
# the glass is not blank, LEDs 1 and 2 are lit, and nothing more has come for a second (LCDd
# sends nothing for a screen that does not change); 120 s at most. The reports in
# pluginROUND.log, the glass in glassROUND.pbm.
screen_out() {
  local logged=-1 now
  for _ in $(seq 120); do
    now=$(wc -l < "$USBVM_RIG/panel.log")
    if [ "$now" = "$logged" ]; then
      log_since panel "$before" > "plugin$1.log"
      "$VELQUON" replay "plugin$1.log" --lcd "glass$1.pbm" 2>/dev/null &&
        ! cmp -s "glass$1.pbm" blank.pbm && [ "$(led_lines "plugin$1.log")" = 11000 ] && return 0
    fi
    logged=$now
    sleep 1
  done
  "$VELQUON" replay "plugin$1.log" --lcd "glass$1.pbm" || fail "replay of plug-in $1"
  fail "plug-in $1: no screen with LEDs 1 and 2 after 120 s (LEDs $(led_lines "plugin$1.log"))"
}

for round in 1 2; do
  before=$(log_count panel)
  plug panel
  wait_count lcdd.log "panel attached" "$round" 120
  echo "lcdd: plug-in $round taken ($SECONDS s)"
  screen_out $round
  head -n 1 plugin$round.log | grep -q '^0C 01 ' || fail "plug-in $round: not the receiver first"
  [ $round = 2 ] && break
  unplug panel
  wait_count lcdd.log " lost (" 1 120
  kill -0 $lcdd 2>/dev/null || fail "LCDd ended when the panel was unplugged"
done
# A fresh panel model fed only the reports since each plug-in shows the screen: the same both times,
# and not blank.
cmp -s glass1.pbm glass2.pbm || fail "the screen after the second plug-in differs from the first"
cmp -s glass1.pbm blank.pbm && fail "the glass is blank after the plug-in"

before=$(log_count panel)
kill -TERM $lcdd
wait_exit $lcdd 60
echo "lcdd: LCDd ended ($SECONDS s)"
log_count panel > /dev/null
log_since panel "$before" > shutdown.log
[ "$(led_lines shutdown.log)" = 00000 ] || fail "LEDs at LCDd's end: $(led_lines shutdown.log)"
cat plugin1.log shutdown.log > whole.log
"$VELQUON" replay whole.log --lcd end.pbm
cmp -s end.pbm blank.pbm || fail "the glass is not cleared at LCDd's end"
tail -n 2 shutdown.log > end.txt
expect_same "the end of the shutdown" <(shutdown_reports) end.txt
grep -qi "sanitizer\|runtime error" lcdd.log && { fail "LCDd's log:"; cat lcdd.log; }
finish
