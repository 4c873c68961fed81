# shellcheck shell=bash
# remote-lib.sh -- sourced by the scenarios of velquon remote, after vm-lib.sh: the uinput module,
# the remote's RC5 codes sent by the emulated panel, and the events of the input device
# "Velquon remote" as recorded by remote-events.py, as tokens:
#   S<scancode>  EV_MSC MSC_SCAN     K<code>=<value>  EV_KEY (1 down, 2 repeat, 0 up)

REMOTE_EVENTS=$(dirname "$USBVM_LIB")/remote-events.py
# The key map velquon remote reads by default, for the scenarios that give --keymap over it.
# shellcheck disable=SC2034  # read by the scenarios
DEFAULT_KEYMAP=$(dirname "$USBVM_LIB")/../../resources/rc_keymaps/velquon.toml
# uinput makes /dev/uinput; evdev the /dev/input/event* nodes that programs read keys from.
for module in uinput evdev; do
  modprobe -d "$USB_VM_MODULES" $module || fail "no $module module"
done

# send_rc5 PANEL ADDRESS:COMMAND:TOGGLE[*FRAMES]...: the panel sends the codes, one frame every
# 114 ms, as a remote does: a held key sends its code in FRAMES frames in a row (default 1).
send_rc5() {
  /usr/bin/python3 - "$(gadget_node "$1" special)" "${@:2}" <<'PY' || fail "the panel could not send"
import os, sys, time
frames = []
for code in sys.argv[2:]:
    code, _, count = code.partition("*")
    address, command, toggle = map(int, code.split(":"))
    lo = command & 0x3F
    hi = address | (0x20 if toggle else 0) | (0x40 if command < 64 else 0)
    frames += [bytes([0x0C, lo, hi, 0, 0, 0, 0, 0])] * int(count or 1)
fd = os.open(sys.argv[1], os.O_WRONLY)
start = time.monotonic()
for k, frame in enumerate(frames):
    time.sleep(max(0, start + 0.114 * k - time.monotonic()))
    os.write(fd, frame)
os.close(fd)
PY
}

# start_remote ARG...: velquon remote (or the command REMOTE_COMMAND names: share; or the program
# REMOTE_PROGRAM names, with REMOTE_COMMAND empty), pinned, with the arguments (remote.out,
# remote.err), its pid in $remote; then the recorder on its input device (events.txt), its pid in
# $recorder. A command in the array REMOTE_AS (setpriv ...) runs it as another user.
REMOTE_AS=()
REMOTE_COMMAND=remote
start_remote() {
  rm -f events.txt
  $PIN "${REMOTE_AS[@]}" "${REMOTE_PROGRAM:-$VELQUON}" ${REMOTE_COMMAND:+"$REMOTE_COMMAND"} "$@" \
    > remote.out 2> remote.err &
  remote=$!
  for _ in $(seq 1200); do
    grep -q "turning remote-control codes into keys" remote.err && break
    kill -0 "$remote" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "turning remote-control codes into keys" remote.err ||
    { fail "velquon remote did not start: $(cat remote.err)"; return 1; }
  /usr/bin/python3 "$REMOTE_EVENTS" events.txt &
  recorder=$!
  wait_for events.txt "device " 60
}

# stop_remote: SIGTERM ends velquon remote with status 0; the recorder sees its device go.
stop_remote() {
  kill -TERM "$remote"
  wait_exit "$remote" 60
  local rc=$?
  [ $rc = 0 ] || { fail "velquon remote exited $rc after SIGTERM, not 0"; cat remote.err; }
  wait_exit "$recorder" 10
}

# The number of events recorded so far.
mark() {
  grep -c '^[0-9]' events.txt
}

# tokens_since MARK: the events after the first MARK, as tokens on one line.
tokens_since() {
  grep '^[0-9]' events.txt | tail -n +"$(($1 + 1))" | awk '
    $2 == 4 && $3 == 4 { printf "%sS%d", sep, $4; sep = " "; next }
    $2 == 1 { printf "%sK%d=%d", sep, $3, $4; sep = " "; next }
    { printf "%sT%d:%d=%d", sep, $2, $3, $4; sep = " " }'
}

# expect_tokens WHAT MARK REGEX [SECONDS]: waits until the events after MARK end as REGEX says
# (an extended regular expression for the whole line), 30 s at most; fails with what came
# instead.
expect_tokens() {
  local tokens end=$((SECONDS + ${4:-30}))
  while :; do
    tokens=$(tokens_since "$2")
    [[ $tokens =~ $3 ]] && { sleep 0.3; tokens=$(tokens_since "$2"); break; }
    [ $SECONDS -lt $end ] || break
    sleep 0.1
  done
  [[ $tokens =~ $3 ]] || fail "$1: events \"$tokens\", expected /$3/"
  last_tokens=$tokens
}
