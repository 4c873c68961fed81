#!/usr/bin/env bash
# run-in-usb-vm.sh USB_VM_DIR JOB BINARY
# Boots the usb-vm machine and runs the job script JOB in it with the given binary and the project
# root as its arguments. Exits 77 (skipped) where the machine cannot be had: no usb-vm scripts, or
# not prepared and not root.
set -euo pipefail
vm=$1 job=$2 binary=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=usbvm-host.sh
source "$here/usbvm-host.sh"
why=$(usbvm_unavailable "$vm")
if [ -n "$why" ]; then
  echo "$why: skipped" >&2
  exit 77
fi
# The machine is ended after LIMIT s; a minute before, the job's watchdog says where it is.
limit=480
exec "$vm/run" --timeout "$limit" env USBVM_WATCHDOG_AFTER=$((limit - 60)) bash "$job" "$binary" "$root"
