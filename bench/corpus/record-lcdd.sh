#!/usr/bin/env bash
# record-lcdd.sh MODULE_DIR PANEL OUTPUT [SECONDS]: records LCDd's screens for the corpus. Debian's
# LCDd with the velquon module (MODULE_DIR) shows `lcdproc C M T U K` on a virtual panel (PANEL: the
# velquon-panel program, offscreen, in a runtime directory of its own) for SECONDS (60 unless given);
# the module's frame log (FrameLog=) keeps every picture it sends, which is written to OUTPUT in the
# corpus's format (frames of 64 rows of 16 bytes, most significant bit leftmost, a set bit lit).
set -euo pipefail
modules=$1 panel=$2 output=$3 seconds=${4:-60}
command -v LCDd >/dev/null && command -v lcdproc >/dev/null || {
  sudo -n true 2>/dev/null && sudo=sudo || sudo=
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q lcdproc >/dev/null
}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
port=13690
cat > "$work/LCDd.conf" <<CONF
[server]
DriverPath=$modules/
Driver=velquon
Bind=127.0.0.1
Port=$port
ReportLevel=2
ReportToSyslog=no
Foreground=yes
User=$(id -un)
ServerScreen=on
WaitTime=5
[velquon]
FrameLog=$work/glass.frames
CONF
mkdir -p -m 700 "$work/run"
XDG_RUNTIME_DIR=$work/run "$panel" > "$work/panel.log" 2>&1 &
pids+=($!)
for (( try = 0; try < 100; ++try )); do
  compgen -G "$work/run/velquon/*" >/dev/null && break
  sleep 0.1
done
XDG_RUNTIME_DIR=$work/run LCDd -c "$work/LCDd.conf" -f > "$work/LCDd.log" 2>&1 &
pids+=($!)
sleep 2
kill -0 "${pids[1]}" || { cat "$work/LCDd.log"; exit 1; }
lcdproc -s 127.0.0.1 -p $port -f C M T U K >/dev/null 2>&1 &
pids+=($!)
sleep "$seconds"
kill "${pids[@]}" 2>/dev/null
wait 2>/dev/null || true
pids=()
/usr/bin/python3 - "$work/glass.frames" "$output" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out = bytearray()
for start in range(0, len(data) - len(data) % 1024, 1024):
    glass = data[start:start + 1024]
    rows = bytearray(1024)
    for page in range(8):
        for column in range(128):
            byte = glass[page * 128 + column]
            for bit in range(8):
                if byte >> bit & 1:
                    row = page * 8 + bit
                    rows[row * 16 + column // 8] |= 0x80 >> (column % 8)
    out += rows
open(sys.argv[2], "wb").write(out)
print(f"{sys.argv[2]}: {len(out) // 1024} frames")
PY
