#!/usr/bin/env bash
# A user without access to the panel's USB device: `velquon list` says, for each of its interfaces,
# that permission is missing and how to get it (the project's udev rule); the C interface refuses
# to open it with the same words and tells the kind VELQUON_ERROR_NO_PERMISSION.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel panel
plug panel

user=velquon-nobody
id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
node=/dev/bus/usb/$(printf %03d "$(cat "$(usb_device_of panel)/busnum")")/$(printf %03d "$(cat "$(usb_device_of panel)/devnum")")
! as_user test -w "$node" || fail "the user can write $node: nothing to test"

as_user "$VELQUON" list > list.txt 2> list.err || fail "velquon list exited $?"
cat list.txt list.err
for n in 0 1; do
  line=$(grep "^07C0:1501 interface=$n " list.txt)
  [ -n "$line" ] || { fail "interface $n is not listed"; continue; }
  [[ $line == *" unusable: "*ermission* ]] || fail "interface $n: no word of the missing permission"
  [[ $line == *70-velquon.rules* ]] || fail "interface $n: the udev rule that fixes it is not named"
done

driver=$(dirname "$VELQUON")/../tests/cinterface/velquon_panel_driver
printf 'open\nkind\n' | as_user "$driver" > driver.txt 2>&1
cat driver.txt
grep -q '^error a panel cannot be used: .*No permission to use the USB device' driver.txt ||
  fail "the C interface does not say that permission is missing"
grep -qx 'kind 3' driver.txt || fail "the C interface does not tell VELQUON_ERROR_NO_PERMISSION"
finish
