#!/usr/bin/env bash
# Starts the real program in a window under Xvfb, checks that it draws, asks
# it to close the way a window manager does and checks its exit and last line.
# A second run without the font checks the missing-font line.
set -euo pipefail
velmora="$1"
binary_dir="$2"
close_window="$binary_dir/tests/x11_close_window"
. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1
# In sanitizer builds: Mesa's driver leaves one block behind once GLFW has
# unloaded it, with no module left to name in a suppression, and its own
# threads race at teardown. The unit tests keep leak checking; this
# whole-program run checks exit and output.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lib/sanitizers.supp"

work="$(mktemp -d)"
trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# run_case <dir>: starts velmora in <dir>, checks it, closes it.
run_case() {
  local dir="$1"
  ( cd "$dir" && exec "$velmora" >"$dir/stdout.txt" 2>"$dir/stderr.txt" ) &
  local pid=$!
  local start_ns=$(date +%s%N)
  local wid=""
  for _ in $(seq 1 200); do
    wid=$(xdotool search --name '^Velmora by Dravel$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "velmora ended before its window appeared"
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window titled 'Velmora by Dravel'"
  echo "window up after $(( ($(date +%s%N) - start_ns) / 1000000 )) ms"

  # Give it a few frames, then look at what it drew.
  sleep 1
  local geometry
  geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
  [ "$geometry" = "1280x720" ] || fail "window size is $geometry, expected 1280x720"
  import -window "$wid" "$dir/shot.png"
  local mean
  mean=$(convert "$dir/shot.png" -colorspace Gray -format '%[fx:int(mean*255)]' info:)
  [ "$mean" -gt 10 ] || fail "screenshot is blank (mean $mean)"

  "$close_window" "$wid"
  local rc=0
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; fail "velmora did not end after the close request"; fi
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  local last
  last=$(tail -n1 "$dir/stdout.txt")
  [ "$last" = "bye!" ] || fail "last line of standard output is '$last', expected 'bye!'"
}

# 1. With fonts/ and icons/ in the working directory.
mkdir -p "$work/full"
cp -r "$binary_dir/fonts" "$binary_dir/icons" "$work/full/"
run_case "$work/full"
if grep -q "missing file: fonts/DroidSans.ttf" "$work/full/stdout.txt"; then fail "font reported missing"; fi

# 2. Without the font: the line appears and the program still runs.
mkdir -p "$work/nofont"
cp -r "$binary_dir/icons" "$work/nofont/"
run_case "$work/nofont"
grep -qx "missing file: fonts/DroidSans.ttf" "$work/nofont/stdout.txt" || fail "no missing-font line"

echo "PASS"
