#!/usr/bin/env bash
# The window layout at 1280 x 720 as a new user meets it. Screenshots of the
# default layout and of a floating window are kept in the build directory
# (x11_dock_layout*.png) for a person to look at. On the screen, every window
# is where the layout puts it, open or collapsed as its title bar's arrow
# shows. The arrow of "Label picker" collapses it: the "Directory tree" above
# it grows by its height (its "Images" list ends that much lower), the other
# columns stay as they were; the arrow again expands it, and the column is
# back as it was. A drag from an empty spot of a window moves nothing.
# Dragged out over the canvas by its title bar, "Label picker" floats in
# front of the docked windows until a double click on its title bar docks it
# again; floated once more and dragged back, it shows its home place while
# it is dragged over it, and let go there it docks. The border between
# "Directory tree" and "Label picker" is a splitter: a double click on it
# collapses neither window; dragged up, the frame shown while the button is
# held has both windows moved with it, tiling their column, the border
# highlighted; after the release the same layout stays. Pressed while a text
# field is in edit, right after typing into it, a border moves just the same.
# With the mode list of "Auto select" open, a press on a column border, on
# the first pixel of a collapsed window's title bar, only closes the list;
# the next press there drags the border.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
shot="$work/shot.png"

# images_end <shot>: the last row (window coordinates) of the "Images" list,
# the third run of the list frame's colour down a column inside the
# "Directory tree", left of the row texts.
images_end() {
  local tx ty tw th
  read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
  convert "$1" -crop "1x720+$((tx + 10))+0" -depth 8 txt:- |
    awk -F'[(),: ]+' '
      /^[0-9]/ { y = $2; blue = ($5 > $3 + 30 && $5 > $4 + 15);
                 if (blue && start < 0) start = y;
                 if (!blue && start >= 0) { if (y - start >= 30) { n++; if (n == 3) print y - 1 } start = -1 } }
      BEGIN { start = -1 }'
}

# Every window open or collapsed as the layout says (a collapsed window's
# place is its title bar alone), read from the arrow of its title bar as
# title_arrow does, the two pixels of every window read in one pass over the
# shot. arrows_wrong prints each window that differs.
arrows_wrong() {
  local layout format
  layout=$(print_layout 1280 720)
  format=$(awk -F'\t' '{ split($1, r, " ");
      printf "%%[fx:int(255*p{%d,%d}.r)] %%[fx:int(255*p{%d,%d}.r)]\\n", r[1] + 16, r[2] + 7, r[1] + 9, r[2] + 14 }' <<<"$layout")
  paste <(printf '%s\n' "$layout") <(convert "$1" -format "$format" info:) | awk -F'\t' '
    { split($1, r, " "); split($3, p, " "); want = (r[4] <= 22) ? "closed" : "open";
      got = (p[1] > 128 && p[2] < 128) ? "open" : ((p[1] < 128 && p[2] > 128) ? "closed" : "none");
      if (got != want) print $2 " shows " got ", the layout says " want }'
}
check_arrows() {
  local wrong
  wrong=$(arrows_wrong "$1")
  [ -z "$wrong" ] || fail "$wrong"
}

# The canvas of "Image window", the middle column's largest part, in two shots.
read -r ix iy iw ih <<<"$(layout_rect "Image window")"
canvas="$((iw - 20))x$((ih - 80))+$((ix + 10))+$((iy + 32))"
same_canvas() {
  convert "$1" -crop "$canvas" +repage "$work/canvas1.png"
  convert "$2" -crop "$canvas" +repage "$work/canvas2.png"
  [ "$(compare -metric AE "$work/canvas1.png" "$work/canvas2.png" null: 2>&1 || true)" = 0 ]
}

quiet_shot "$shot"
cp "$shot" "$VELMORA_BINARY_DIR/x11_dock_layout.png"
cp "$shot" "$work/default.png"
check_arrows "$shot"
end0=$(images_end "$shot")
[ -n "$end0" ] || fail "no \"Images\" list found in the \"Directory tree\""
read -r px py pw ph <<<"$(layout_rect "Label picker")"
[ "$ph" -gt 100 ] || fail "\"Label picker\" is not open in the default layout"

toggle_window "Label picker"
quiet_shot "$shot"
check_arrows "$shot"
end1=$(images_end "$shot")
grown=$((end1 - end0))
echo "Images list ends at $end0, then at $end1 with \"Label picker\" ($ph high) collapsed"
[ "$grown" -ge $((ph - 22 - 2)) ] && [ "$grown" -le $((ph - 22 + 2)) ] ||
  fail "the \"Directory tree\" grew by $grown pixels, not by the $((ph - 22)) that \"Label picker\" gave"
