#!/usr/bin/env bash
# without-qt-test.sh LIBRARY...: none of the libraries needs Qt or ICU, directly or through the
# libraries it loads (what ldd lists), so that a program loading it does not load them.
set -euo pipefail
status=0
for library in "$@"; do
  found=$(ldd "$library" | grep -Ei 'libQt|libicu' || true)
  if [ -n "$found" ]; then
    echo "$library needs Qt or ICU:" >&2
    echo "$found" >&2
    status=1
  else
    echo "ok: $library"
  fi
done
exit $status
