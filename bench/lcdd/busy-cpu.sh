#!/usr/bin/env bash
# busy-cpu.sh MODULE_DIR PANEL [SECONDS]: the CPU time that Debian's LCDd takes with the velquon
# module showing a busy client (lcdproc C M T U K: a screen changing several times a second) on a
# virtual panel (PANEL: the velquon-panel program, offscreen, one for each such LCDd in a runtime
# directory of its own), against LCDd with its own text driver and the same client, running side by
# side for SECONDS in all (60 unless given). The panels' own time is not counted. LCDd keeps the
# user that starts it (User=), so that its module may open the runtime directory. The rounds and
# the ratio: cpu-rounds.sh.
set -euo pipefail
modules=$1 panel=$2 seconds=${3:-60}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
lcdd_conf="User=$(id -un)"
# Each LCDd with the module finds the one panel in its own runtime directory.
before_lcdd() {
  mkdir -p -m 700 "$work/run-$1"
  lcdd_env=(XDG_RUNTIME_DIR="$work/run-$1")
  [ "$2" = velquon ] || return 0
  XDG_RUNTIME_DIR=$work/run-$1 "$panel" > "$work/$1-panel.log" 2>&1 &
  pids+=($!)
  local try
  for (( try = 0; try < 100; ++try )); do
    compgen -G "$work/run-$1/velquon/*" >/dev/null && break
    sleep 0.1
  done
}
. "$(dirname "$0")/cpu-rounds.sh"
run_rounds busy C M T U K
