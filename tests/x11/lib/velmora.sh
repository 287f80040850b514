# Sourced by the real-window tests after xvfb.sh: starts the program in a
# fresh working directory, finds its window and the default window layout,
# moves and clicks the mouse as a user would, and closes the program checking
# its exit code and last line.
#
#   velmora_start <workdir> [with_font=1]   sets VELMORA_PID, VELMORA_WID
#   layout_rect <title>                      prints "x y w h" of the window's place
#   toggle_window <title>                    collapses or expands it by its title bar's arrow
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

# The windows whose title-bar arrow the test clicked, in order.
LAYOUT_TOGGLED=()

layout_rect() {
  local size
  size=$(window_size)
  "$VELMORA_BINARY_DIR/tests/x11_print_layout" $size "${LAYOUT_TOGGLED[@]}" | awk -F'\t' -v t="$1" '$2 == t {print $1}'
}

# title_arrow <shot> <x> <y>: "open" or "closed" as the arrow of the title bar
# at (x, y) shows (a triangle pointing down or right), "" when neither.
title_arrow() {
  local a b
  a=$(pixel_at "$1" $(($2 + 16)) $(($3 + 7)) | cut -d' ' -f1)
  b=$(pixel_at "$1" $(($2 + 9)) $(($3 + 14)) | cut -d' ' -f1)
  if [ "$a" -gt 128 ] && [ "$b" -lt 128 ]; then echo open
  elif [ "$a" -lt 128 ] && [ "$b" -gt 128 ]; then echo closed; fi
}

toggle_window() {
  local x y w h was now shot="$VELMORA_WORKDIR/toggle.png"
  read -r x y w h <<<"$(layout_rect "$1")"
  [ -n "$x" ] || fail "no window '$1' in the layout"
  quiet_shot "$shot"
  was=$(title_arrow "$shot" "$x" "$y")
  click_at $(window_point "$1" 12 11)
  LAYOUT_TOGGLED+=("$1")
  read -r x y w h <<<"$(layout_rect "$1")"
  for _ in $(seq 1 100); do
    quiet_shot "$shot"
    now=$(title_arrow "$shot" "$x" "$y")
    [ -n "$now" ] && [ "$now" != "$was" ] && return 0
    sleep 0.05
  done
  fail "the arrow of \"$1\" did not turn (was '$was', now '$now')"
}

window_point() {
  local r o
  r=$(layout_rect "$1")
  [ -n "$r" ] || fail "no window '$1' in the layout"
  o=$(window_origin)
  set -- $r $o "$2" "$3"
  echo $(( $5 + $1 + $7 )) $(( $6 + $2 + $8 ))
}

# (No --sync on the moves: it waits for ever when the mouse is there already.)
click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.15
  xdotool click "${3:-1}"
  sleep 0.2
}

double_click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.15
  xdotool click --repeat 2 --delay "${DOUBLE_CLICK_DELAY:-60}" "${3:-1}"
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
  [ "$rc" -eq 0 ] || fail "exit code $rc; standard error: $(grep -A 40 -m1 -E 'Sanitizer|runtime error' "$VELMORA_WORKDIR/stderr.txt" || tail -n 20 "$VELMORA_WORKDIR/stderr.txt")"
  local last
  last=$(tail -n1 "$VELMORA_WORKDIR/stdout.txt")
  [ "$last" = "bye!" ] || fail "last line of standard output is '$last', expected 'bye!'"
}

# The home directory of this user, as the drive list names it (password
# database, not $HOME), without a trailing slash.
home_directory() {
  local h
  h="$(getent passwd "$(id -u)" | cut -d: -f6)"
  echo "${h%/}"
}

# The sub-directories of a directory in the order the program lists them (the
# order the directory gives its entries), one per line.
listed_folders() {
  local name
  ls -f -1 "$1" | while IFS= read -r name; do
    if [ "$name" != . ] && [ "$name" != .. ] && [ -d "$1/$name" ]; then printf '%s\n' "$name"; fi
  done
}

# The PNG files of a directory in the order the program lists them (the order
# the directory gives its entries), one per line.
listed_images() {
  local name
  ls -f "$1" | while IFS= read -r name; do
    if [ -f "$1/$name" ]; then case "${name,,}" in *.png) printf '%s\n' "$name" ;; esac; fi
  done
}

