#!/usr/bin/env bash
# The panel's two interfaces as the kernel describes them: `velquon list` shows interface 0 with
# input reports of 5 bytes (the I/O port, rejected) and interface 1 with 8 (the special-mode
# interface, accepted); the component writes to interface 1 and never to interface 0.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

"$VELQUON" list > list.txt 2> list.err || fail "velquon list exited $?"
cat list.txt list.err
[ "$(grep -c '^07C0:1501 ' list.txt)" = 2 ] || fail "velquon list does not show both interfaces"
grep -q '^07C0:1501 interface=0 input=5 panel=no ' list.txt || fail "interface 0: not listed as input=5 panel=no"
grep -q '^07C0:1501 interface=1 input=8 panel=yes ' list.txt || fail "interface 1: not listed as input=8 panel=yes"
! grep '^07C0:1501 .*unusable' list.txt || fail "root may use the panel"

printf 'led 2 on\n' > script.txt
before=$(log_count panel)
port_before=$(log_count panel port)
$PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err || { fail "velquon run exited $?"; cat tool.err; }
sent_reports trace.txt > sent.txt
[ -s sent.txt ] || fail "nothing was sent"
wait_logged panel "$before" "$(wc -l < sent.txt)"
log_count panel port > /dev/null
log_since panel "$before" > log.txt
log_since panel "$port_before" port > port-log.txt
expect_same "what interface 1 received" sent.txt log.txt
[ ! -s port-log.txt ] || { fail "interface 0 received reports:"; head port-log.txt; }
finish
