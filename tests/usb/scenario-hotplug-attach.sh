#!/usr/bin/env bash
# A panel plugged in after the start is attached with the attach reports and nothing else; once
# unplugged and plugged in again, it is attached again in the same way; the shutdown reaches it.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
unplug panel

before=$(log_count panel)
start_tool started || finish
sleep 1
[ "$(grep -c '^>' trace.txt)" = 0 ] || fail "reports sent while no panel was plugged in"

for round in 1 2; do
  plug panel
  wait_count trace.txt '^> ' $((4 * round)) 30
  sleep 1.5  # anything that came with the attachment has come by now
  sent_reports trace.txt | tail -n +$((4 * round - 3)) > attached.txt
  expect_same "the reports of plug-in $round" <(attach_reports) attached.txt
  [ $round = 1 ] || break
  unplug panel
  sleep 1.5
  [ "$(grep -c '^>' trace.txt)" = 4 ] || fail "reports sent at or after the removal"
done

stop_tool $tool 60
log_matches_trace panel "$before"
tail -n 2 sent.txt > end.txt
expect_same "the end of the shutdown" <(shutdown_reports) end.txt
finish
