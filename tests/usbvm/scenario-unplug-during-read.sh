#!/usr/bin/env bash
# The panel is unplugged while it is sending input reports and the component is reading them:
# nothing hangs. The component lets the panel go, attaches it again when it comes back, and the
# program ends promptly when asked to.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

start_tool started || finish

# A key, again and again, its toggle bit 0 (LED 4 stays off: nothing to write back), until the
# panel is gone.
python3 - "$(gadget_node panel special)" <<'PY' &
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY)
try:
    for _ in range(100000):
        os.write(fd, bytes.fromhex("0C0C45").ljust(8, b"\0"))
except OSError:
    pass
PY
sender=$!
wait_count trace.txt '^< ' 10 30
unplug panel
kill $sender 2>/dev/null
read_before=$(grep -c '^< ' trace.txt)
echo "$read_before input reports read before the removal"

# Still responsive: the panel plugged in again is attached again.
plug panel
wait_count trace.txt '^> 0C 01 00 00 00 00 00 00$' 2 30
stop_tool $tool 30
tail -n 1 trace.txt | grep -qx '> 04 00 00 00 00 00 00 00' || fail "no shutdown at the end"
finish
