#!/usr/bin/env bash
# Input made while the program is held in one long frame (its process
# stopped: like a slow frame, that leaves every event unread until it goes
# on) acts as it was made:
#  1. Over the shown image: the pointer comes from the title bar onto the
#     image, the right button goes down, the pointer drags 40 x 30 pixels,
#     the button goes up. The image moves by those 40 x 30 pixels, not by
#     the motion made before the press.
#  2. In "new label" of "Manage labels": "kite" typed 1 ms per key, Ctrl+Left,
#     "red", Enter. The label added is "redkite", whole: no character typed
#     just before Ctrl is lost, none after it lands elsewhere. Chosen in
#     "Label picker", it is the label of a rectangle drawn next; the project
#     saved then, read from outside, holds it.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
read -r ox oy <<<"$(window_origin)"
shot="$work/shot.png"

# held <command...>: the command's input is made while the program is
# stopped; it reads all of it at once when it goes on.
held() {
  kill -STOP "$VELMORA_PID"
  "$@"
  kill -CONT "$VELMORA_PID"
}

# 1. The image, shown in the canvas of "Image window" (it fills its width).
show_blue_image velmora-x11-held
folder="$IMAGE_FOLDER"
# image_corner: the image's left and top edge (left, top) in a shot drawn
# after all input so far, along the canvas's middle row and column.
image_corner() {
  quiet_shot "$shot"
  read -r left _ <<<"$(colour_extent "$shot" "${img_w}x1+${img_x}+${cy}" 0 0 160)"
  read -r top _ <<<"$(colour_extent "$shot" "1x${img_h}+${cx}+${img_y}" 0 0 160)"
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] || fail "the image is no longer in the middle of the canvas"
  left=$((img_x + left))
  top=$((img_y + top))
}
image_corner
read -r left0 top0 <<<"$left $top"
# (quiet_shot left the pointer on the title bar of "Image window".)
held xdotool mousemove $((ox + cx)) $((oy + cy)) mousedown 3 mousemove $((ox + cx + 40)) $((oy + cy + 30)) mouseup 3
image_corner
echo "image corner $left0,$top0; after the drag $left,$top"
[ $((left - left0)) -ge 39 ] && [ $((left - left0)) -le 41 ] && [ $((top - top0)) -ge 29 ] &&
  [ $((top - top0)) -le 31 ] || fail "a drag of 40 x 30 pixels moved the image by $((left - left0)) x $((top - top0))"

# 2. The label, typed into "new label" (it opens in place of the others of
# its group; "Label picker" stays where it was).
toggle_window "Manage labels"
read -r px py pw ph <<<"$(layout_rect "Label picker")"
quiet_shot "$work/picker_before.png"
click_at $(window_point "Manage labels" 60 41)
wait_for_frame
type_label() {
  xdotool type --delay 1 kite
  xdotool key ctrl+Left
  xdotool type --delay 1 red
  xdotool key Return
}
held type_label
# The new button: the box of the pixels that changed inside "Label picker".
new_button() {
  quiet_shot "$work/picker_after.png"
  read -r bx by bw bh <<<"$(compare -metric AE -fuzz 2% "$work/picker_before.png" "$work/picker_after.png" \
    -compose src -highlight-color white -lowlight-color black "$work/diff.png" 2>/dev/null; \
    convert "$work/diff.png" -crop "${pw}x${ph}+${px}+${py}" +repage -threshold 50% \
      -format '%@' info: | awk -F'[x+]' '{print $3, $4, $1, $2}')"
  [ -n "$bw" ] && [ "$bw" -gt 10 ] && [ "$bw" -lt "$pw" ]
}
wait_until "no new label button in \"Label picker\"" new_button
click_at $((ox + px + bx + bw / 2)) $((oy + py + by + bh / 2))
# A rectangle on the image (the two-corner tool is chosen at start) takes
# the chosen label.
click_at $((ox + cx - 40)) $((oy + cy - 20))
click_at $((ox + cx + 20)) $((oy + cy + 20))

# Saved through the real dialog.
save_as held
velmora_close

probe=$("$VELMORA_BINARY_DIR/tests/x11_project_probe" "$work/run/held.orv" "$folder") ||
  fail "the project file does not load"
labels=$(printf '%s\n' "$probe" | awk -F'\t' '$1 == "rect" { print $4 }')
echo "labels of the rectangles: $labels"
[ "$labels" = "redkite" ] || fail "the label typed while the program was held is '$labels', not 'redkite'"

echo "PASS"
