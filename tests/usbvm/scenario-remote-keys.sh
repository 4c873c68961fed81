#!/usr/bin/env bash
# Remote-control keys that the panel sends at the pace of an RC5 remote (a frame every 114 ms)
# while the component is busy sending frames all reach it, in order: each 0x0C report comes out as
# "key press|hold address=... command=... toggle=...", LED 4 follows its toggle bit (an expander
# write, before the key is handled, whenever the bit changes), a report with another ID is read
# and ignored; each press and release pair up. The panel receives exactly the reports of the
# trace.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

# Six frames of noise: every column byte changes from one to the next, so each one keeps the
# component busy for a while, and keys pile up meanwhile.
python3 - <<'PY'
import random
random.seed(1501)
for k in range(6):
    open(f"noise{k}.pbm", "wb").write(b"P4\n128 64\n" + bytes(random.getrandbits(8) for _ in range(1024)))
PY
{
  echo "echo listening"
  for k in 0 1 2 3 4 5; do echo "show noise$k.pbm"; done
  echo "wait 60000"
} > script.txt
before=$(log_count panel)
$PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err &
tool=$!
wait_for trace.txt listening 90 || finish

# The decoding's corner cases, a repeat, another report ID, then keys with alternating toggle bits:
# 50 reports, more than hidapi keeps unread.
reports="0C0C45 0C0C65 0C0C65 021122 0CCCA5 0C0000 0CFFFF 0C1745"
for k in $(seq 0 41); do reports+=" 0C$(printf %02X $((30 + k)))$( ((k % 2)) && echo 45 || echo 65)"; done
python3 - "$(gadget_node panel special)" $reports <<'PY' || fail "the panel could not send its reports"
import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY)
for report in sys.argv[2:]:
    os.write(fd, bytes.fromhex(report).ljust(8, b"\0"))
    time.sleep(0.114)
os.close(fd)
PY
keys=$(for r in $reports; do [[ $r == 0C* ]] && echo; done | wc -l)
wait_count trace.txt '^key \(press\|hold\) ' "$keys" 90
cp trace.txt handled.txt
stop_tool $tool 60
echo "$(grep -c '^> ' handled.txt) output reports sent up to the last key"

# Every report as read, in the order sent; for each one the trace shows, right after it, the
# expander write when LED 4's bit changes (from the expander byte last written) and then the key:
# its press, or its hold when it repeats the held code. A key is released once, after its press
# and before the next press: right before it when the new code comes first, or wherever the
# release gap ran out, between the reports of the frames.
python3 - handled.txt $reports <<'PY' || fail "the keys and LED 4 in the trace"
import re, sys
lines = open(sys.argv[1]).read().split("\n")
lines = lines[lines.index("listening") + 1:]
key_line = re.compile(r"key (press|hold|release) address=(\d+) command=(\d+) toggle=([01])$")
held, pairing = None, []
for line in lines:
    m = key_line.match(line)
    if not m:
        continue
    kind, code = m.group(1), m.groups()[1:]
    if kind == "release":
        if held != code:
            pairing.append(f"{line} while {held} is held")
        held = None
    elif kind == "press":
        if held is not None:
            pairing.append(f"{line} while {held} is held")
        held = code
    elif held != code:
        pairing.append(f"{line} while {held} is held")
# The releases are checked; the reports and what follows each are checked without them.
lines = [line for line in lines if not line.startswith("key release ")]
sent = [bytes.fromhex(r).ljust(8, b"\0") for r in sys.argv[2:]]
hexed = lambda data: " ".join(f"{b:02X}" for b in data)
bits, got, i, errors, last_code = None, [], 0, pairing, None
while i < len(lines):
    line = lines[i]
    i += 1
    if line.startswith("> 02 C2 70 "):
        bits = int(line.split()[4], 16)
    if not line.startswith("< "):
        continue
    data = bytes.fromhex(line[2:].replace(" ", ""))
    got.append(data)
    expected = []
    if data[0] == 0x0C:
        lo, hi = data[1], data[2]
        toggle = (hi >> 5) & 1
        new = bits & ~0x08 if toggle else bits | 0x08
        if new != bits:
            bits = new
            expected.append(f"> 02 C2 70 {bits:02X} 00 00 00 00")
        key = (lo & 0x3F) + (0 if hi & 0x40 else 0x40)
        code = f"address={hi & 0x1F} command={key} toggle={toggle}"
        # A repeat of the code just read holds the key (unless the release gap ran out between).
        repeat = code == last_code
        last_code = code
        expected.append(f"key press {code}")
        alternative = expected[:-1] + [f"key hold {code}"] if repeat else expected
    else:
        alternative = expected
    actual = lines[i:i + len(expected)]
    if actual != expected and actual != alternative:
        errors.append(f"after < {hexed(data)}: {actual} instead of {expected}")
    i += len(expected)
if got != sent:
    errors.append(f"{len(got)} reports read, {len(sent)} sent; read: " + ", ".join(hexed(d[:3]) for d in got))
for e in errors[:10]:
    print(e)
sys.exit(1 if errors else 0)
PY

log_matches_trace panel "$before"
finish
