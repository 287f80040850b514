#!/usr/bin/env bash
# Works the program as a person would: browses through the "Directory tree"
# window to a folder in the home directory, clicks the image in the list,
# draws a rectangle on the canvas with the two-corner tool (the tool chosen at
# start) and checks what the screen shows: the image at its place, then the
# rectangle (white outline of the selected mark, green and yellow fills, the
# red outline of the cut-out).
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"

shot="$work/shot.png"
# A shot of a frame drawn after the clicks so far, the mouse out of the way
# (no hover highlight, no tooltip).
take_shot() {
  wait_for_frame
  screen_shot "$shot"
}

# The image window's canvas: the image (400 x 200, one dark blue) appears
# in it, fitted and centred.
show_blue_image velmora-x11
read -r ox oy <<<"$(window_origin)"
is_image() { [ "$1" = "0 0 160" ]; }
centre_x=$cx
centre_y=$cy
take_shot

# Its extent on the screen, along the middle row and column (the image colour exactly).
read -r left right <<<"$(colour_extent "$shot" "${img_w}x1+${img_x}+${centre_y}" 0 0 160)"
read -r top bottom <<<"$(colour_extent "$shot" "1x${img_h}+${centre_x}+${img_y}" 0 0 160)"
left=$((img_x + left)); right=$((img_x + right)); top=$((img_y + top)); bottom=$((img_y + bottom))
width=$((right - left)); height=$((bottom - top))
echo "image shown at x $left..$right, y $top..$bottom"
# A 2:1 image: as wide as the canvas allows (the window less its padding and
# border), twice as wide as high.
[ "$width" -ge $((img_w - 24)) ] || fail "the image is only $width pixels wide in a window $img_w wide"
[ $((width - 2 * height)) -le 4 ] && [ $((2 * height - width)) -le 4 ] || fail "the image is $width x $height, not 2:1"

# Two corners of a rectangle inside the image.
x1=$((left + width / 4)); y1=$((top + height / 4))
x2=$((left + width * 3 / 5)); y2=$((top + height * 3 / 4))
mid_x=$(((x1 + x2) / 2)); mid_y=$(((y1 + y2) / 2))
is_image "$(pixel_at "$shot" $mid_x $mid_y)" || fail "the image is not plain where the rectangle goes"

click_at $((ox + x1)) $((oy + y1))
click_at $((ox + x2)) $((oy + y2))
take_shot

# The selected rectangle is outlined in white along the pixels clicked (the
# outline runs inside the rectangle: its right and bottom edges one pixel in).
is_white() { read -r r g b <<<"$1"; [ "$r" -ge 235 ] && [ "$g" -ge 235 ] && [ "$b" -ge 235 ]; }
for point in "$x1 $y1" "$((x2 - 1)) $y1" "$x1 $((y2 - 1))" "$((x2 - 1)) $((y2 - 1))" "$mid_x $y1" "$x1 $mid_y" \
             "$mid_x $((y2 - 1))" "$((x2 - 1)) $mid_y"; do
  is_white "$(pixel_at "$shot" $point)" || fail "no white outline at $point: $(pixel_at "$shot" $point)"
done
# And nowhere else: one pixel further in, the rectangle's fill.
is_white "$(pixel_at "$shot" $((x1 + 2)) $((y1 + 2)))" && fail "the outline is thicker than it should be"

# Inside, the image shows through the green selection and the yellow margin fills.
read -r r g b <<<"$(pixel_at "$shot" $mid_x $mid_y)"
[ "$r" -ge 15 ] && [ "$r" -le 35 ] && [ "$g" -ge 35 ] && [ "$g" -le 55 ] && [ "$b" -ge 120 ] && [ "$b" -le 140 ] ||
  fail "inside the rectangle the colour is $r $g $b, expected about 24 46 131"
# Just outside it, only the margin's yellow.
read -r r g b <<<"$(pixel_at "$shot" $mid_x $((y2 + 3)))"
[ "$r" -ge 15 ] && [ "$r" -le 35 ] && [ "$g" -ge 15 ] && [ "$g" -le 35 ] && [ "$b" -ge 135 ] && [ "$b" -le 155 ] ||
  fail "in the margin the colour is $r $g $b, expected about 24 24 145"
# The cut-out is the square around the margin rectangle: its red outline
# crosses the middle row left and right of the (wider than high) selection.
sel_w=$((x2 - x1)); sel_h=$((y2 - y1))
[ "$sel_w" -gt "$sel_h" ] || fail "the test rectangle should be wider than high"
red_between() {  # <x> <y from> <y to>: a red pixel in that column?
  convert "$shot" -crop "1x$(($3 - $2 + 1))+$1+$2" -depth 8 txt:- |
    awk -F'[(),: ]+' '/^[0-9]/ { if ($3 > 100 && $4 < 90) found = 1 } END { exit !found }'
}
cut_top=$(( (y1 + y2) / 2 - (sel_w * 11 / 10) / 2 ))
red_between $mid_x $((cut_top - 3)) $((cut_top + 3)) || fail "no red cut-out edge near y $cut_top"

velmora_close
echo "PASS"
