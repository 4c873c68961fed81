# Sourced by idle-cpu.sh and busy-cpu.sh: Debian's LCDd with the velquon module against LCDd with
# its own text driver, side by side, the CPU time of each (all its threads' time on a CPU, in
# nanoseconds from /proc/PID/task/*/schedstat, finer than the ticks of /proc/PID/stat) and their
# ratio.
#
# What an LCDd's wake-up costs depends on where the scheduler put the process and its client: four
# LCDd with the same driver, started together, differ by up to 8 % over a minute on a shared
# machine, and not always the same ones. So the time is taken in four rounds of a quarter of the
# seconds each, every round with four LCDd started afresh, two of each kind, in the order velquon,
# text, text, velquon and then the other way round; the ratio is of the sums, and the rounds' own
# ratios of the same driver twice show how far the measurement spreads.
#
# The script that sources it sets modules (the module's directory), seconds, work (a directory of
# its own, removed at exit) and pids, and may define before_lcdd NAME KIND (run before each LCDd,
# with lcdd_env set to the environment LCDd gets) and lcdd_conf (more lines for [server]).
text_drivers=/usr/lib/x86_64-linux-gnu/lcdproc
lcdd_env=()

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
${lcdd_conf:-}
[text]
Size=21x8
[velquon]
CONF
  lcdd_env=()
  if declare -F before_lcdd >/dev/null; then before_lcdd "$1" "$2"; fi
  env "${lcdd_env[@]}" LCDd -c "$work/$1.conf" -f > "$work/$1.log" 2>&1 &
  pids+=($!)
  lcdd_pids+=($!)
}
cpu_seconds() {  # the time PID's threads have run on a CPU, in seconds
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

# run_rounds LABEL SCREEN...: the four rounds with lcdproc showing SCREENs on each LCDd; LABEL
# names the velquon module's case in the totals.
run_rounds() {
  local label=$1
  shift
  local rounds=4 round_seconds=$(( (seconds + 3) / 4 ))
  local velquon_total=0 text_total=0 spread="" round i pid
  for (( round = 0; round < rounds; ++round )); do
    local kinds=(velquon text text velquon)
    (( round % 2 )) && kinds=(text velquon velquon text)
    lcdd_pids=()
    for i in 0 1 2 3; do start_lcdd "lcdd$i" "${kinds[$i]}" $(( 13680 + i )); done
    sleep 2
    for pid in "${lcdd_pids[@]}"; do kill -0 "$pid" || { cat "$work"/*.log; exit 1; }; done
    for i in 0 1 2 3; do
      lcdproc -s 127.0.0.1 -p $(( 13680 + i )) -f "$@" >/dev/null 2>&1 &
      pids+=($!)
    done
    sleep 1
    local before=() used=()
    for pid in "${lcdd_pids[@]}"; do before+=("$(cpu_seconds "$pid")"); done
    sleep "$round_seconds"
    for i in 0 1 2 3; do
      used+=("$(awk -v a="$(cpu_seconds "${lcdd_pids[$i]}")" -v b="${before[$i]}" 'BEGIN { print a - b }')")
    done
    kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null || true
    pids=()
    # The outer two are of one kind, the inner two of the other.
    local outer inner outer_ratio inner_ratio velquon text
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
  local total_seconds=$(( rounds * round_seconds ))
  printf 'LCDd with the velquon module, %-9s %.3f s CPU in 2 x %s s\n' "$label:" "$velquon_total" "$total_seconds"
  printf 'LCDd with its text driver:              %.3f s CPU in 2 x %s s\n' "$text_total" "$total_seconds"
  awk -v a="$velquon_total" -v b="$text_total" -v s="${spread%;}" 'BEGIN {
    if (b > 0) printf "ratio velquon/text: %.2f (the same driver twice, by round:%s)\n", a / b, s
    else print "ratio: text used no measurable CPU"
  }'
}
