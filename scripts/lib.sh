# Shared by the scripts that build and run the programs: sourced, not run. Sets root to the
# project's directory and build to the Release build directory (VELQUON_BUILD, else build/release).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELQUON_BUILD:-$root/build/release}

# The demo window's frame on the screen as X,Y,WIDTH,HEIGHT: velquon-demo places itself at
# 401,242 with an outer size of 346x220. velquon-panel started beside it (--beside) keeps clear.
demo_frame=401,242,346,220

# build_release [TARGET...]: installs what is missing, configures the Release build (without the
# tests) and builds the targets given, or everything.
build_release() {
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  "$root/scripts/install-deps"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUON_TESTS=OFF >/dev/null
  cmake --build "$build" "${targets[@]}" -j "$(nproc)"
}

# private_home DIR: a home, configuration, cache and runtime directory of their own in DIR, so
# that what the programs find or leave there is not the user's.
private_home() {
  export HOME=$1 XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache XDG_RUNTIME_DIR=$1/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# run_in_x_session SCREEN SESSION [ARG...]: runs the bash script SESSION with the arguments on a
# virtual X display (SCREEN as WIDTHxHEIGHTxDEPTH, 96 dpi) with a light window manager (for the
# window frames). The session can use the functions of this file. Returns the session's status.
run_in_x_session() {
  local screen=$1
  shift
  xvfb-run -a -s "-screen 0 $screen -dpi 96" bash -c '. "$0" && x_session "$@"' \
    "${BASH_SOURCE[0]}" "$@"
}

# Within the virtual display: the window manager, then the session.
x_session() {
  openbox >/dev/null 2>&1 &
  local wm=$! status=0
  sleep 1
  (. "$@") || status=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  return $status
}

# window_id TITLE: the id of the window with that title on the X display, or nothing. (xwininfo
# answers at once; import would wait for a mouse click on a window it can't find.)
window_id() {
  xwininfo -name "$1" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p'
}

# shoot_window ID FILE: saves the window with that id, its frame and a margin of 8 pixels
# around it, from the X display into FILE.
shoot_window() {
  local box
  box=$(xwininfo -id "$1" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
         /Relative upper-left X/ {rx=$NF} /Relative upper-left Y/ {ry=$NF} /^ *Width:/ {w=$NF}
         /^ *Height:/ {h=$NF; printf "%dx%d+%d+%d", w + 2 * rx + 16, h + ry + rx + 16, x - rx - 8, y - ry - 8}')
  import -window root -crop "$box" +repage "$2"
}

# start_panel_and_demo DIR [PANEL-OPTION...] [-- DEMO-OPTION...]: starts velquon-panel with its
# test control read from a fifo, open for writing on descriptor 3, and its output in
# DIR/panel.log, then velquon-demo, which attaches it. Sets panel and demo to their process IDs.
start_panel_and_demo() {
  local dir=$1 panel_options=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    panel_options+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  mkfifo "$dir/control"
  "$build/panel/velquon-panel" --test-control "${panel_options[@]}" <"$dir/control" \
    >"$dir/panel.log" 2>/dev/null &
  panel=$!
  exec 3>"$dir/control"
  "$build/app/velquon-demo" "$@" >/dev/null 2>&1 &
  demo=$!
}

# panel_connected DIR: whether the panel started by start_panel_and_demo has been attached.
panel_connected() {
  grep -q '^connected' "$1/panel.log"
}
