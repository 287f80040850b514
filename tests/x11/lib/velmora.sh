# Sourced by the real-window tests after xvfb.sh: starts the program in a
# fresh working directory, finds its window and the default window layout,
# moves and clicks the mouse as a user would, and closes the program checking
# its exit code and last line.
#
# Nothing here sleeps a fixed time for the program to catch up: input reaches
# it in order (it hands Dear ImGui one click per frame), a test that looks at
# the screen first waits for a frame drawn after its input (wait_for_frame),
# and whatever the program does by itself is waited for in its log or on the
# screen. The time limits only end a test that would hang: they lie far
# above what any step takes on a small, busy machine (VELMORA_PATIENCE
# seconds, 120 unless set).
#
#   velmora_start <workdir> [with_font=1]   sets VELMORA_PID, VELMORA_WID
#   layout_rect <title>                      prints "x y w h" of the window's place
#   layout_point <title> <dx> <dy>           prints "x y" of a point inside it, in the program's window
#   toggle_window <title>                    collapses or expands it by its title bar's arrow
#   window_point <title> <dx> <dy>           prints absolute screen "x y" of a point inside it
#   click_at <x> <y> [button]  double_click_at <x> <y> [button]
#   click_when_lit <x> <y>                   clicks a point of the program's window once it lights up under the mouse
#   wait_for_frame [<title> <dx> <dy>]       waits for a frame drawn after all input so far
#   screen_shot <file>                       the program's window as a PNG
#   quiet_shot <file>                        the same, after wait_for_frame
#   pixel_at <file> <x> <y>                  prints "r g b" of a pixel of a shot
#   window_pixel <x> <y>                     prints "r g b" of a pixel of the program's window now
#   wait_until <message> <command...>        runs the command until it succeeds, or fails with the message
#   velmora_close                            asks to close, waits, checks rc 0 and "bye!"
#
# Set VELMORA and VELMORA_BINARY_DIR before sourcing (the two test arguments).

export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizers.supp"

fail() { echo "FAIL: $*" >&2; exit 1; }

VELMORA_PATIENCE="${VELMORA_PATIENCE:-120}"

wait_until() {
  local message="$1" end=$((SECONDS + VELMORA_PATIENCE))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$message (waited ${VELMORA_PATIENCE} s)"
    sleep 0.05
  done
}

velmora_start() {
  VELMORA_WORKDIR="$1"
  local with_font="${2:-1}"
  mkdir -p "$VELMORA_WORKDIR"
  cp -r "$VELMORA_BINARY_DIR/icons" "$VELMORA_WORKDIR/"
  if [ "$with_font" = 1 ]; then cp -r "$VELMORA_BINARY_DIR/fonts" "$VELMORA_WORKDIR/"; fi
  ( cd "$VELMORA_WORKDIR" && exec "$VELMORA" >"$VELMORA_WORKDIR/stdout.txt" 2>"$VELMORA_WORKDIR/stderr.txt" ) &
  VELMORA_PID=$!
  VELMORA_WID=""
  wait_until "no window titled 'Velmora by Dravel'" _velmora_window_found
  # The window is resized to 1280 x 720 right after it opens.
  wait_until "the window is not resized to 1280 x 720" _velmora_window_sized
  # The default layout at that size is drawn and takes input.
  wait_for_frame
}

_velmora_window_found() {
  VELMORA_WID=$(xdotool search --name '^Velmora by Dravel$' 2>/dev/null | head -n1 || true)
  [ -n "$VELMORA_WID" ] && return 0
  kill -0 "$VELMORA_PID" 2>/dev/null || fail "velmora ended before its window appeared: $(tail -n 5 "$VELMORA_WORKDIR/stderr.txt")"
  return 1
}

_velmora_window_sized() { [ "$(window_size)" = "1280 720" ]; }

# "w h" of the program's window.
window_size() {
  xdotool getwindowgeometry "$VELMORA_WID" | awk '/Geometry/ {split($2, a, "x"); print a[1], a[2]}'
}

# "x y" of the window's top-left corner on the screen.
window_origin() {
  xdotool getwindowgeometry "$VELMORA_WID" | awk '/Position/ {split($2, a, ","); print a[1], a[2]}'
}

# What the test did to the windows, in order: the titles of those whose
# title-bar arrow it clicked, "float:<title>" for a window it dragged out of
# its column, "dock:<title>" for one it docked again.
LAYOUT_TOGGLED=()

