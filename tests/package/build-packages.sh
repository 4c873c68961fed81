#!/usr/bin/env bash
# The Debian packages as a user builds them: scripts/package (Release, no tests, lintian) into
# OUT_DIR, then the examples built against the unpacked development packages alone (libvelquon-dev
# with libvelquon0, libvelquon-panel-dev with libvelquon-panel0).
# The packages are what package-test.sh installs in the usb-vm machine; this needs no machine and
# runs beside the others. Exits 77 (skipped) where that machine cannot be had, as the package
# test does.
#
# build-packages.sh USB_VM_DIR OUT_DIR
set -euo pipefail
vm=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../usbvm/usbvm-host.sh
source "$root/tests/usbvm/usbvm-host.sh"
usbvm_skip_if_unavailable "$vm"

"$root/scripts/package" "$out" >"$out.log" 2>&1 || {
  tail -n 60 "$out.log"
  echo "FAILED: scripts/package (log: $out.log)"
  exit 1
}
# The packages and lintian's findings, without its explanations.
grep -E '^(package: |[EWIPXO]: )' "$out.log"

# The development packages alone are enough to build a program on the libraries: their files and
# the runtime libraries', unpacked, with nothing of the tree. build_unpacked_example NAME DEV RUNTIME
# builds the example that the package DEV ships, against DEV and RUNTIME unpacked.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
build_unpacked_example() {
  local name=$1 dev=$2 runtime=$3 deb
  for deb in "$out/${runtime}"_*.deb "$out/${dev}"_*.deb; do dpkg-deb -x "$deb" "$unpacked/root"; done
  cmake -S "$unpacked/root/usr/share/doc/$dev/examples" -B "$unpacked/$name" \
    -DCMAKE_PREFIX_PATH="$unpacked/root/usr" >"$unpacked/$name.log" 2>&1 &&
    cmake --build "$unpacked/$name" >>"$unpacked/$name.log" 2>&1 || {
    cat "$unpacked/$name.log"
    echo "FAILED: the $name example does not build against the unpacked $dev"
    exit 1
  }
  echo "ok: the $name example builds against the unpacked $dev"
}
build_unpacked_example component libvelquon-dev libvelquon0
build_unpacked_example C libvelquon-panel-dev libvelquon-panel0
