#!/usr/bin/env bash
# Screens on the media PC: velquon-share (turns every 3 s) holds the USB panel; Debian's LCDd as
# lcdd with a client's string, and velquon show of a member, both info screens, take turns on the
# glass, each glass exact; an alert of another program (speaking the socket protocol: its priority,
# 3 s, and a picture made by the component) takes over and hands back; the remote's Display key
# shows the next screen. Prints the reports of each switch against the full refresh of a picture.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
# shellcheck source=share-lib.sh
source "$(dirname "$USBVM_LIB")/share-lib.sh"
need_panel panel
share_setup
base=$(log_count panel)
share_program=$(realpath "$(dirname "$VELQUON")/../service/velquon-share")
$PIN setpriv --reuid=velquon-share --regid=velquon-share --init-groups \
  "$share_program" --rotate 3 > share.out 2> remote.err &
share=$!
wait_for remote.err "offered to group velquon-users" 60 || { cat remote.err; finish; }

share_pictures

echo "== LCDd and velquon show, two info screens"
start_lcdd_screen lcdd || finish
$PIN setpriv --reuid=velquon-desk --regid=velquon-desk --init-groups \
  "$VELQUON" show picture.pbm > show.out 2>&1 &
show=$!
wait_for remote.err "pid $show (user velquon-desk, velquon) holds screen" 60 || finish
# Turns: each screen's glass exact (the service's picture, the other's next), and the reports of
# each switch as the service counts them.
wait_glass "velquon show's turn" "$base" picture.pbm || finish
wait_glass "LCDd's turn" "$base" lcdd.pbm || finish
wait_glass "velquon show's turn again" "$base" picture.pbm || finish
wait_count remote.err ": its turn" 3 30 || finish
full=$(printf 'show picture.pbm\necho shown\n' > one.txt; "$VELQUON" run --virtual --trace one.txt |
  sed -n '/^shown$/q;s/^> //p' | wc -l)
echo "reports per switch: $(grep -o 'the switch took [0-9]*' remote.err | cut -d' ' -f4 | tr '\n' ' ');" \
  "velquon show's picture from its start: $full"

echo "== an alert takes over for 3 s, then hands back"
printf 'show doorbell.pbm\necho shown\n' > bell.txt
"$VELQUON" run --virtual --trace bell.txt | sed -n '/^shown$/q;s/^> //p' > bell-reports.txt
chmod 644 bell-reports.txt
as_desk /usr/bin/python3 - "$(ls /run/velquon-share/*.sock | head -n 1)" > alert.out 2>&1 <<'PY' &
import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(b"H\x01U")
def frame():
    head = s.recv(2, socket.MSG_WAITALL)
    return head[:1], s.recv(head[1], socket.MSG_WAITALL)
kind, version = frame()
assert kind == b"W" and version[0] >= 2, (kind, version)
print("visibility", frame())
# Its picture first, whole, then its priority: the alert's time begins with a picture to show.
frames = b""
for line in open("bell-reports.txt"):
    report = bytes.fromhex(line)
    frames += b"R" + bytes([len(report)]) + report
s.sendall(frames + b"E\x01\x00")
name = b"doorbell"
s.sendall(b"S" + bytes([5 + len(name), 3]) + struct.pack("<I", 3000) + name)
print("sent", flush=True)
time.sleep(10)
PY
alert=$!
wait_for remote.err 'asks to be alert for 3000 ms' 30 || { cat alert.out; finish; }
wait_for remote.err 'velquon-desk): an alert' 30 || finish
wait_glass "the alert" "$base" doorbell.pbm || { cat alert.out; tail -n 20 remote.err; finish; }
wait_for remote.err "an alert's time is up" 30 || finish
shown_after=
for _ in $(seq 100); do
  glass_is picture.pbm || glass_is lcdd.pbm && { shown_after=1; break; }
  sleep 0.1
done
[ -n "$shown_after" ] || fail "after the alert, neither LCDd's screen nor the picture is back"
wait_exit "$alert" 30
wait_for remote.err "let go of screen" 30

echo "== the Display key shows the next screen"
send_rc5 panel 0:15:1
wait_for remote.err "the next-screen key" 30 || fail "the Display key did not switch"

exec 5>&-
kill -INT "$show"
wait_exit "$show" 60
kill -TERM "$lcdd"
wait_exit "$lcdd" 60
kill -TERM "$share"
wait_exit "$share" 60 || fail "velquon-share ended with status $?"
finish
