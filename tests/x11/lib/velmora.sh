# Sourced by the real-window tests after xvfb.sh: starts the program in a
# fresh working directory, finds its window and the default window layout,
# moves and clicks the mouse as a user would, and closes the program checking
# its exit code and last line.
#
#   velmora_start <workdir> [with_font=1]   sets VELMORA_PID, VELMORA_WID
#   layout_rect <title>                      prints "x y w h" of the window's default place
#   window_point <title> <dx> <dy>           prints absolute screen "x y" of a point inside it
#   click_at <x> <y> [button]  double_click_at <x> <y> [button]
#   screen_shot <file>                       the program's window as a PNG
#   pixel_at <file> <x> <y>                  prints "r g b" of a pixel of a shot
#   velmora_close                            asks to close, waits, checks rc 0 and "bye!"
#
# Set VELMORA and VELMORA_BINARY_DIR before sourcing (the two test arguments).

export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizers.supp"

fail() { echo "FAIL: $*" >&2; exit 1; }

velmora_start() {
  VELMORA_WORKDIR="$1"
  local with_font="${2:-1}"
  mkdir -p "$VELMORA_WORKDIR"
  cp -r "$VELMORA_BINARY_DIR/icons" "$VELMORA_WORKDIR/"
  if [ "$with_font" = 1 ]; then cp -r "$VELMORA_BINARY_DIR/fonts" "$VELMORA_WORKDIR/"; fi
  ( cd "$VELMORA_WORKDIR" && exec "$VELMORA" >"$VELMORA_WORKDIR/stdout.txt" 2>"$VELMORA_WORKDIR/stderr.txt" ) &
  VELMORA_PID=$!
  VELMORA_WID=""
  for _ in $(seq 1 200); do
    VELMORA_WID=$(xdotool search --name '^Velmora by Dravel$' 2>/dev/null | head -n1 || true)
    [ -n "$VELMORA_WID" ] && break
    kill -0 "$VELMORA_PID" 2>/dev/null || fail "velmora ended before its window appeared"
    sleep 0.05
  done
  [ -n "$VELMORA_WID" ] || fail "no window titled 'Velmora by Dravel'"
  # The window is resized to 1280 x 720 right after it opens; wait for it.
  for _ in $(seq 1 100); do
    [ "$(window_size)" = "1280 720" ] && break
    sleep 0.05
  done
  sleep 0.5
}

# "w h" of the program's window.
window_size() {
  xdotool getwindowgeometry "$VELMORA_WID" | awk '/Geometry/ {split($2, a, "x"); print a[1], a[2]}'
}

# "x y" of the window's top-left corner on the screen.
window_origin() {
  xdotool getwindowgeometry "$VELMORA_WID" | awk '/Position/ {split($2, a, ","); print a[1], a[2]}'
}

layout_rect() {
  local size
  size=$(window_size)
  "$VELMORA_BINARY_DIR/tests/x11_print_layout" $size | awk -F'\t' -v t="$1" '$2 == t {print $1}'
}

window_point() {
  local r o
  r=$(layout_rect "$1")
  [ -n "$r" ] || fail "no window '$1' in the layout"
  o=$(window_origin)
  set -- $r $o "$2" "$3"
  echo $(( $5 + $1 + $7 )) $(( $6 + $2 + $8 ))
}

click_at() {
  xdotool mousemove --sync "$1" "$2"
  sleep 0.1
  xdotool click "${3:-1}"
  sleep 0.2
}

double_click_at() {
  xdotool mousemove --sync "$1" "$2"
  sleep 0.1
  xdotool click --repeat 2 --delay 60 "${3:-1}"
  sleep 0.2
}

screen_shot() {
  import -window "$VELMORA_WID" "$1"
}

pixel_at() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}

velmora_close() {
  "$VELMORA_BINARY_DIR/tests/x11_close_window" "$VELMORA_WID"
  for _ in $(seq 1 200); do
    kill -0 "$VELMORA_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$VELMORA_PID" 2>/dev/null; then kill -9 "$VELMORA_PID"; fail "velmora did not end after the close request"; fi
  local rc=0
  wait "$VELMORA_PID" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  local last
  last=$(tail -n1 "$VELMORA_WORKDIR/stdout.txt")
  [ "$last" = "bye!" ] || fail "last line of standard output is '$last', expected 'bye!'"
}
