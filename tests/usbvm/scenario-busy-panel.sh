#!/usr/bin/env bash
# Two panels, one held by a running `velquon led 1 on`: velquon list names the held interface and
# why it cannot be used, and a second program passes over it and takes the free panel, which
# receives exactly the reports of its trace; the held panel receives nothing from it.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel kernel --vid 1234 --pid 1501
need_panel demo
plug kernel
plug demo

kernel_before=$(log_count kernel)
demo_before=$(log_count demo)
$PIN "$VELQUON" led 1 on > /dev/null 2> holder.err &
holder=$!
wait_for holder.err "LED 1 on" 90 || { cat holder.err; finish; }
if log_since kernel "$kernel_before" | grep -qx '0C 01 00 00 00 00 00 00'; then
  held=kernel free=demo
elif log_since demo "$demo_before" | grep -qx '0C 01 00 00 00 00 00 00'; then
  held=demo free=kernel
else
  fail "velquon led attached neither panel"
  finish
fi
echo "velquon led holds panel $held"
held_before=$(log_count $held)
free_before=$(log_count $free)

"$VELQUON" list > list.txt
cat list.txt
grep -q 'interface=1 .* unusable: .*already claimed by a program' list.txt ||
  fail "list: the held interface is not named as in use"
# The C interface refuses the held panel as held: VELQUON_ERROR_BUSY.
driver=$(dirname "$VELQUON")/../tests/cinterface/velquon_panel_driver
held_path=$(echo list | $PIN "$driver" | sed -n 's/^panel path=\([^ ]*\) .* usable=0 .*/\1/p' | head -n 1)
[ -n "$held_path" ] || fail "the C interface does not list the held panel as unusable"
printf 'open %s\nkind\n' "$held_path" | $PIN "$driver" > driver.txt 2>&1
cat driver.txt
grep -q '^error .*already claimed by a program' driver.txt || fail "the C interface does not say it is held"
grep -qx 'kind 4' driver.txt || fail "the C interface does not tell VELQUON_ERROR_BUSY"

printf 'led 2 on\necho done\n' > script.txt
$PIN "$VELQUON" run --trace script.txt > trace.txt 2> tool.err
rc=$?
[ $rc = 0 ] || { fail "velquon run exited $rc"; cat tool.err; }
grep -qx '> 02 C2 70 ED 00 00 00 00' trace.txt || fail "velquon run did not light LED 2"
log_matches_trace $free "$free_before"
[ "$(log_count $held)" = "$held_before" ] || fail "the held panel received reports of velquon run"

kill -TERM $holder
wait_exit $holder 60
rc=$?
[ $rc = 0 ] || { fail "velquon led exited $rc after SIGTERM"; cat holder.err; }
finish