# make_early_folder <parent> <prefix>: makes a fresh folder in parent whose
# row in the program's "Folders" list is among the first four (so it shows
# without scrolling); prints its path. The caller removes it.
make_early_folder() {
  local f row
  for _ in $(seq 1 200); do
    f="$(mktemp -d "$1/$2-XXXXXX")"
    row=$(listed_folders "$1" | grep -nxF "$(basename "$f")" | cut -d: -f1)
    if [ -n "$row" ] && [ "$row" -le 4 ]; then echo "$f"; return 0; fi
    rmdir "$f"
  done
  fail "no folder name lists among the first rows of $1"
}

# folder_row <parent> <folder>: the folder's row (from 0) in "Folders".
folder_row() {
  local row
  row=$(listed_folders "$1" | grep -nxF "$(basename "$2")" | cut -d: -f1)
  [ -n "$row" ] || fail "$2 is not listed in $1"
  echo $((row - 1))
}

# wait_for_log <fixed text> [seconds=10]: waits for a line of the program's
# standard output holding the text.
wait_for_log() {
  local tries=$(( ${2:-10} * 20 ))
  for _ in $(seq 1 "$tries"); do
    grep -qF -- "$1" "$VELMORA_WORKDIR/stdout.txt" && return 0
    sleep 0.05
  done
  return 1
}

# wait_for_window <title regex> [pid]: waits for a visible window with this
# title, gives it the keyboard (there is no window manager to do that) and
# prints its id. Returns 1 when none shows, 2 when process pid (if given) ends
# first.
wait_for_window() {
  local wid=""
  for _ in $(seq 1 200); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then return 2; fi
    sleep 0.05
  done
  [ -n "$wid" ] || return 1
  sleep 0.3
  xdotool windowfocus --sync "$wid"
  echo "$wid"
}

