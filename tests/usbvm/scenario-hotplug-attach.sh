#!/usr/bin/env bash
# A panel plugged in after the start is attached with the attach reports, then given the
# component's expander byte and white picture; once unplugged and plugged in again, it is attached
# again in the same way (the expander byte now with the right half selected); the shutdown
# reaches it.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
unplug panel

before=$(log_count panel)
start_tool started || finish
sleep 1
[ "$(grep -c '^>' trace.txt)" = 0 ] || fail "reports sent while no panel was plugged in"

per_plug=213  # 4 attach reports, the expander byte, 208 reports of the white refresh
expander=CF
for round in 1 2; do
  plug panel
  wait_count trace.txt '^> ' $((per_plug * round)) 120
  reports_before_key panel | tail -n +$((per_plug * (round - 1) + 1)) > attached.txt
  expect_same "the reports of plug-in $round" <(attach_reports; restore_reports $expander) attached.txt
  [ $round = 1 ] || break
  unplug panel
  sleep 1.5
  [ "$(grep -c '^>' trace.txt)" = $per_plug ] || fail "reports sent at or after the removal"
  expander=EF
done

stop_tool $tool 60
log_matches_trace panel "$before"
tail -n 2 sent.txt > end.txt
expect_same "the end of the shutdown" <(shutdown_reports) end.txt
finish