same_canvas "$work/default.png" "$shot" || fail "the canvas changed when \"Label picker\" collapsed"

toggle_window "Label picker"
quiet_shot "$shot"
check_arrows "$shot"
end2=$(images_end "$shot")
[ "$end2" = "$end0" ] || fail "the \"Images\" list ends at $end2 after expanding again, not at $end0"
same_canvas "$work/default.png" "$shot" || fail "the canvas changed when \"Label picker\" expanded"

# A drag from the empty spot beside "current dir:" in "Directory tree"
# moves nothing: only a title bar moves a window.
read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
read -r bx by <<<"$(window_point "Directory tree" $((tw - 40)) 66)"
xdotool mousemove "$bx" "$by" mousedown 1
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((bx + 5 * i)) "$by"; done
xdotool mouseup 1
quiet_shot "$shot"
check_arrows "$shot"
[ "$(images_end "$shot")" = "$end0" ] || fail "a drag from an empty spot of \"Directory tree\" changed the layout"
same_canvas "$work/default.png" "$shot" || fail "the canvas changed after a drag from an empty spot of \"Directory tree\""

# "Label picker" dragged by its title bar over the canvas floats there; a
# click on the canvas and one on the title of "Image window" leave it in
# front: its dark body still shows where the grey canvas lies below it. A
# double click on its title bar docks it again, as it was.
read -r px py pw ph <<<"$(layout_rect "Label picker")"
fx=$((ix + 100)); fy=$((iy + 150))
[ $((fx + pw)) -lt $((ix + iw - 40)) ] && [ $((fy + ph)) -lt $((iy + ih - 80)) ] ||
  fail "the canvas is too small to float \"Label picker\" over it"
read -r gx gy <<<"$(window_point "Label picker" $((pw / 2)) 11)"
dx=$((fx - px)); dy=$((fy - py))
xdotool mousemove "$gx" "$gy" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((gx + dx * i / 10)) $((gy + dy * i / 10)); done
xdotool mouseup 1
LAYOUT_TOGGLED+=("float:Label picker")
# A point of its body: the right padding, half way down.
bodyx=$((fx + pw - 4)); bodyy=$((fy + ph / 2))
dark() { read -r r g b <<<"$1"; [ -n "$b" ] && [ "$r" -lt 70 ] && [ "$g" -lt 70 ] && [ "$b" -lt 70 ]; }
in_front() { quiet_shot "$shot"; dark "$(pixel_at "$shot" "$bodyx" "$bodyy")"; }
wait_until "\"Label picker\" does not float over the canvas" in_front
click_at $(window_point "Image window" $((iw - 40)) $((ih - 60)))
quiet_shot "$shot"
dark "$(pixel_at "$shot" "$bodyx" "$bodyy")" || fail "a click on the canvas hid the floating \"Label picker\""
click_at $(window_point "Image window" $((iw / 2)) 11)
quiet_shot "$shot"
cp "$shot" "$VELMORA_BINARY_DIR/x11_dock_layout_floating.png"
dark "$(pixel_at "$shot" "$bodyx" "$bodyy")" || fail "a click on the title of \"Image window\" hid the floating \"Label picker\""
check_arrows "$shot"

read -r ox oy <<<"$(window_origin)"
double_click_at $((ox + fx + pw / 2)) $((oy + fy + 11))
LAYOUT_TOGGLED+=("dock:Label picker")
docked_again() { quiet_shot "$shot"; [ "$(images_end "$shot")" = "$end0" ]; }
wait_until "a double click on its title bar did not dock \"Label picker\" again" docked_again
check_arrows "$shot"
same_canvas "$work/default.png" "$shot" || fail "the canvas is not as it was after \"Label picker\" docked again"

