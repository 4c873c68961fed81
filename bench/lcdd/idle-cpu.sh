#!/usr/bin/env bash
# idle-cpu.sh MODULE_DIR [SECONDS]: the CPU time that Debian's LCDd takes with the velquon module
# and no panel anywhere, against LCDd with its own text driver, running side by side for SECONDS
# in all (60 unless given) with the same client screen (lcdproc's uptime screen) and server
# screen: the module must not look for a panel on every flush. Prints each one's CPU time (all its
# threads' time on a CPU, in nanoseconds from /proc/PID/task/*/schedstat, finer than the ticks of
# /proc/PID/stat) and their ratio.
#
# An idle LCDd's time is almost all its 40 wake-ups a second, and what a wake-up costs depends on
# where the scheduler put the process and its client: four LCDd with the same driver, started
# together, differ by up to 8 % over a minute on a shared machine, and not always the same ones.
# So the time is taken in four rounds of a quarter of SECONDS each, every round with four LCDd
# started afresh, two of each kind, in the order velquon, text, text, velquon and then the other
# way round; the ratio is of the sums, and the rounds' own ratios of the same driver twice show
# how far the measurement spreads.
set -euo pipefail
modules=$1 seconds=${2:-60}
rounds=4
round_seconds=$(( (seconds + rounds - 1) / rounds ))
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# No panel for the module to find: no USB here, and a runtime directory without virtual panels.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
text_drivers=/usr/lib/x86_64-linux-gnu/lcdproc

# start_lcdd NAME KIND PORT: LCDd in the foreground with the velquon module or the text driver,
# its pid appended to lcdd_pids and pids.
start_lcdd() {
  local path=$modules
  [ "$2" = text ] && path=$text_drivers
  cat > "$work/$1.conf" <<CONF
[server]
DriverPath=$path/
Driver=$2
Bind=127.0.0.1
Port=$3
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
  lcdd_pids+=($!)
}
cpu_seconds() {  # the time PID's threads have run on a CPU, in seconds
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

velquon_total=0 text_total=0 spread=""
for (( round = 0; round < rounds; ++round )); do
  kinds=(velquon text text velquon)
  (( round % 2 )) && kinds=(text velquon velquon text)
  lcdd_pids=()
  for i in 0 1 2 3; do start_lcdd "lcdd$i" "${kinds[$i]}" $(( 13680 + i )); done
  sleep 2
  for pid in "${lcdd_pids[@]}"; do kill -0 "$pid" || { cat "$work"/*.log; exit 1; }; done
  for i in 0 1 2 3; do
    lcdproc -s 127.0.0.1 -p $(( 13680 + i )) -f U >/dev/null 2>&1 &
    pids+=($!)
  done
  sleep 1
  before=()
  for pid in "${lcdd_pids[@]}"; do before+=("$(cpu_seconds "$pid")"); done
  sleep "$round_seconds"
  used=()
  for i in 0 1 2 3; do
    used+=("$(awk -v a="$(cpu_seconds "${lcdd_pids[$i]}")" -v b="${before[$i]}" 'BEGIN { print a - b }')")
  done
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null || true
  pids=()
  # The outer two are of one kind, the inner two of the other.
  read -r outer inner outer_ratio inner_ratio < <(awk -v a="${used[0]}" -v b="${used[1]}" \
    -v c="${used[2]}" -v d="${used[3]}" 'BEGIN { printf "%f %f %.2f %.2f\n", a + d, b + c, a / d, b / c }')
  if [ "${kinds[0]}" = velquon ]; then
    velquon=$outer text=$inner spread+=" velquon $outer_ratio, text $inner_ratio;"
  else
    velquon=$inner text=$outer spread+=" velquon $inner_ratio, text $outer_ratio;"
  fi
  printf 'round %d (%s): velquon %.3f s, text %.3f s CPU in %s s\n' $(( round + 1 )) \
    "${kinds[*]}" "$velquon" "$text" "$round_seconds"
  velquon_total=$(awk -v a="$velquon_total" -v b="$velquon" 'BEGIN { print a + b }')
  text_total=$(awk -v a="$text_total" -v b="$text" 'BEGIN { print a + b }')
done
total_seconds=$(( rounds * round_seconds ))
printf 'LCDd with the velquon module, no panel: %.3f s CPU in 2 x %s s\n' "$velquon_total" "$total_seconds"
printf 'LCDd with its text driver:              %.3f s CPU in 2 x %s s\n' "$text_total" "$total_seconds"
awk -v a="$velquon_total" -v b="$text_total" -v s="${spread%;}" 'BEGIN {
  if (b > 0) printf "ratio velquon/text: %.2f (the same driver twice, by round:%s)\n", a / b, s
  else print "ratio: text used no measurable CPU"
}'