# colour_extent <shot> <crop geometry> <r> <g> <b> [tolerance=0]: the first
# and last index, along a one-pixel row or column of a screenshot, of the
# pixels whose squared distance to the colour is at most tolerance (0: that
# colour exactly); "-1" when there is none.
colour_extent() {
  convert "$1" -crop "$2" -depth 8 txt:- |
    awk -F'[(),: ]+' -v r="$3" -v g="$4" -v b="$5" -v tol="${6:-0}" '
      /^[0-9]/ { i = ($1 == 0 ? $2 : $1); d = ($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2; if (d <= tol) { if (f < 0) f = i; l = i } }
      BEGIN { f = -1 } END { print f, l }'
}

# A screenshot with the mouse parked over the image window's title bar (no
# hover highlight, no tooltip in the lists).
quiet_shot() {
  xdotool mousemove $(window_point "Image window" 60 6)
  sleep 0.3
  screen_shot "$1"
}

# The list boxes of the "Directory tree" window (1 Drives, 2 Folders,
# 3 Images), found on the screen as runs of their frame colour down one column
# inside their left edge, left of the row texts, so neither wrapped directory
# lines nor long names move anything.
tree_list_tops() {
  local shot="$VELMORA_WORKDIR/tree.png" tx ty tw th
  read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
  quiet_shot "$shot"
  convert "$shot" -crop "1x${th}+$((tx + 10))+${ty}" -depth 8 txt:- |
    awk -v y0="$ty" -F'[(),: ]+' '
      /^[0-9]/ { y = $2 + y0; r = $3; g = $4; b = $5;
                 blue = (b > r + 30 && b > g + 15);
                 if (blue && start < 0) start = y;
                 if (!blue && start >= 0) { if (y - start >= 30) print start; start = -1 } }
      BEGIN { start = -1 }'
}

# tree_row <list 1..3> <row from 0>: the absolute screen point of a row of a
# "Directory tree" list (rows of 16-pixel text, 4 apart, under 3 pixels of
# frame padding).
tree_row() {
  local top tx ty tw th ox oy
  top=$(tree_list_tops | sed -n "${1}p")
  [ -n "$top" ] || fail "list $1 of the \"Directory tree\" window not found"
  read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
  read -r ox oy <<<"$(window_origin)"
  echo $((ox + tx + 40)) $((oy + top + 3 + 20 * $2 + 8))
}

# browse_to <folder>: from the drive list's home row, double clicks the
# folders down to <folder> (which must lie in the home directory), each time
# waiting until the program asked for the directory; a double click that a
# slow build sees as two clicks is repeated.
browse_to() {
  local home target="$1" path rel part row
  home="$(home_directory)"
  case "$target" in "$home"/*) ;; *) fail "browse_to: $target is not inside $home" ;; esac
  browse_double_click "$(tree_row 1 1)" "incomingDirectoryPath=$home/)" || fail "double click on the home drive asked for nothing"
  path="$home"
  rel="${target#"$home"/}"
  IFS=/ read -r -a parts <<<"$rel"
  for part in "${parts[@]}"; do
    row=$(folder_row "$path" "$path/$part")
    path="$path/$part"
    browse_double_click "$(tree_row 2 "$row")" "incomingDirectoryPath=$path/)" || fail "double click on $part asked for nothing"
  done
  sleep 0.3
}

# A slow build (a sanitizer's) draws a frame in more than 60 ms and can see
# both clicks in one frame: the later tries leave more time between them,
# still inside the double-click time of 0.3 s.
browse_double_click() {  # "<x> <y>" <log text>
  local delay
  for delay in 60 140 220; do
    DOUBLE_CLICK_DELAY=$delay double_click_at $1
    wait_for_log "$2" 5 && return 0
  done
  return 1
}

# "Auto select" (ImGui's dark style with the 16 px font: frames and rows 22
# and 16 px high, 4 px between items, window padding 8 px).
#   auto_select_percent_mode   opens the mode list and picks "random [%]"
#   auto_select_recursive      ticks "recursive" (the window scrolled to its top)
#   auto_select_scroll <4|5>   scrolls the window to its top (4) or end (5)
#   auto_select_start_job      presses "start job" (the window scrolled to its end)
auto_select_percent_mode() {
  local ax ay aw ah ox oy
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  read -r ox oy <<<"$(window_origin)"
  click_at $((ox + ax + 60)) $((oy + ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 11))
  sleep 0.3
  click_at $((ox + ax + 60)) $((oy + ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 22 + 8 + 36 + 16))
  sleep 0.3
}

auto_select_recursive() {
  # The box follows the caption "recursive" on its line.
  click_at $(window_point "Auto select" $((8 + 66 + 8 + 11)) $((22 + 8 + 11)))
}

auto_select_scroll() {
  local ax ay aw ah ox oy
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  read -r ox oy <<<"$(window_origin)"
  xdotool mousemove $((ox + ax + aw / 2)) $((oy + ay + ah / 2))
  for _ in $(seq 1 10); do
    xdotool click "$1"
    sleep 0.03
  done
  sleep 0.3
}

# The bar's row and the x of its end, relative to the program's window.
auto_select_bar() {
  local ax ay aw ah
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  echo $((ay + ah - 8 - 11)) $((ax + aw - 8 - 14 - 4))
}

auto_select_start_job() {
  local ax ay aw ah ox oy bar_y bar_end_x
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  read -r ox oy <<<"$(window_origin)"
  read -r bar_y bar_end_x <<<"$(auto_select_bar)"
  click_at $((ox + ax + 30)) $((oy + bar_y - 11 - 4 - 11))
}

# "Post processing & output": "Export" is its first button, found on the
# screen as the first run of the button colour down a column inside the
# buttons' left padding (the window redraws where a dialog was within a few
# frames). Sets EXPORT_TOP and EXPORT_BOTTOM (window coordinates) and presses it.
click_export() {
  local ex ey ew eh ox oy shot="$VELMORA_WORKDIR/export.png"
  read -r ex ey ew eh <<<"$(layout_rect "Post processing & output")"
  read -r ox oy <<<"$(window_origin)"
  EXPORT_TOP=""
  for _ in $(seq 1 50); do
    quiet_shot "$shot"
    read -r EXPORT_TOP EXPORT_BOTTOM <<<"$(
      convert "$shot" -crop "1x${eh}+$((ex + 10))+${ey}" -depth 8 txt:- |
        awk -v y0="$ey" -F'[(),: ]+' '
          /^[0-9]/ { y = $2 + y0; on = ($5 > 95 && $4 > 55 && $4 < 90);
                     if (on && s < 0) s = y; if (!on && s >= 0) { if (y - s >= 12) print s, y; s = -1 } }
          BEGIN { s = -1 }' | head -n1)"
    [ -n "$EXPORT_TOP" ] && break
    sleep 0.1
  done
  [ -n "$EXPORT_TOP" ] || fail "no \"Export\" button found"
  click_at $((ox + ex + 20)) $((oy + (EXPORT_TOP + EXPORT_BOTTOM) / 2))
}
