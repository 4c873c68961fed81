#!/usr/bin/env bash
# With a 0x1501 panel attached, another USB HID device (1234:5678) that comes and goes makes the
# component send the mode reports again, once for the arrival and once for the removal, and
# nothing else; the receiver switch-on is not repeated.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
need_panel other --vid 1234 --pid 5678
unplug other
plug panel

before=$(log_count panel)
start_tool started || finish
count=$(grep -c '^> ' trace.txt)

for step in plug unplug; do
  $step other
  wait_count trace.txt '^> ' $((count + 3)) 120
  # A second notification would have come before the panel's key.
  reports_before_key panel | tail -n +$((count + 1)) > again.txt
  expect_same "the reports when the other device was ${step}ged" <(mode_reports) again.txt
  count=$(grep -c '^> ' trace.txt)
done

stop_tool $tool 60
log_matches_trace panel "$before"
finish