# print_layout <width> <height>: the layout the program shows at that size
# after the steps so far, with the program's font. Kept per size and steps:
# building the font takes the printer long in a sanitizer build, long enough
# for work in flight to end between two steps of a test.
print_layout() {
  local cache key
  cache="$VELMORA_WORKDIR/layout-cache"
  key=$(printf '%s\n' "$1" "$2" "${LAYOUT_TOGGLED[@]}" | md5sum | cut -d' ' -f1)
  if [ ! -s "$cache/$key" ]; then
    mkdir -p "$cache"
    "$VELMORA_BINARY_DIR/tests/x11_print_layout" --font "$VELMORA_WORKDIR/fonts/DroidSans.ttf" "$1" "$2" \
      "${LAYOUT_TOGGLED[@]}" >"$cache/$key.new"
    mv "$cache/$key.new" "$cache/$key"
  fi
  cat "$cache/$key"
}

layout_rect() {
  local size
  size=$(window_size)
  print_layout $size | awk -F'\t' -v t="$1" '$2 == t {print $1}'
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
  local x y w h was shot="$VELMORA_WORKDIR/toggle.png"
  read -r x y w h <<<"$(layout_rect "$1")"
  [ -n "$x" ] || fail "no window '$1' in the layout"
  quiet_shot "$shot"
  was=$(title_arrow "$shot" "$x" "$y")
  click_at $(window_point "$1" 12 11)
  LAYOUT_TOGGLED+=("$1")
  read -r x y w h <<<"$(layout_rect "$1")"
  wait_until "the arrow of \"$1\" did not turn (was '$was')" _arrow_turned "$shot" "$x" "$y" "$was"
}

_arrow_turned() {
  local now
  quiet_shot "$1"
  now=$(title_arrow "$1" "$2" "$3")
  [ -n "$now" ] && [ "$now" != "$4" ]
}

layout_point() {
  local r
  r=$(layout_rect "$1")
  [ -n "$r" ] || fail "no window '$1' in the layout"
  set -- $r "$2" "$3"
  echo $(( $1 + $5 )) $(( $2 + $6 ))
}

window_point() {
  local p o
  p=$(layout_point "$@")
  o=$(window_origin)
  set -- $p $o
  echo $(( $1 + $3 )) $(( $2 + $4 ))
}

# (No --sync on the moves: it waits for ever when the mouse is there already.)
click_at() {
  xdotool mousemove "$1" "$2" click "${3:-1}"
}

# The two clicks go out together: the program sees both, one frame apart.
double_click_at() {
  xdotool mousemove "$1" "$2" click --repeat 2 --delay "${DOUBLE_CLICK_DELAY:-0}" "${3:-1}"
}

# The blue of a button or list row under the mouse.
_lit() {
  local r g b
  read -r r g b <<<"$(window_pixel "$1" "$2")"
  [ -n "$b" ] && [ "$b" -gt 180 ] && [ "$g" -gt 100 ] && [ $((b - r)) -gt 100 ]
}

# click_when_lit <x> <y>: in the program's window, a point of a button or row
# that is about to appear (in a list just opened): the mouse goes there and
# clicks once the program shows it lit.
click_when_lit() {
  local ox oy
  read -r ox oy <<<"$(window_origin)"
  xdotool mousemove $((ox + $1)) $((oy + $2))
  wait_until "nothing lit at $1 $2 under the mouse" _lit "$1" "$2"
  xdotool click 1
}

# The "refresh" button of "Directory tree" (its left padding, left of the
# text) lights up in the first frame drawn with the mouse on it; while that
# window is collapsed or floats, "previous image" of "Navigation" does.
wait_for_frame() {
  local bx by ox oy tx ty tw th probe="Directory tree"
  read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
  [ "${th:-0}" -gt 22 ] || probe="Navigation"
  read -r bx by <<<"$(layout_point "$probe" 10 41)"
  read -r ox oy <<<"$(window_origin)"
  xdotool mousemove $((ox + bx)) $((oy + by))
  wait_until "no frame drawn with the mouse on a button of \"$probe\"" _lit "$bx" "$by"
  xdotool mousemove $(window_point "${1:-Image window}" "${2:-60}" "${3:-6}")
  wait_until "no frame drawn after the mouse left the button of \"$probe\"" _not_lit "$bx" "$by"
}

_not_lit() { ! _lit "$@"; }

screen_shot() {
  import -window "$VELMORA_WID" "$1"
}

pixel_at() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}

window_pixel() {
  import -window "$VELMORA_WID" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),: ]+' '/^[0-9]/ { print $3, $4, $5; exit }'
}

