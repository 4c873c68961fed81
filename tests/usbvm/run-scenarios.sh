#!/usr/bin/env bash
# run-scenarios.sh USB_VM_DIR RESULTS VELQUON VELQUON_DEMO REPORT_LOGGER SCENARIO...
# Boots the usb-vm machine once and runs the scenarios in it (vm-job.sh); writes what they printed
# to RESULTS, where check-verdict.sh finds each one's verdict. Exits 77 (skipped), with RESULTS
# saying why, where the machine cannot be had: no usb-vm scripts, or not prepared and not root.
set -uo pipefail
vm=$1 results=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$results"
skip() {
  echo "usbvm: skipped: $*" | tee "$results"
  exit 77
}
# shellcheck source=usbvm-host.sh
source "$here/usbvm-host.sh"
why=$(usbvm_unavailable "$vm")
[ -z "$why" ] || skip "$why"
# The machine ends after the scenarios' own limits (vm-job.sh) and its boot have had their time.
scenarios=$(($# - 3))
"$vm/run" --timeout $((120 + 250 * scenarios)) bash "$here/vm-job.sh" "$@" > "$results.part" 2>&1
rc=$?
cat "$results.part"
mv "$results.part" "$results"
exit $rc
