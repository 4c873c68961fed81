#!/usr/bin/env bash
# The USB backend itself (usb_backend_probe, GoogleTest) on the real USB stack, with the panels
# "demo" (07c0:1501, which no kernel driver takes) and "kernel" (1234:1501, which usbhid takes)
# and the project's udev rule in place: the probe's tests as root; the rule tags the panel's
# device, and only it, for uaccess without making it world-writable; the probe's access tests as
# a user without access to the panels.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
probe=$(realpath "$(dirname "$VELQUON")/../tests/usbvm/usb_backend_probe")
resources=$(cd "$(dirname "$USBVM_LIB")/../../resources" && pwd)
need_panel kernel --vid 1234 --pid 1501
need_panel demo

# The rule read anew (udevadm takes the machine's root for a chroot unless told otherwise), and
# both panels plugged in again, so that their devices get it.
cp "$resources/70-velquon.rules" /etc/udev/rules.d/
SYSTEMD_IGNORE_CHROOT=1 udevadm control --reload || fail "udevadm control --reload"
for p in demo kernel; do
  unplug $p
  plug $p
done

export USB_PROBE_PANEL=demo USB_PROBE_LOGS=$USBVM_RIG
$PIN "$probe" --gtest_filter='UsbBackend*' || fail "the probe's tests as root"

# udevd has handled a device once its database entry has USEC_INITIALIZED (wait_host_sees).
property() { udevadm info --query=property --path="$1" 2>/dev/null | sed -n "s/^$2=//p"; }
for p in demo kernel; do
  wait_host_sees $p || continue
  dev=$(usb_device_of $p)
  id="$(cat "$dev/idVendor"):$(cat "$dev/idProduct")"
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

user=velquon-probe
id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
setpriv --reuid="$user" --regid="$user" --clear-groups "$probe" --gtest_filter='UsbWithoutAccess*' ||
  fail "the probe's tests without access"
finish