# Floated once more, then dragged back by its title bar until the pointer is
# low in its home place. Kept inside the main window, the floating window
# leaves the top of its home place free, where the place shows tinted while
# it is dragged; let go there, it docks.
read -r gx gy <<<"$(window_point "Label picker" $((pw / 2)) 11)"
xdotool mousemove "$gx" "$gy" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((gx + dx * i / 10)) $((gy + dy * i / 10)); done
xdotool mouseup 1
LAYOUT_TOGGLED+=("float:Label picker")
wait_until "\"Label picker\" does not float over the canvas again" in_front
read -r ox oy <<<"$(window_origin)"
sx=$((ox + fx + pw / 2)); sy=$((oy + fy + 11))
hx=$((ox + px + pw / 2)); hy=$((oy + py + ph - 15))
xdotool mousemove "$sx" "$sy" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove $((sx + (hx - sx) * i / 10)) $((sy + (hy - sy) * i / 10)); done
tinted() {
  local r g b
  screen_shot "$shot"
  read -r r g b <<<"$(pixel_at "$shot" $((px + pw / 2)) $((py + 20)))"
  [ -n "$b" ] && [ "$b" -gt 120 ] && [ $((b - r)) -gt 60 ]
}
wait_until "no home place shown while \"Label picker\" is dragged over it" tinted
cp "$shot" "$VELMORA_BINARY_DIR/x11_dock_layout_home_place.png"
xdotool mouseup 1
LAYOUT_TOGGLED+=("dock:Label picker")
wait_until "a drop over its home place did not dock \"Label picker\" again" docked_again
check_arrows "$shot"
same_canvas "$work/default.png" "$shot" || fail "the canvas is not as it was after \"Label picker\" was dropped on its home place"

# A double click on the border between "Directory tree" and "Label picker",
# a pixel into the title bar of "Label picker", is the splitter's: neither
# window collapses and the column stays as it was.
read -r px py pw ph <<<"$(layout_rect "Label picker")"
read -r ox oy <<<"$(window_origin)"
double_click_at $((ox + px + pw / 2)) $((oy + py + 1))
quiet_shot "$shot"
check_arrows "$shot"
[ "$(images_end "$shot")" = "$end0" ] || fail "a double click on the border above \"Label picker\" changed the layout"

# The border between "Directory tree" and "Label picker" dragged and held:
# down past the main window's bottom, where "Label picker" keeps what it
# needs, then up by 60 pixels. In the frame shown while the button is held,
# the "Images" list ends where the layout puts the border, each window's
# title bar is where the layout says, nothing of the main window's background
# shows in the column and the border is lit; let go, the layout stays.
read -r px py pw ph <<<"$(layout_rect "Label picker")"
bare_column() { local first; read -r first _ <<<"$(colour_extent "$1" "1x720+$((px + 10))+0" 115 140 153 100)"; [ "$first" != -1 ]; }
# drag_border <from y> <to y> <name>: the border dragged from y to y (window
# coordinates) and held, checked, then let go and checked again.
drag_border() {
  local ox oy x list_end r g b border
  read -r ox oy <<<"$(window_origin)"
  x=$((ox + px + pw / 2))
  LAYOUT_TOGGLED+=("border:Label picker:$2")
  read -r _ border _ _ <<<"$(layout_rect "Label picker")"
  list_end=$((end0 + border - py))
  xdotool mousemove "$x" $((oy + $1)) mousedown 1
  for i in 1 2 3 4 5 6 7 8; do xdotool mousemove "$x" $((oy + $1 + ($2 - $1) * i / 8)); done
  held_there() { screen_shot "$shot"; [ "$(images_end "$shot")" = "$list_end" ]; }
  wait_until "the border did not follow the pointer to $border while the button was held" held_there
  cp "$shot" "$VELMORA_BINARY_DIR/x11_dock_layout_border_$3.png"
  check_arrows "$shot"
  ! bare_column "$shot" || fail "the main window's background shows in the left column while the border is held"
  read -r r g b <<<"$(pixel_at "$shot" $((px + pw / 2)) "$border")"
  [ "$b" -gt 150 ] && [ $((b - r)) -gt 100 ] || fail "the border is not lit while it is held ($r $g $b)"
  same_canvas "$work/default.png" "$shot" || fail "the canvas changed while the border of the left column was held"
  xdotool mouseup 1
  quiet_shot "$shot"
  check_arrows "$shot"
  [ "$(images_end "$shot")" = "$list_end" ] || fail "the layout changed when the border was let go"
  ! bare_column "$shot" || fail "the main window's background shows in the left column after the border was let go"
  BORDER_AT=$border
}
drag_border "$py" 715 down
[ "$BORDER_AT" -gt "$py" ] && [ "$BORDER_AT" -lt 700 ] || fail "the layout puts the border at $BORDER_AT"
drag_border "$BORDER_AT" $((BORDER_AT - 60)) up

# Right after a label is typed into the "new label" field of "Manage labels",
# the field still in edit, a border is pressed and dragged: the press is the
# splitter's, and it ends the edit as a click elsewhere does. The border
# between "Directory tree" and "Label picker" follows the pointer as before;
# so does the column border beside "Manage labels", grabbed at its title bar,
# and "Manage labels" stays docked. The typed text is kept: "Add Label" then
# adds a button of that label to "Label picker".
toggle_window "Manage labels"
# type_new_label <text>: the field's text replaced by <text> (title bar 22,
# window padding 8, the middle of the 22-pixel field).
type_new_label() {
  click_at $(window_point "Manage labels" 20 41)
  xdotool key ctrl+a
  xdotool type --delay 40 "$1"
}
type_new_label zebra
drag_border "$BORDER_AT" $((BORDER_AT + 40)) typed

