#!/usr/bin/env bash
# A user types a new label into "Manage labels" and presses "Add Label": the
# "Label picker" then shows one more label button. Typing alone adds none.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
toggle_window "Manage labels"  # collapsed where the window is small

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

screen_shot "$work/before.png"
# The colour of the first label button ("available labels:" and the empty
# line below it come first): one pixel inside its top edge, above its text.
read -r r g b <<<"$(pixel_at "$work/before.png" $((px + 20)) $((py + 51)))"
before=$(button_pixels "$work/before.png" "$r" "$g" "$b")
[ "$before" -gt 500 ] || fail "no label buttons found in the Label picker (colour $r $g $b, $before pixels)"

click_at "$ix" "$iy"
xdotool type --delay 40 "zebra"
sleep 0.3
screen_shot "$work/typed.png"
typed=$(button_pixels "$work/typed.png" "$r" "$g" "$b")
[ "$typed" -eq "$before" ] || fail "typing changed the label buttons ($before -> $typed pixels)"

click_at "$bx" "$by"
sleep 0.3
screen_shot "$work/after.png"
after=$(button_pixels "$work/after.png" "$r" "$g" "$b")
echo "label button pixels: before $before, typed $typed, after $after"
# A button for "zebra" is about 47 x 22 pixels, its text taking some of them.
[ $((after - before)) -gt 600 ] || fail "no new label button after Add Label ($before -> $after pixels)"
[ $((after - before)) -lt 1100 ] || fail "more than one new label button ($before -> $after pixels)"

velmora_close
echo "PASS"
