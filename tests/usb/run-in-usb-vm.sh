#!/usr/bin/env bash
# run-in-usb-vm.sh USB_VM_DIR JOB BINARY
# Boots the usb-vm machine and runs the job script JOB in it with the given binary and the project
# root as its arguments. Exits 77 (skipped) where the machine cannot be had: no usb-vm scripts, or
# not prepared and not root.
set -euo pipefail
vm=$1 job=$2 binary=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -x "$vm/run" ]; then
  echo "usb-vm not found at $vm: skipped" >&2
  exit 77
fi
if [ "$(id -u)" -ne 0 ] && [ ! -f "${USB_VM_CACHE:-/var/cache/usb-vm}/ready" ]; then
  echo "usb-vm is not prepared and preparing it needs root: skipped" >&2
  exit 77
fi
exec "$vm/run" --timeout 480 bash "$job" "$binary" "$root"
