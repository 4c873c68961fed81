#!/usr/bin/env bash
# velquon remote across unplugging and plugging the panel: a key held at the unplug goes up, the
# input device stays while the panel is away, and the codes of the panel plugged in again arrive
# on it. Then with key maps of the user's: a later --keymap overrides the codes it maps again,
# the others keep their keys.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
need_panel panel
plug panel
start_remote || finish

# KEY_UP 103 held, then the panel unplugged. Held past the input device's repeat delay (500 ms, as
# the unplug may come late on a busy machine), the kernel repeats it (K103=2) until it goes up.
m=$(mark)
send_rc5 panel "0:20:1*4"
unplug panel
expect_tokens "up held across the unplug" "$m" '^S20 K103=1( S20| K103=2)* K103=0$'
wait_for remote.err "the panel was unplugged" 30
sleep 1
grep -qx gone events.txt && fail "the input device went away with the panel"

plug panel
wait_count remote.err 'attached$' 2 60 || cat remote.err
m=$(mark)
send_rc5 panel 0:21:0
expect_tokens "down after the replug" "$m" '^S21 K108=1 K108=0$'
stop_remote

# A key map of the user's over the default one: volume up plays or pauses, address 5 command 19
# stops; volume down keeps its key.
cat > mine.toml <<'TOML'
[[protocols]]
name = "mine"
protocol = "rc-5"
[protocols.scancodes]
0x0010 = "KEY_PLAYPAUSE"
0x0513 = "KEY_STOP"
TOML
start_remote --keymap "$DEFAULT_KEYMAP" --keymap mine.toml || finish
m=$(mark)
send_rc5 panel 0:16:0 5:19:1 0:17:0
# KEY_PLAYPAUSE 164, KEY_STOP 128, KEY_VOLUMEDOWN 114
expect_tokens "the user's key map" "$m" \
  '^S16 K164=1 K164=0 S1299 K128=1 K128=0 S17 K114=1 K114=0$'
stop_remote
finish
