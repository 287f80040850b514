#!/usr/bin/env bash
# Input aimed at the program's window while its file dialog is open never
# reaches it, and a save records only the file it wrote:
#  1. "Manage labels" open, "Save" pressed: two clicks a second apart on the
#     part of the "kot" row the dialog leaves visible, then Escape. "kot" is
#     still listed (neither the clicks nor a double click made of them act).
#  2. Two clicks half a second apart on the row while a project load keeps the
#     program from reading them (it hashes a large image): "kot" stays,
#     they were two clicks, as far apart as the user made them.
#  3. A real double click on the row, with no dialog open, removes "kot".
#  4. A save under the typed name "second" writes second.orv; the program is
#     closed right after. The recently-used list on disk (in the test's own
#     data home, empty at first) names second.orv, never the unwritten
#     "second".
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
toggle_window "Manage labels"  # it starts collapsed

# The "labels" list: under the title bar (22), the window padding (8), the
# "new label" input (22), "Add Label" (25) and two item spacings (4); as wide
# as the window less its padding and the 60 pixels of its caption. Rows of
# 16-pixel text 4 apart under 3 pixels of frame padding: "kot" is the second.
read -r lx ly lw lh <<<"$(layout_rect "Manage labels")"
list_left=$((lx + 8))
list_right=$((lx + lw - 8 - 60))
list_top=$((ly + 22 + 8 + 22 + 4 + 25 + 4))
kot_y=$((list_top + 3 + 20 + 8))
list_crop="$((list_right - list_left))x48+${list_left}+${list_top}"
read -r ox oy <<<"$(window_origin)"

# list_shot <name>: the list's first rows, drawn after all input so far.
list_shot() {
  quiet_shot "$work/$1-full.png"
  convert "$work/$1-full.png" -crop "$list_crop" +repage "$work/$1.png"
}
same_list() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>/dev/null; }

list_shot before

# beside_dialog <dialog>: the screen x of a point of the "kot" row (left of
# the list's scroll bar) that the dialog leaves visible, in the widest part
# left or right of it; nothing when it covers the row.
beside_dialog() {
  xdotool getwindowgeometry "$1" |
    awk -v l=$((ox + list_left)) -v r=$((ox + list_right - 12)) -v y=$((oy + kot_y)) '
      /Position/ { split($2, p, ",") } /Geometry/ { split($2, g, "x") }
      END {
        a = l; b = r; c = l; d = r
        if (y >= p[2] && y < p[2] + g[2]) { a = (p[1] + g[1] > l ? p[1] + g[1] : l); d = (p[1] < r ? p[1] : r) }
        if (b - a >= d - c && b - a > 4) print int((a + b) / 2)
        else if (d - c > 4) print int((c + d) / 2)
      }'
}

# 1. The save dialog is opened from "Save" of "Manage output data" (its
#    second button line: title bar 22, padding 8, one line 22 + 4). Where it
#    covers the row, it is moved to the right or the left edge of the
#    screen, as a person would drag it.
click_at $(window_point "Manage output data" 25 67)
dialog=$(wait_for_window "Save File" "$VELMORA_PID") || fail "no save dialog"
x=$(beside_dialog "$dialog")
read -r sw sh <<<"$(xdotool getdisplaygeometry)"
dw=$(xdotool getwindowgeometry "$dialog" | awk '/Geometry/ {split($2, g, "x"); print g[1]}')
for edge in $((sw - dw)) 0; do
  [ -z "$x" ] || break
  xdotool windowmove --sync "$dialog" "$edge" 0
  x=$(beside_dialog "$dialog")
done
[ -n "$x" ] || fail "the dialog covers the whole \"kot\" row"
xdotool mousemove "$x" $((oy + kot_y)) click --repeat 2 --delay 1000 1
wait_settled "$dialog"
xdotool key Escape
wait_for_log "User pressed cancel." || fail "the dialog was not cancelled"
list_shot during
same_list before during || fail "clicks made while the dialog was open changed the labels list"

# 2. A project whose one image takes a while to hash (a sparse file: no
#    disk space; named so that the browser lists no image to show), loaded
#    through "Load and merge" (the third button line, 22 + 4 below "Save"),
#    the path typed into the location field (Ctrl+L). The clicks go out once
#    the dialog is gone; if the load was over before the second, the next
#    load hashes a larger image.
mkdir "$work/images"
loaded=""
for size in 1G 4G 16G; do
  truncate -s "$size" "$work/images/large.bin"
  "$VELMORA_BINARY_DIR/tests/x11_damaged_project" "$work/images/large.bin" "$work/large.orv" ||
    fail "no project written"
  click_at $(window_point "Manage output data" 25 93)
  dialog=$(wait_for_window "Open File" "$VELMORA_PID") || fail "no open dialog"
  wait_settled "$dialog"
  xdotool key ctrl+l
  wait_settled "$dialog"
  xdotool type --delay 40 "$work/large.orv"
  wait_settled "$dialog"
  mark=$(log_mark)
  xdotool key Return
  wait_until "the open dialog stays" window_gone "$dialog"
  xdotool mousemove $((ox + list_left + 30)) $((oy + kot_y)) click --repeat 2 --delay 500 1
  if ! _listing_published "$mark" "$work/images"; then loaded=yes; fi
  wait_for_listing "$mark" "$work/images"
  [ -n "$loaded" ] && break
  echo "the load of a $size image ended before the second click; a larger one" >&2
done
[ -n "$loaded" ] || fail "no load lasted long enough for two clicks"
list_shot busy
same_list before busy || fail "two clicks half a second apart during a long load acted as a double click"

# 3. A real double click removes the label.
double_click_at $((ox + list_left + 30)) $((oy + kot_y))
list_shot after
same_list before after && fail "a double click on \"kot\" left the labels list as it was"

# 4. Save as "second" and close at once.
save_as second
velmora_close
[ -f "$work/run/second.orv" ] || fail "second.orv was not written"
recent="$XDG_DATA_HOME/recently-used.xbel"
[ -f "$recent" ] || fail "no recently-used list written"
grep -qF "href=\"file://$work/run/second.orv\"" "$recent" || fail "the written file is not recorded: $(cat "$recent")"
grep -qF "href=\"file://$work/run/second\"" "$recent" && fail "the unwritten name is recorded: $(cat "$recent")"

echo "PASS"
