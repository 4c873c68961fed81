#!/usr/bin/env bash
# The Debian packages as a user gets them: builds them with scripts/package (Release, no tests,
# lintian), builds the examples against the unpacked libvelquon0 and libvelquon-dev, and
# libvelquon-panel0 and libvelquon-panel-dev, then installs
# the packages with apt in the usb-vm machine and checks the installed programs there
# (package-vm-job.sh). Exits 77 (skipped) where the machine cannot be had.
#
# package-test.sh USB_VM_DIR OUT_DIR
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

exec flock /tmp/usbvm.lock "$vm/run" --timeout 900 bash "$here/package-vm-job.sh" "$out"
