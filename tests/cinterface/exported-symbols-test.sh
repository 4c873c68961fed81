#!/usr/bin/env bash
# exported-symbols-test.sh LIBRARY SYMBOLS_FILE: the library exports exactly the symbols that the
# Debian symbols file lists, each under its version node, so that its ABI cannot change unseen.
set -euo pipefail
library=$1 symbols=$2
# A version node shows as a symbol of its own name, which dpkg writes NODE@NODE.
exported=$(nm -D --defined-only "$library" | awk '$2 == "A" {print $3 "@" $3; next} {print $3}' | sed 's/@@/@/' | sort)
listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$symbols" | sort)
if [ "$exported" != "$listed" ]; then
  echo "the exported symbols of $library differ from $symbols:" >&2
  diff <(echo "$listed") <(echo "$exported") | sed 's/^</listed only:/; s/^>/exported only:/' >&2
  exit 1
fi
echo "ok: $(echo "$exported" | wc -l) symbols"
