#!/usr/bin/env bash
# The access that velquon-share.service runs with: the sysusers.d file makes the user and group
# velquon-share and the group velquon-users, the udev rule gives velquon-share's group (and no one
# else) the panel's USB device and /dev/uinput. velquon remote then works as that user, and
# another user can use neither.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
# shellcheck source=remote-lib.sh
source "$(dirname "$USBVM_LIB")/remote-lib.sh"
resources=$(cd "$(dirname "$USBVM_LIB")/../../resources" && pwd)
need_panel panel
plug panel

systemd-sysusers "$resources/velquon-share.sysusers" || fail "systemd-sysusers"
id velquon-share || finish
getent group velquon-users || fail "no group velquon-users"
cp "$resources/70-velquon-share.rules" /etc/udev/rules.d/
# udevadm takes the machine's root for a chroot and ignores requests unless told otherwise. The
# rules are read anew and uinput's node gets them; the panel gets them as it is plugged in again.
export SYSTEMD_IGNORE_CHROOT=1
udevadm control --reload || fail "udevadm control --reload"
udevadm trigger --action=add --subsystem-match=misc --sysname-match=uinput || fail "udevadm trigger"
udevadm settle
unplug panel
plug panel
node=/dev/bus/usb/$(printf %03d "$(cat "$(usb_device_of panel)/busnum")")/$(printf %03d "$(cat "$(usb_device_of panel)/devnum")")
for _ in $(seq 600); do [ "$(stat -c %G "$node")" = velquon-share ] && break; sleep 0.1; done
for file in /dev/uinput "$node"; do
  [ "$(stat -c '%G %a' "$file")" = "velquon-share 660" ] ||
    fail "$file: group and mode $(stat -c '%G %a' "$file"), not velquon-share 660"
done

other=velquon-nobody
id "$other" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$other"
as_other() { setpriv --reuid="$other" --regid="$other" --clear-groups "$@"; }
for file in /dev/uinput "$node"; do
  ! as_other test -w "$file" || fail "$other can write $file"
done
as_other "$VELQUON" remote > other.out 2> other.err
rc=$?
[ $rc = 1 ] || fail "velquon remote as $other exited $rc, not 1"
grep -q "cannot open /dev/uinput: Permission denied" other.err ||
  fail "no word of the missing permission: $(cat other.err)"

REMOTE_AS=(setpriv --reuid=velquon-share --regid=velquon-share --init-groups)
start_remote || finish
wait_for remote.err "attached" 30
m=$(mark)
send_rc5 panel 0:16:1
expect_tokens "volume up as velquon-share" "$m" '^S16 K115=1 K115=0$'
stop_remote
finish