velmora_close() {
  "$VELMORA_BINARY_DIR/tests/x11_close_window" "$VELMORA_WID"
  wait_until "velmora did not end after the close request" _velmora_ended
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

_velmora_ended() { ! kill -0 "$VELMORA_PID" 2>/dev/null; }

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

# wait_for_log <fixed text> [seconds]: waits for a line of the program's
# standard output holding the text; returns 1 when none comes (after the
# seconds given or VELMORA_PATIENCE, whichever is longer).
wait_for_log() {
  local end=$((SECONDS + (${2:-0} > VELMORA_PATIENCE ? ${2:-0} : VELMORA_PATIENCE)))
  until grep -qF -- "$1" "$VELMORA_WORKDIR/stdout.txt"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# log_mark: how many lines the program has logged so far.
log_mark() { wc -l <"$VELMORA_WORKDIR/stdout.txt"; }

# wait_for_listing <mark> <directory as logged>: waits until, after line
# <mark> of the log, the directory task took a request for the directory and
# published its listing (the next frame shows it).
wait_for_listing() {
  wait_until "no listing of $2 published" _listing_published "$1" "$2"
}

_listing_published() {
  awk -v m="$1" -v picked="incomingDirectoryPath=$2)" '
    NR > m && index($0, picked) { p = 1 }
    p && index($0, "FilesAndDirsTask: created utf8 vectors") == 1 { found = 1 }
    END { exit !found }' "$VELMORA_WORKDIR/stdout.txt"
}

# wait_for_window <title regex> [pid]: waits for a visible window with this
# title, gives it the keyboard (there is no window manager to do that) and
# prints its id. Returns 1 when none shows, 2 when process pid (if given) ends
# first.
wait_for_window() {
  local wid="" end=$((SECONDS + VELMORA_PATIENCE))
  until wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$wid" ]; do
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then return 2; fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
  xdotool windowfocus --sync "$wid"
  echo "$wid"
}

# show_blue_image <folder name prefix>: a fresh folder in the home directory
# (removed when the test ends) holding one 400 x 200 image of one dark blue,
# browsed to and shown; waits until the middle of the canvas shows it. Sets
# IMAGE_FOLDER, the place of "Image window" (img_x img_y img_w img_h) and its
# middle (cx cy), in the program's window.
show_blue_image() {
  IMAGE_FOLDER="$(make_early_folder "$(home_directory)" "$1")"
  remove_later "$IMAGE_FOLDER"
  convert -size 400x200 xc:'rgb(0,0,160)' "$IMAGE_FOLDER/photo.png"
  browse_to "$IMAGE_FOLDER"
  click_at $(tree_row 3 0)
  read -r img_x img_y img_w img_h <<<"$(layout_rect "Image window")"
  cx=$((img_x + img_w / 2))
  cy=$((img_y + img_h / 2))
  quiet_shot "$VELMORA_WORKDIR/image.png"
  wait_until "the image is not shown in the middle of the canvas" _blue_in_middle
}

_blue_in_middle() {
  screen_shot "$VELMORA_WORKDIR/image.png"
  [ "$(pixel_at "$VELMORA_WORKDIR/image.png" "$cx" "$cy")" = "0 0 160" ]
}

# window_gone <window id>: true once the window is no longer on the screen.
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

# save_as <name>: saves the project as a person does: "Save" of "Manage output
# data" (its second button line: title bar 22, padding 8, one line 22 + 4),
# the name typed into the save dialog, Enter; waits for "Success!" logged
# after the click.
save_as() {
  local mark dialog
  mark=$(log_mark)
  click_at $(window_point "Manage output data" 25 67)
  dialog=$(wait_for_window "Save File" "$VELMORA_PID") || fail "no save dialog"
  xdotool type --delay 40 "$1"
  # GTK ignores Enter while it still completes the typed name.
  wait_settled "$dialog"
  xdotool key Return
  wait_until "the save as $1 did not succeed" \
    _logged_after "$mark" "Success!"
}

_logged_after() { tail -n +$(($1 + 1)) "$VELMORA_WORKDIR/stdout.txt" | grep -qF -- "$2"; }

# wait_settled <window id>: waits until the window (a dialog) shows the same
# picture twice in a row, so it has done what the last input asked (a file
# dialog completes a typed name by itself). The tests' GTK blinks no cursor.
wait_settled() {
  local a="$work/settle-a.png" b="$work/settle-b.png"
  import -window "$1" "$a"
  wait_until "window $1 does not settle" _same_picture "$1" "$a" "$b"
}

_same_picture() {
  import -window "$1" "$3" || return 1
  compare -metric AE "$2" "$3" null: 2>/dev/null && return 0
  mv "$3" "$2"
  return 1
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

# A screenshot of a frame drawn after all input so far, with the mouse parked
# over the image window's title bar (no hover highlight, no tooltip).
quiet_shot() {
  wait_for_frame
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
# waiting until the program published the listing.
browse_to() {
  local home target="$1" path rel part row
  home="$(home_directory)"
  case "$target" in "$home"/*) ;; *) fail "browse_to: $target is not inside $home" ;; esac
  browse_open "$(tree_row 1 1)" "$home"
  path="$home"
  rel="${target#"$home"/}"
  IFS=/ read -r -a parts <<<"$rel"
  for part in "${parts[@]}"; do
    row=$(folder_row "$path" "$path/$part")
    browse_open "$(tree_row 2 "$row")" "$path/$part"
    path="$path/$part"
  done
}

# browse_open "<x> <y>" <directory>: double clicks the row of a drive or
# folder and waits for the listing. Tests beside this one make and remove
# folders in the home directory: when the directory changed while it was
# listed, "refresh" lists it again, so the rows the test computes from the
# directory are those the program shows.
browse_open() {
  local before mark
  before="$(_directory_state "$2")"
  mark=$(log_mark)
  double_click_at $1
  wait_for_listing "$mark" "$2/"
  while [ "$(_directory_state "$2")" != "$before" ]; do
    before="$(_directory_state "$2")"
    mark=$(log_mark)
    click_at $(window_point "Directory tree" 20 41)
    wait_for_listing "$mark" "$2/"
  done
}

_directory_state() { stat -c %y "$1"; listed_folders "$1"; }

# browse_double_click "<x> <y>" <log text>: one double click, then waits for
# the log line.
browse_double_click() {
  double_click_at $1
  wait_for_log "$2"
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
  # The second entry of the list, right of its text.
  click_when_lit $((ax + 150)) $((ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 22 + 8 + 36 + 16))
}

auto_select_recursive() {
  # The box follows the caption "recursive" on its line.
  click_at $(window_point "Auto select" $((8 + 66 + 8 + 11)) $((22 + 8 + 11)))
}

auto_select_scroll() {
  local ax ay aw ah ox oy
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  read -r ox oy <<<"$(window_origin)"
  xdotool mousemove $((ox + ax + aw / 2)) $((oy + ay + ah / 2)) click --repeat 10 --delay 30 "$1"
}

# The bar's row and the x of its end, relative to the program's window: the
# bar is the window's last frame, found on the screen down a column inside
# its left end (the frame colour, or ImGui's histogram colour where it has
# filled); at the window's bottom where the content scrolls, higher where the
# window has room for all of it.
auto_select_bar() {
  local ax ay aw ah y shot="$VELMORA_WORKDIR/auto-select-bar.png"
  read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
  quiet_shot "$shot"
  y=$(convert "$shot" -crop "1x${ah}+$((ax + 12))+${ay}" -depth 8 txt:- |
    awk -v y0="$ay" -F'[(),: ]+' '
      /^[0-9]/ { y = $2 + y0;
                 frame = ($3 > 24 && $3 < 40 && $4 > 42 && $4 < 58 && $5 > 68 && $5 < 86);
                 filled = ($3 > 200 && $4 > 150 && $4 < 210 && $5 < 60);
                 if ((frame || filled) && s < 0) s = y;
                 if (!(frame || filled) && s >= 0) { if (y - s >= 15) bar = int((s + y - 1) / 2); s = -1 } }
      BEGIN { s = -1 } END { print bar }')
  [ -n "$y" ] || fail "no progress bar found in \"Auto select\""
  echo "$y" $((ax + aw - 8 - 14 - 4))
}

# auto_select_wait_full: waits until the progress bar (the window scrolled to
# its end) has reached its end (ImGui's histogram colour).
auto_select_wait_full() {
  local bar_y bar_end_x
  read -r bar_y bar_end_x <<<"$(auto_select_bar)"
  wait_until "the progress bar of \"Auto select\" did not fill" _auto_select_bar_full "$bar_end_x" "$bar_y"
}

_auto_select_bar_full() {
  local r g b
  read -r r g b <<<"$(window_pixel "$1" "$2")"
  [ -n "$b" ] && [ "$r" -gt 200 ] && [ "$g" -gt 150 ] && [ "$g" -lt 210 ] && [ "$b" -lt 60 ]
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
# buttons' left padding. Sets EXPORT_TOP and EXPORT_BOTTOM (window
# coordinates) and presses it.
click_export() {
  local ex ey ew eh ox oy shot="$VELMORA_WORKDIR/export.png"
  read -r ex ey ew eh <<<"$(layout_rect "Post processing & output")"
  read -r ox oy <<<"$(window_origin)"
  quiet_shot "$shot"
  read -r EXPORT_TOP EXPORT_BOTTOM <<<"$(
    convert "$shot" -crop "1x${eh}+$((ex + 10))+${ey}" -depth 8 txt:- |
      awk -v y0="$ey" -F'[(),: ]+' '
        /^[0-9]/ { y = $2 + y0; on = ($5 > 95 && $4 > 55 && $4 < 90);
                   if (on && s < 0) s = y; if (!on && s >= 0) { if (y - s >= 12) print s, y; s = -1 } }
        BEGIN { s = -1 }' | head -n1)"
  [ -n "$EXPORT_TOP" ] || fail "no \"Export\" button found"
  click_at $((ox + ex + 20)) $((oy + (EXPORT_TOP + EXPORT_BOTTOM) / 2))
}
