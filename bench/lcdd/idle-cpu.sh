#!/usr/bin/env bash
# idle-cpu.sh MODULE_DIR [SECONDS]: the CPU time that Debian's LCDd takes with the velquon module
# and no panel anywhere, against LCDd with its own text driver, both running side by side for the
# same SECONDS (60 unless given) with the same client screen (lcdproc's uptime screen) and server
# screen: the module must not look for a panel on every flush. Prints each one's CPU time (all its
# threads' time on a CPU, in nanoseconds from /proc/PID/task/*/schedstat, finer than the ticks of
# /proc/PID/stat) and their ratio.
set -euo pipefail
modules=$1 seconds=${2:-60}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# No panel for the module to find: no USB here, and a runtime directory without virtual panels.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# start_lcdd NAME DRIVER_PATH DRIVER PORT: LCDd in the foreground, its pid appended to pids.
start_lcdd() {
  cat > "$work/$1.conf" <<CONF
[server]
DriverPath=$2/
Driver=$3
Bind=127.0.0.1
Port=$4
ReportLevel=2
ReportToSyslog=no
Foreground=yes
ServerScreen=on
WaitTime=5
[text]
Size=21x8
[velquon]
CONF
  LCDd -c "$work/$1.conf" -f > "$work/$1.log" 2>&1 &
  pids+=($!)
}
cpu_seconds() {  # the time PID's threads have run on a CPU, in seconds
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

start_lcdd velquon "$modules" velquon 13680
start_lcdd text /usr/lib/x86_64-linux-gnu/lcdproc text 13681
sleep 2
for pid in "${pids[@]}"; do kill -0 "$pid" || { cat "$work"/*.log; exit 1; }; done
# The same client on each: lcdproc's uptime screen, refreshed every second.
lcdproc -s 127.0.0.1 -p 13680 -f U >/dev/null 2>&1 &
pids+=($!)
lcdproc -s 127.0.0.1 -p 13681 -f U >/dev/null 2>&1 &
pids+=($!)
velquon_before=$(cpu_seconds "${pids[0]}")
text_before=$(cpu_seconds "${pids[1]}")
sleep "$seconds"
velquon=$(awk -v a="$(cpu_seconds "${pids[0]}")" -v b="$velquon_before" 'BEGIN { print a - b }')
text=$(awk -v a="$(cpu_seconds "${pids[1]}")" -v b="$text_before" 'BEGIN { print a - b }')
printf 'LCDd with the velquon module, no panel: %.3f s CPU in %s s\n' "$velquon" "$seconds"
printf 'LCDd with its text driver:              %.3f s CPU in %s s\n' "$text" "$seconds"
awk -v a="$velquon" -v b="$text" 'BEGIN { if (b > 0) printf "ratio velquon/text: %.2f\n", a / b; else print "ratio: text used no measurable CPU" }'
