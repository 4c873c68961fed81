#!/usr/bin/env bash
# The Debian packages as a user builds them: scripts/package (Release, no tests, lintian) into
# OUT_DIR, then the example built against the unpacked libvelquon0 and libvelquon-dev alone.
# The packages are what package-test.sh installs in the usb-vm machine; this needs no machine and
# runs beside the others. Exits 77 (skipped) where that machine cannot be had, as the package
# test does.
#
# build-packages.sh USB_VM_DIR OUT_DIR
set -euo pipefail
vm=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../usb/usbvm-host.sh
source "$root/tests/usb/usbvm-host.sh"
why=$(usbvm_unavailable "$vm")
if [ -n "$why" ]; then
  echo "$why: skipped" >&2
  exit 77
fi

"$root/scripts/package" "$out" >"$out.log" 2>&1 || {
  tail -n 60 "$out.log"
  echo "FAILED: scripts/package (log: $out.log)"
  exit 1
}
# The packages and lintian's findings, without its explanations.
grep -E '^(package: |[EWIPXO]: )' "$out.log"

# The development package alone is enough to build a program on the library: its files and the
# runtime library's, unpacked, with nothing of the tree.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "$out"/libvelquon0_*.deb "$out"/libvelquon-dev_*.deb; do dpkg-deb -x "$deb" "$unpacked/root"; done
cmake -S "$unpacked/root/usr/share/doc/libvelquon-dev/examples" -B "$unpacked/example" \
  -DCMAKE_PREFIX_PATH="$unpacked/root/usr" >"$unpacked/example.log" 2>&1 &&
  cmake --build "$unpacked/example" >>"$unpacked/example.log" 2>&1 || {
  cat "$unpacked/example.log"
  echo "FAILED: the example does not build against the unpacked libvelquon-dev"
  exit 1
}
echo "ok: the example builds against the unpacked libvelquon-dev"
