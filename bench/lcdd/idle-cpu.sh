#!/usr/bin/env bash
# idle-cpu.sh MODULE_DIR [SECONDS]: the CPU time that Debian's LCDd takes with the velquon module
# and no panel anywhere, against LCDd with its own text driver, running side by side for SECONDS
# in all (60 unless given) with the same client screen (lcdproc's uptime screen) and server
# screen: the module must not look for a panel on every flush. An idle LCDd's time is almost all
# its 40 wake-ups a second. The rounds and the ratio: cpu-rounds.sh.
set -euo pipefail
modules=$1 seconds=${2:-60}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# No panel for the module to find: no USB here, and a runtime directory without virtual panels.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
. "$(dirname "$0")/cpu-rounds.sh"
run_rounds "no panel" U
