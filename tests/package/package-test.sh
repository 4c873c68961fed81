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
# The same for the C interface's package and its example, built as C.
for deb in "$out"/libvelquon-panel0_*.deb "$out"/libvelquon-panel-dev_*.deb; do
  dpkg-deb -x "$deb" "$unpacked/root"
done
cmake -S "$unpacked/root/usr/share/doc/libvelquon-panel-dev/examples" -B "$unpacked/c-example" \
  -DCMAKE_PREFIX_PATH="$unpacked/root/usr" >"$unpacked/c-example.log" 2>&1 &&
  cmake --build "$unpacked/c-example" >>"$unpacked/c-example.log" 2>&1 || {
  cat "$unpacked/c-example.log"
  echo "FAILED: the C example does not build against the unpacked libvelquon-panel-dev"
  exit 1
}
echo "ok: the C example builds against the unpacked libvelquon-panel-dev"

exec flock /tmp/usbvm.lock "$vm/run" --timeout 900 bash "$here/package-vm-job.sh" "$out"
