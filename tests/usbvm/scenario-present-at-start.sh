#!/usr/bin/env bash
# A panel present at the start, run through a traced script: the panel receives exactly the reports
# that the trace shows, report for report (attachment, full white refresh, the forced device-change
# notification's mode reports, a frame, LEDs, the shutdown), the same ones as on the virtual
# backend, and they draw on its glass what the component holds as its frame.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

# Something on every page of both halves: a frame, a diagonal and a filled block.
python3 - <<'PY'
bits = bytearray(16 * 64)
def lit(x, y): bits[y * 16 + x // 8] |= 0x80 >> (x % 8)
for x in range(128): lit(x, 0); lit(x, 63)
for y in range(64): lit(0, y); lit(127, y); lit(2 * y, y)
for y in range(20, 30):
    for x in range(60, 90): lit(x, y)
open("frame.pbm", "wb").write(b"P4\n128 64\n" + bits)
PY
cat > script.txt <<'SCRIPT'
show frame.pbm
led 1 on
led 5 on
ledbits 0x02 on
rotate on
save shadow.pbm
echo end of script
SCRIPT

before=$(log_count panel)
$PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err
rc=$?
[ $rc = 0 ] || { fail "velquon run exited $rc"; cat tool.err; }
log_matches_trace panel "$before"
echo "the trace shows $(wc -l < sent.txt) output reports, the panel logged $(wc -l < log.txt)"

# The parts of the sequence, for a trace that shows nothing at all would match an empty log.
head -n 4 sent.txt > attach.txt
expect_same "the attachment" <(attach_reports) attach.txt
[ "$(grep -cx '04 01 00 00 00 00 00 00' sent.txt)" = 2 ] ||
  fail "the mode reports were not sent twice (attachment and forced notification)"
tail -n 2 sent.txt > end.txt
expect_same "the end of the shutdown" <(shutdown_reports) end.txt

# The virtual backend's panel receives the same reports.
"$VELQUON" run --virtual --trace script.txt > virtual.txt 2> virtual.err ||
  { fail "velquon run --virtual failed"; cat virtual.err; }
sent_reports virtual.txt > virtual-sent.txt
expect_same "the virtual run against the USB run" virtual-sent.txt sent.txt

# What the panel received up to the end of the script draws the component's frame on its glass.
drawn=$(sed -n '/^end of script$/q; /^> /p' trace.txt | wc -l)
head -n "$drawn" log.txt > drawn.txt
if "$VELQUON" replay drawn.txt --lcd glass.pbm; then
  cmp -s glass.pbm shadow.pbm || fail "the glass after $drawn reports is not the component's frame"
else
  fail "replay of the panel's log failed"
fi
finish
