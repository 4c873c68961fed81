#!/usr/bin/env bash
# The Debian packages that build-packages.sh built, installed with apt in the usb-vm machine: the
# installed programs are checked there and the packages purged again (package-vm-job.sh). Exits
# 77 (skipped) where the machine cannot be had.
#
# package-test.sh USB_VM_DIR DIST_DIR
set -euo pipefail
vm=$1 dist=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../usbvm/usbvm-host.sh
source "$root/tests/usbvm/usbvm-host.sh"
usbvm_skip_if_unavailable "$vm"
compgen -G "$dist/*.deb" >/dev/null || { echo "FAILED: no packages in $dist (build-packages.sh)"; exit 1; }
# The machine's part takes a few minutes, longer on a busy host: the limit is a safety net far
# above that, and the watchdog in the machine prints where it is a minute and a half before the
# limit ends it.
limit=1800
exec "$vm/run" --timeout "$limit" bash "$here/package-vm-job.sh" "$dist" $((limit - 90))
