#!/usr/bin/env bash
# A user types a new label into "Manage labels" and presses "Add Label": the
# "Label picker" then shows one more label button. Typing alone adds none.
# A label holding "##" is shown whole.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
toggle_window "Manage labels"  # it opens in place of the others of its group

# Places inside the windows, from the default dark style with the 16-pixel
# font: title bar 22, window padding 8, input frame 22, item spacing 4.
read -r ix iy < <(window_point "Manage labels" 20 41)   # the "new label" input
read -r bx by < <(window_point "Manage labels" 20 68)   # "Add Label" (150 x 25 below the input)
# Screenshots are of the program's window, in the layout's coordinates.
read -r px py pw ph < <(layout_rect "Label picker")

# button_pixels <shot> <r g b>: pixels of that colour in the "Label picker".
button_pixels() {
  convert "$1" -crop "${pw}x${ph}+${px}+${py}" +repage -fill black +opaque "rgb($2,$3,$4)" \
    -fill white -opaque "rgb($2,$3,$4)" -format '%[fx:int(mean*w*h+0.5)]' info:
}

# type_label <text>: the "new label" input's text replaced by <text>. Ctrl+A
# selects what it holds.
type_label() {
  click_at "$ix" "$iy"
  xdotool key ctrl+a
  xdotool type --delay 40 "$1"
}
# shot_pixels <name>: a screenshot, then the label button pixels in it.
shot_pixels() {
  quiet_shot "$work/$1.png"
  button_pixels "$work/$1.png" "$r" "$g" "$b"
}
# add_label <name> <pixels before> <fewest> <most> <label>: presses "Add
# Label" and checks that one new button of <label> came, as many pixels
# larger as given; prints the pixels after.
add_label() {
  local now
  click_at "$bx" "$by"
  now=$(shot_pixels "$1")
  echo "label button pixels after adding \"$5\": $2 -> $now" >&2
  [ $((now - $2)) -gt "$3" ] || fail "no new button, or not shown whole, for \"$5\" ($2 -> $now pixels)"
  [ $((now - $2)) -lt "$4" ] || fail "more than one new label button for \"$5\" ($2 -> $now pixels)"
  echo "$now"
}

screen_shot "$work/before.png"
# The colour of the first label button ("available labels:" and the empty
# line below it come first): one pixel inside its top edge, above its text.
read -r r g b <<<"$(pixel_at "$work/before.png" $((px + 20)) $((py + 51)))"
before=$(button_pixels "$work/before.png" "$r" "$g" "$b")
[ "$before" -gt 500 ] || fail "no label buttons found in the Label picker (colour $r $g $b, $before pixels)"

type_label "zebra"
typed=$(shot_pixels typed)
[ "$typed" -eq "$before" ] || fail "typing changed the label buttons ($before -> $typed pixels)"

# A button for "zebra" is about 53 x 22 pixels, its text taking some of them.
after=$(add_label after "$before" 600 1100 zebra)

# A label beginning with "##" (which Dear ImGui reads as the start of an ID)
# is shown whole, not as the empty button (8 x 22) of a label cut at "##":
# about 68 x 22 pixels.
type_label "##wolf"
add_label hashes "$after" 700 1400 "##wolf" >/dev/null

velmora_close
echo "PASS"
