#!/usr/bin/env bash
# busy-cpu.sh MODULE_DIR PANEL [SECONDS]: the CPU time that Debian's LCDd takes with the velquon
# module showing a busy client (lcdproc C M T U K: a screen changing several times a second) on a
# virtual panel (PANEL: the velquon-panel program, offscreen, one for each such LCDd in a runtime
# directory of its own), against LCDd with its own text driver and the same client, running side by
# side for SECONDS in all (60 unless given). Prints each one's CPU time (all its threads' time on a
# CPU, from /proc/PID/task/*/schedstat) and their ratio. The panels' own time is not counted.
# LCDd keeps the user that starts it (User=), so that its module may open the runtime directory.
#
# The rounds are those of idle-cpu.sh: four rounds of a quarter of SECONDS, every round with four
# LCDd started afresh, two of each kind, in the order velquon, text, text, velquon and then the
# other way round; the ratio is of the sums, and the rounds' ratios of the same driver twice show
# how far the measurement spreads.
set -euo pipefail
modules=$1 panel=$2 seconds=${3:-60}
rounds=4
round_seconds=$(( (seconds + rounds - 1) / rounds ))
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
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
User=$(id -un)
ServerScreen=on
WaitTime=5
[text]
Size=21x8
[velquon]
CONF
  # Each LCDd with the module finds the one panel in its own runtime directory.
  mkdir -p -m 700 "$work/run-$1"
  if [ "$2" = velquon ]; then
    XDG_RUNTIME_DIR=$work/run-$1 "$panel" > "$work/$1-panel.log" 2>&1 &
    pids+=($!)
    for (( try = 0; try < 100; ++try )); do
      compgen -G "$work/run-$1/velquon/*" >/dev/null && break
      sleep 0.1
    done
  fi
  XDG_RUNTIME_DIR=$work/run-$1 LCDd -c "$work/$1.conf" -f > "$work/$1.log" 2>&1 &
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
    lcdproc -s 127.0.0.1 -p $(( 13680 + i )) -f C M T U K >/dev/null 2>&1 &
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
printf 'LCDd with the velquon module, busy:      %.3f s CPU in 2 x %s s\n' "$velquon_total" "$total_seconds"
printf 'LCDd with its text driver:              %.3f s CPU in 2 x %s s\n' "$text_total" "$total_seconds"
awk -v a="$velquon_total" -v b="$text_total" -v s="${spread%;}" 'BEGIN {
  if (b > 0) printf "ratio velquon/text: %.2f (the same driver twice, by round:%s)\n", a / b, s
  else print "ratio: text used no measurable CPU"
}'
