#!/usr/bin/env bash
# The libraries as their users get them: installs the build into a staging directory (DESTDIR),
# builds the examples out of the tree against that installation only, each once through
# find_package and once through pkg-config: examples/ on the component (libvelquon, C++) and
# examples/c/ on the C interface (libvelquon-panel, compiled as C). Each build runs against
# velquon-panel from the same installation: the example's picture must arrive on the panel's
# glass, a key of the panel's remote must be printed, and the standby key must end the example
# cleanly (panel cleared).
#
# staged-install-test.sh BUILD_DIR PREFIX LIBDIR CXX CC [FLAGS]
#   PREFIX, LIBDIR  the build's CMAKE_INSTALL_PREFIX and CMAKE_INSTALL_LIBDIR
#   CXX, CC, FLAGS  the build's compilers and its sanitizer flags, which the examples need too
set -euo pipefail
build=$1 prefix=$2 libdir=$3 cxx=$4 cc=$5 flags=${6:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$source_dir/tests/install/corner-marks.pbm

work=$(mktemp -d)
panel_pid= example_pid=
# Whatever ended the test, no program of it stays behind.
cleanup() {
  local pid
  for pid in $example_pid $panel_pid; do
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.out; do
    [ -f "$log" ] && { echo "--- $log" >&2; cut -c1-120 "$log" >&2; }
  done
  exit 1
}

# --- the staged installation
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
root=$stage$prefix
[[ $libdir = /* ]] || libdir=$prefix/$libdir
staged_libdir=$stage$libdir

# --- the examples, each built both ways outside the tree
export CXX=$cxx CC=$cc CXXFLAGS="-O1 -g $flags" CFLAGS="-O1 -g -Wall -Wextra -Werror $flags" \
  LDFLAGS="$flags"
# The .pc files name the prefix they are installed under; here that prefix lies inside the
# staging directory, so copies of them say so.
mkdir -p "$work/pkgconfig"
for pc in velquon velquon-panel; do
  grep -qx "prefix=$prefix" "$staged_libdir/pkgconfig/$pc.pc" ||
    fail "$pc.pc does not name the prefix $prefix"
  sed "s|^prefix=.*|prefix=$root|" "$staged_libdir/pkgconfig/$pc.pc" >"$work/pkgconfig/$pc.pc"
done
# build_example NAME SOURCE_DIR FILE...: builds the example in SOURCE_DIR into $work/NAME-cmake
# (find_package) and $work/NAME-make (pkg-config, with the FILEs copied there).
build_example() {
  local name=$1 dir=$2
  shift 2
  cmake -S "$dir" -B "$work/$name-cmake" -DCMAKE_PREFIX_PATH="$root" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/$name-cmake.out" 2>&1 ||
    fail "configuring the $name example with find_package"
  cmake --build "$work/$name-cmake" >>"$work/$name-cmake.out" 2>&1 ||
    fail "building the $name example with CMake"
  mkdir -p "$work/$name-make"
  for file in "$@"; do cp "$dir/$file" "$work/$name-make/"; done
  PKG_CONFIG_PATH=$work/pkgconfig make -C "$work/$name-make" >"$work/$name-make.out" 2>&1 ||
    fail "building the $name example with pkg-config"
}
build_example component "$source_dir/examples" main.cpp Makefile
# A sanitized libvelquon-panel needs the sanitizers' C++ runtime, which a C program's link does not
# bring by itself.
[ -z "$flags" ] || LDFLAGS="$flags -fsanitize-link-c++-runtime -lstdc++"
build_example c "$source_dir/examples/c" velquon-c-example.c Makefile
# The C one is C: its project knows no C++ compiler at all.
! grep -q '^CMAKE_CXX_COMPILER:' "$work/c-cmake/CMakeCache.txt" ||
  fail "the C example was configured with a C++ compiler"
# libvelquon-panel stands on no Qt.
if ldd "$staged_libdir/libvelquon-panel.so.0" | grep -qi 'libQt'; then
  fail "libvelquon-panel.so.0 links Qt: $(ldd "$staged_libdir/libvelquon-panel.so.0" | grep -i qt)"
fi

# --- velquon-panel, as installed, with a runtime directory of its own, and no shared panel of
# the machine (VELQUON_SHARED_DIR empty)
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run VELQUON_SHARED_DIR=
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/panel.in"
"$root/bin/velquon-panel" --test-control <"$work/panel.in" >"$work/panel.out" 2>&1 &
panel_pid=$!
exec 3>"$work/panel.in"

# wait_for FILE PATTERN: waits up to 20 s for a line matching the extended regex in FILE.
wait_for() {
  for _ in $(seq 200); do
    grep -Eq "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}
# glass_shows HEX: asks the panel for its glass until it is HEX (up to 20 s).
glass_shows() {
  for _ in $(seq 100); do
    echo glass >&3
    sleep 0.2
    [ "$(grep '^glass ' "$work/panel.out" | tail -n1)" = "glass $1" ] && return 0
  done
  return 1
}

echo status >&3
wait_for "$work/panel.out" '^status connected=0 .* path=/' || fail "velquon-panel did not start"

# The glass shows lit pixels as 1 bits, leftmost in bit 7, 16 bytes a row: as a PBM's data.
picture=$(tail -c 1024 "$fixture" | od -An -v -tx1 | tr -d ' \n')
blank=$(printf '0%.0s' $(seq 2048))

for example in "$work/component-cmake/velquon-example" "$work/component-make/velquon-example" \
  "$work/c-cmake/velquon-c-example" "$work/c-make/velquon-c-example"; do
  name=${example#"$work/"}
  out=$work/example-${name%%/*}.out
  case $name in
    component-*) library=libvelquon.so.0 ;;
    *) library=libvelquon-panel.so.0 ;;
  esac
  LD_LIBRARY_PATH=$staged_libdir "$example" "$fixture" >"$out" 2>&1 &
  example_pid=$!
  wait_for "$work/panel.out" "^connected $example_pid\$" || fail "$name did not attach the panel"
  grep -q "$staged_libdir/$library" "/proc/$example_pid/maps" ||
    fail "$name does not run on the staged $library"
  glass_shows "$picture" || fail "$name: the picture did not arrive on the glass"

  echo "tap 23" >&3
  wait_for "$out" '^key (press )?address=0 command=23 toggle=[01]$' || fail "$name did not print the key"
  echo "tap 12" >&3
  for _ in $(seq 200); do
    kill -0 "$example_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$example_pid" 2>/dev/null && { kill "$example_pid"; fail "$name did not end on the standby key"; }
  status=0
  wait "$example_pid" || status=$?
  example_pid=
  [ "$status" -eq 0 ] || fail "$name ended with status $status after the standby key"
  glass_shows "$blank" || fail "$name did not clear the panel when it ended"
  echo "ok: $name"
done
echo quit >&3
