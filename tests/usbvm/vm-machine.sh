# shellcheck shell=bash
# vm-machine.sh -- sourced by the jobs that run inside the usb-vm machine (vm-job.sh and its
# scenarios through vm-lib.sh, package-vm-job.sh, soak-job.sh): what every job needs of the
# machine itself.

# usbvm_wait_for_random: waits until the kernel's random number generator is ready. Call it
# before anything runs at real-time priority (`panel log`, the report loggers): the machine has
# no entropy source but interrupts and timing jitter, and on a busy host it is not ready yet when
# a job starts. A program that reads /dev/urandom then (Python does at its start) makes the kernel
# (6.1) generate entropy in a loop that waits for a timer on its own CPU; at real-time priority,
# with the machine's real-time throttling off, nothing else ever runs on that CPU, the timer
# included: the CPU is lost (rcu_preempt stalls), and everything that waits for it hangs.
# Reading /dev/random at normal priority waits for the same, and lets the timer run.
usbvm_wait_for_random() {
  local started=$SECONDS
  if ! timeout 300 head -c 1 /dev/random >/dev/null; then
    echo "usbvm: the kernel's random number generator is not ready after 300 s"
    return 1
  fi
  [ $((SECONDS - started)) -lt 2 ] ||
    echo "usbvm: waited $((SECONDS - started)) s for the kernel's random number generator"
}

# The machine is ended from outside once its time is up, and what the job would have printed
# then is lost with it. usbvm_watchdog SECONDS starts a watcher on the second CPU (the first one
# is the loggers' and the programs'): if the job is still running after SECONDS, it prints where
# the machine is: the processes with their states and kernel wait channels, the blocked tasks,
# what each CPU runs, and the kernel's log (a stalled CPU, a hung task). It never ends anything.
# usbvm_watchdog_stop ends the watcher.
usbvm_watchdog() {
  local limit=$1 logged
  logged=$(dmesg | wc -l)
  (
    sleep "$limit" &
    sleeper=$!
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    wait $sleeper || exit 0
    echo "usbvm: the job is still running after $limit s; where the machine is:"
    ps -eo pid,ppid,psr,cls,rtprio,stat,etimes,time,wchan:24,args --forest | cut -c1-200
    # Each CPU's backtrace, then the tasks that wait uninterruptibly, into the kernel's log.
    echo l > /proc/sysrq-trigger
    echo w > /proc/sysrq-trigger
    echo "usbvm: the kernel's log since the job began:"
    dmesg | tail -n +"$((logged + 1))" | tail -n 800
  ) &
  USBVM_WATCHDOG=$!
  taskset -p -c 1 "$USBVM_WATCHDOG" >/dev/null 2>&1 || true
}

usbvm_watchdog_stop() {
  [ -n "${USBVM_WATCHDOG:-}" ] || return 0
  kill "$USBVM_WATCHDOG" 2>/dev/null
  wait "$USBVM_WATCHDOG" 2>/dev/null
  USBVM_WATCHDOG=
}
