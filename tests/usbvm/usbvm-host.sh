# shellcheck shell=bash
# usbvm-host.sh -- sourced on the host by the scripts that boot the usb-vm machine.

# usbvm_skip_if_unavailable VM_DIR: ends the script with 77 (ctest's "skipped"), saying why, where
# the machine cannot be had here.
usbvm_skip_if_unavailable() {
  local why
  why=$(usbvm_unavailable "$1")
  [ -z "$why" ] && return 0
  echo "$why: skipped" >&2
  exit 77
}

# usbvm_unavailable VM_DIR: why the machine cannot be had here (no usb-vm scripts at VM_DIR, or
# not prepared and not root), printed; nothing where it can.
usbvm_unavailable() {
  if [ ! -x "$1/run" ]; then
    echo "usb-vm not found at $1"
  elif [ "$(id -u)" -ne 0 ] && [ ! -f "${USB_VM_CACHE:-/var/cache/usb-vm}/ready" ]; then
    echo "usb-vm is not prepared, and preparing it needs root"
  fi
}