# drag_column <border> <to x> <title> [name]: the border between column
# <border> and the next, pressed on the title bar of the window <title>
# beside it, dragged to x and held: every window's arrow where the layout
# then puts it (a window torn out would leave another in its place); let go,
# the same. The shot while held is kept as x11_dock_layout_column_<name>.png.
drag_column() {
  local ox oy tx ty tw th x y
  read -r ox oy <<<"$(window_origin)"
  read -r tx ty tw th <<<"$(layout_rect "$3")"
  x=$((ox + tx)); y=$((oy + ty + 11))
  LAYOUT_TOGGLED+=("column:$1:$2")
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((x + ($2 - tx) * i / 8)) "$y"; done
  arrows_there() { screen_shot "$shot"; [ -z "$(arrows_wrong "$shot")" ]; }
  wait_until "the column border did not follow the pointer to $2 while the button was held" arrows_there
  cp "$shot" "$VELMORA_BINARY_DIR/x11_dock_layout_column_${4:-typed}.png"
  xdotool mouseup 1
  quiet_shot "$shot"
  check_arrows "$shot"
}
type_new_label zebra
read -r lx _ _ _ <<<"$(layout_rect "Manage labels")"
drag_column 1 $((lx - 60)) "Manage labels"

read -r px py pw ph <<<"$(layout_rect "Label picker")"
# label_pixels <shot>: the pixels of the label buttons' colour in "Label
# picker" (the first button's, one pixel inside its top edge: "available
# labels:" and an empty line come first).
label_pixels() {
  local r g b
  read -r r g b <<<"$(pixel_at "$1" $((px + 20)) $((py + 51)))"
  convert "$1" -crop "${pw}x${ph}+${px}+${py}" +repage -fill black +opaque "rgb($r,$g,$b)" \
    -fill white -opaque "rgb($r,$g,$b)" -format '%[fx:int(mean*w*h+0.5)]' info:
}
quiet_shot "$shot"
labels0=$(label_pixels "$shot")
[ "$labels0" -gt 500 ] || fail "no label buttons found in \"Label picker\" ($labels0 pixels)"
# "Add Label": 150 x 25 below the field.
click_at $(window_point "Manage labels" 20 68)
quiet_shot "$shot"
labels1=$(label_pixels "$shot")
echo "label button pixels before and after \"Add Label\": $labels0 -> $labels1"
# A button of "zebra" is about 53 x 22 pixels, its text taking some of them;
# an empty label's is 8 x 22.
[ $((labels1 - labels0)) -gt 600 ] && [ $((labels1 - labels0)) -lt 1100 ] ||
  fail "\"Add Label\" did not add a button of the typed label ($labels0 -> $labels1 pixels)"

# With the mode list of "Auto select" open, a press on the border left of it,
# on the first pixel of the title bar of the collapsed "Manage points",
# dragged down and to the right and let go, only closes the list: no window
# floats or moves and the border stays. The list is open once its second
# entry lights up under the pointer; it is closed once "refresh" of
# "Directory tree" does (nothing below an open popup lights up). The next
# press there drags the border.
toggle_window "Auto select"
read -r ax ay aw ah <<<"$(layout_rect "Auto select")"
read -r ox oy <<<"$(window_origin)"
click_at $((ox + ax + 60)) $((oy + ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 11))
entry_x=$((ax + 150)); entry_y=$((ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 22 + 8 + 36 + 16))
xdotool mousemove $((ox + entry_x)) $((oy + entry_y))
wait_until "the mode list of \"Auto select\" did not open" _lit "$entry_x" "$entry_y"
read -r mx my _ _ <<<"$(layout_rect "Manage points")"
[ "$mx" = "$ax" ] || fail "\"Manage points\" is not beside the border at $ax"
xdotool mousemove $((ox + mx)) $((oy + my + 11)) mousedown 1
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((ox + mx + 5 * i)) $((oy + my + 11 + 5 * i)); done
xdotool mouseup 1
read -r rx ry <<<"$(layout_point "Directory tree" 10 41)"
xdotool mousemove $((ox + rx)) $((oy + ry))
wait_until "the press on the border did not close the mode list" _lit "$rx" "$ry"
quiet_shot "$shot"
check_arrows "$shot"
drag_column 1 $((mx + 40)) "Manage points" after_popup

velmora_close
echo "PASS"
