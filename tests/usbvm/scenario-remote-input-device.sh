#!/usr/bin/env bash
# velquon remote on the USB panel: its codes become the key events of the input device "Velquon
# remote" with the default key map. A held key goes down once, repeats (the input core's
# autorepeat, after 500 ms) while its code keeps coming, and goes up 200 ms after the last code; a
# short press never repeats; a new press of the same key (toggle bit changed) and another key's
# code release the key first; a code without a key is reported as its scancode only. LED 4 shows
# the toggle bit of the codes received.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
need_panel panel
plug panel
start_remote --verbose || finish

# KEY_0 11, KEY_MUTE 113, KEY_VOLUMEDOWN 114, KEY_VOLUMEUP 115, KEY_ENTER 28
device=$(head -n 1 events.txt)
[[ $device == *" rep=500,125 "* ]] || fail "the key repeat: $device"
[[ $device == *" scan=yes" ]] || fail "no MSC_SCAN: $device"
for key in 11 28 113 114 115; do
  [[ ",${device#* keys=}" == *",$key,"* ]] || fail "key $key not announced: $device"
done

# Volume up held for a second: 9 codes, toggle 1.
m=$(mark)
send_rc5 panel "0:16:1*9"
expect_tokens "held volume up" "$m" '^S16 K115=1( S16| K115=2)* K115=0$'
[ "$(grep -o 'S16' <<<"$last_tokens" | wc -l)" = 9 ] || fail "9 codes, 9 scancodes: $last_tokens"
[ "$(grep -o 'K115=2' <<<"$last_tokens" | wc -l)" -ge 2 ] || fail "no repeats: $last_tokens"
# The key went up well after the last code: 200 ms after the code reached the program, which on a
# busy machine may write that code's scancode event some milliseconds late, so the two events are
# at least 150 ms apart (more than the 114 ms in which a held key's next code comes, so a gap that
# would let go of a held key between its codes still fails here).
grep '^[0-9]' events.txt | tail -n +"$((m + 1))" | awk '
  $2 == 4 { scan = $1 } $2 == 1 && $4 == 0 { up = $1 }
  END { if (up - scan < 0.150) { printf "released %.3f s after the last code\n", up - scan; exit 1 } }' ||
  fail "the release came before the gap"

# The expander byte that the panel was sent last, once its log has settled; LED 4 is bit 3, lit
# while 0.
led4() {
  log_count panel > /dev/null
  local outputs
  outputs=$(grep '^02 C2 70 ' "$USBVM_RIG/panel.log" | tail -n 1 | cut -d' ' -f4)
  if (( (0x${outputs:-FF} & 0x08) == 0 )); then echo lit; else echo dark; fi
}
[ "$(led4)" = lit ] || fail "LED 4 after codes with the toggle bit set: $(led4)"

# A short press (two codes) goes down and up without a repeat.
m=$(mark)
send_rc5 panel "0:17:0*2"
expect_tokens "short volume down" "$m" '^S17 K114=1 S17 K114=0$'
[ "$(led4)" = dark ] || fail "LED 4 after codes with the toggle bit clear: $(led4)"

# The same key pressed again (toggle changed) while still held: up, then down again, before the
# next code (a repeat would keep it down).
m=$(mark)
send_rc5 panel 0:17:1 0:17:0
expect_tokens "volume down pressed twice" "$m" '^S17 K114=1 K114=0 S17 K114=1 K114=0$'

# Another key's code while one is held, 114 ms after its last code: the held key goes up first
# (its release gap would have let the other key's code come before).
m=$(mark)
send_rc5 panel "0:16:1*2" 0:13:1
expect_tokens "volume up, then mute" "$m" '^S16 K115=1 S16 K115=0 S13 K113=1 K113=0$'

# A code that the key map does not map (address 5, command 18): its scancode only, and the
# verbose output names it.
m=$(mark)
send_rc5 panel "5:18:0*2" 0:0:0
expect_tokens "unmapped code, then digit 0" "$m" '^S1298 S1298 S0 K11=1 K11=0$'
grep -qx 'code 0x0512 address=5 command=18 unmapped' remote.out ||
  fail "the unmapped code in the verbose output: $(cat remote.out)"
grep -qx 'code 0x0010 address=0 command=16 KEY_VOLUMEUP' remote.out ||
  fail "the volume key in the verbose output: $(cat remote.out)"

stop_remote
grep -qx gone events.txt || fail "the input device stayed after velquon remote ended"
finish
