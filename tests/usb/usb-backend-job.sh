#!/usr/bin/env bash
# usb-backend-job.sh PROBE SOURCE_DIR -- runs inside the usb-vm machine.
# Sets up two emulated panels, "velquon" (07c0:1501, no kernel driver takes it) and "kernel"
# (1234:1501, usbhid takes it), with the project's udev rule in place; runs the USB backend probe as
# root; checks that the rule tags the panel's device, and only it, for uaccess without making it
# world-writable; then runs the probe's access tests as a user without access to the panels.
# (The gadget driver has four HID minors, two per panel: the tests share these two panels.)
set -uo pipefail
probe=$1 src=$2
# shellcheck source=vm-machine.sh
source "$src/tests/usb/vm-machine.sh"
usbvm_watchdog "${USBVM_WATCHDOG_AFTER:-420}"
status=0
fail() { echo "FAILED: $*"; status=1; }

cp "$src/resources/70-velquon.rules" /etc/udev/rules.d/
usbvm_wait_for_random || exit 1
panel udev
# As on an installed system: the generic HID driver takes over from usbhid (it is what fills sysfs'
# report_descriptor). Here udev cannot load it by itself: the modules live outside /lib/modules.
modprobe -d "$USB_VM_MODULES" hid_generic
panel setup velquon
panel setup kernel --vid 1234 --pid 1501
for p in velquon kernel; do
  panel plug $p
  panel log $p /tmp/$p.log
done

"$probe" --gtest_filter='UsbBackend*' || status=1

# udevd has handled a device once its database entry has USEC_INITIALIZED.
property() { udevadm info --query=property --path="$1" 2>/dev/null | sed -n "s/^$2=//p"; }
for dev in /sys/bus/usb/devices/*; do
  [ -f "$dev/idVendor" ] || continue
  id="$(cat "$dev/idVendor"):$(cat "$dev/idProduct")"
  case "$id" in 07c0:1501 | 1234:1501) ;; *) continue ;; esac
  for _ in $(seq 100); do [ -n "$(property "$dev" USEC_INITIALIZED)" ] && break; sleep 0.05; done
  tags=$(property "$dev" TAGS)
  node=/dev/$(property "$dev" DEVNAME | sed 's|^/dev/||')
  case "$id" in
    07c0:1501) [[ "$tags" == *:uaccess:* ]] || fail "udev rule: $id not tagged uaccess (TAGS=$tags)" ;;
    1234:1501) [[ "$tags" != *:uaccess:* ]] || fail "udev rule: $id tagged uaccess (TAGS=$tags)" ;;
  esac
  mode=$(stat -c %a "$node")
  (( (8#$mode & 2) == 0 )) || fail "udev rule: $node of $id is world-writable ($mode)"
  echo "udev rule: $id $node mode $mode tags ${tags:-none}"
done

useradd --no-create-home --shell /usr/sbin/nologin velquon-probe
setpriv --reuid=velquon-probe --regid=velquon-probe --clear-groups \
  "$probe" --gtest_filter='UsbWithoutAccess*' || status=1

for p in velquon kernel; do panel unplug $p; done
usbvm_watchdog_stop
exit $status
