#!/usr/bin/env bash
# check-verdict.sh RESULTS SCENARIO
# Prints what the scenario printed in the usb-vm machine (see run-scenarios.sh) and exits with its
# verdict: 0 passed, 1 failed or never ran, 77 skipped with the whole machine.
set -uo pipefail
results=$1 name=$2
if [ ! -f "$results" ]; then
  echo "no results in $results: the machine's run did not finish"
  exit 1
fi
if grep -q '^usbvm: skipped' "$results"; then
  cat "$results"
  exit 77
fi
begin="usbvm: scenario $name begins"
if ! grep -qxF "$begin" "$results"; then
  echo "scenario $name never began; the machine printed:"
  cat "$results"
  exit 1
fi
awk -v begin="$begin" -v prefix="usbvm: scenario $name " '
  $0 == begin { on = 1 }
  on { print }
  on && index($0, prefix) == 1 && $0 != begin { exit }
' "$results"
grep -q "^usbvm: scenario $name passed" "$results"
