#!/usr/bin/env bash
# vm-job.sh VELQUON VELQUON_DEMO REPORT_LOGGER SCENARIO... -- runs inside the usb-vm machine.
# Runs each scenario (scenario-NAME.sh beside this script) in a directory of its own, one after
# the other, each within a time limit, and prints its output between
#   usbvm: scenario NAME begins
#   usbvm: scenario NAME passed in S s | usbvm: scenario NAME FAILED (exit N) in S s
# Scenarios share the machine: the panels that one sets up (at most two per machine) stay for the
# next, plugged in or not as it left them. Exits 0 once every scenario has had its run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VELQUON=$(realpath "$1") VELQUON_DEMO=$(realpath "$2") REPORT_LOGGER=$(realpath "$3")
export USBVM_LIB=$here/vm-lib.sh
shift 3
# shellcheck source=vm-machine.sh
source "$here/vm-machine.sh"
# Each scenario waits for the panel and the programs at every step, within limits of its own;
# this bounds a scenario that is stuck all the same, after the watchdog has said where it was.
limit=${USBVM_SCENARIO_LIMIT:-240}

for name in "$@"; do
  script=$here/scenario-$name.sh
  echo "usbvm: scenario $name begins"
  start=$(date +%s)
  if [ -f "$script" ]; then
    work=$(mktemp -d "/tmp/$name.XXXX")
    usbvm_watchdog $((limit - 15))
    (cd "$work" && timeout -k 10 "$limit" bash "$script")
    rc=$?
    usbvm_watchdog_stop
    [ $rc = 124 ] && echo "FAILED: not done within $limit s"
  else
    echo "FAILED: no scenario $script"
    rc=2
  fi
  took=$(($(date +%s) - start))
  if [ $rc = 0 ]; then
    echo "usbvm: scenario $name passed in $took s"
  else
    echo "usbvm: scenario $name FAILED (exit $rc) in $took s"
  fi
done
if [ -s /tmp/usbvm-rig/loggers.err ]; then
  echo "usbvm: the loggers said:"
  cat /tmp/usbvm-rig/loggers.err
fi
exit 0
