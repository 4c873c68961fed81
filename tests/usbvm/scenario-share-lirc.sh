#!/usr/bin/env bash
# The panel service's LIRC socket and an LED rule, velquon-share run as the user velquon-share on
# the USB panel with a settings file: Debian's irw as a member of group velquon-users prints a
# line for each remote code the panel sends, a held key repeating; irexec runs the command an
# lircrc gives the key; irw as a user outside the group is closed at once and the service says
# why; LED 2 follows a file the scenario writes (the panel's report log shows it); the socket goes
# with the service.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
command -v irw >/dev/null && command -v irexec >/dev/null || { echo "no lirc"; finish; }
program=$(dirname "$VELQUON")/../service/velquon-share
lircd=/run/velquon-share/lircd
echo 0 > flag
cat > share.toml <<TOML
lirc-socket = "$lircd"
[[led]]
led = 2
source = "file"
path = "$PWD/flag"
interval-ms = 50
TOML
chmod 644 flag share.toml
setpriv --reuid=velquon-share --regid=velquon-share --init-groups "$program" --settings share.toml \
  > share.out 2> share.err &
share=$!
wait_for share.err "offered to group velquon-users" 60 || { cat share.err; finish; }
grep -q "LEDs 2 follow the rules of" share.err || fail "the service does not name its LEDs"

echo "== irw as a member"
as_desk irw "$lircd" > irw.txt 2>&1 &
irw=$!
wait_count share.err '^LIRC client pid [0-9]* connected$' 1 30
send_rc5 panel 0:16:0 0:32:1*4
wait_for irw.txt "0000000000000020 03 KEY_CHANNELUP velquon" 30
cat irw.txt
[ "$(cat irw.txt)" = "0000000000000010 00 KEY_VOLUMEUP velquon
0000000000000020 00 KEY_CHANNELUP velquon
0000000000000020 01 KEY_CHANNELUP velquon
0000000000000020 02 KEY_CHANNELUP velquon
0000000000000020 03 KEY_CHANNELUP velquon" ] || fail "irw printed other lines"

echo "== irw outside the group"
as_nobody irw "$lircd" > nobody.txt 2>&1
[ ! -s nobody.txt ] || fail "irw outside the group read: $(cat nobody.txt)"
wait_for share.err "(user velquon-nobody): not in group velquon-users" 30

echo "== irexec as a member"
ran=/tmp/irexec-ran.txt
rm -f "$ran"
install -m 666 /dev/null "$ran"
cat > lircrc <<RC
begin
    prog = irexec
    button = KEY_MUTE
    config = echo mute >> $ran
end
RC
chmod 644 lircrc
as_desk env LIRC_SOCKET_PATH="$lircd" irexec lircrc > irexec.out 2>&1 &
irexec=$!
wait_count share.err '^LIRC client pid [0-9]* connected$' 2 30
send_rc5 panel 0:13:0 0:17:1 0:13:0
wait_count "$ran" '^mute$' 2 30
kill "$irexec" "$irw"

echo "== LED 2 follows the file"
led2() { led_lines "$USBVM_RIG/panel.log" | cut -c2; }
echo 1 > flag
for _ in $(seq 300); do [ "$(led2)" = 1 ] && break; sleep 0.1; done
[ "$(led2)" = 1 ] || fail "LED 2 not lit with the file at 1: $(led_lines "$USBVM_RIG/panel.log")"
echo 0 > flag
for _ in $(seq 300); do [ "$(led2)" = 0 ] && break; sleep 0.1; done
[ "$(led2)" = 0 ] || fail "LED 2 still lit with the file at 0"

kill -TERM "$share"
wait_exit "$share" 60 || fail "velquon-share exited $? after SIGTERM: $(cat share.err)"
[ ! -e "$lircd" ] || fail "the LIRC socket is left behind"
finish
