#!/usr/bin/env bash
# The main road of a new user, from a fresh working directory (no imgui.ini):
# browse from the home row of "Drives" to a folder of images in the home
# directory, show the second image, pick the two-corner tool, draw a
# rectangle on the canvas, add a new label and choose it (the new rectangle
# is selected, so it takes the label), save the project through the real save
# dialog, export with the default settings and wait for the progress bar to
# reach its end, close the window. Then, from outside the program: the project
# file loads (through the library) with that one rectangle, of the size drawn,
# on that image, with the label; the export folder holds the fragments, the
# CSV row of the rectangle and the legend.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

# Three images of one colour each, 300 x 150 pixels.
folder="$(make_early_folder "$(home_directory)" velmora-x11-scenario)"
remove_later "$folder"
declare -A colour=([amber.png]="200 120 20" [teal.png]="20 140 140" [plum.png]="120 40 110")
for name in "${!colour[@]}"; do
  read -r r g b <<<"${colour[$name]}"
  convert -size 300x150 "xc:rgb($r,$g,$b)" "PNG24:$folder/$name"
done
second="$(ls -f "$folder" | grep '\.png$' | sed -n 2p)"
read -r sr sg sb <<<"${colour[$second]}"
label="zebra"

velmora_start "$work/run"
[ -e "$work/run/imgui.ini" ] && fail "the working directory is not fresh"
read -r ox oy <<<"$(window_origin)"
shot="$work/shot.png"

# 1. Browse to the folder and show its second image.
browse_to "$folder"
click_at $(tree_row 3 1)
read -r ix iy iw ih <<<"$(layout_rect "Image window")"
cx=$((ix + iw / 2)); cy=$((iy + 22 + (ih - 52) / 2))
is_shown() { read -r r g b <<<"$1"; [ $(( (r - sr) ** 2 + (g - sg) ** 2 + (b - sb) ** 2 )) -le 30 ]; }
shown_in_shot() { screen_shot "$shot"; is_shown "$(pixel_at "$shot" $cx $cy)"; }
quiet_shot "$shot"
wait_until "the second image ($second) is not shown" shown_in_shot
# Where the image lies on the screen, along the canvas's middle row and column.
read -r left right <<<"$(colour_extent "$shot" "${iw}x1+${ix}+${cy}" "$sr" "$sg" "$sb" 30)"
read -r top bottom <<<"$(colour_extent "$shot" "1x${ih}+${cx}+${iy}" "$sr" "$sg" "$sb" 30)"
left=$((ix + left)); right=$((ix + right + 1)); top=$((iy + top)); bottom=$((iy + bottom + 1))
echo "image on the screen: x $left..$right, y $top..$bottom"

# 2. The two-corner tool (the first button of "Selector Tool").
click_at $(window_point "Selector Tool" 32 53)

# 3. A rectangle from (1/5, 1/4) to (3/5, 3/4) of the image.
x1=$((left + (right - left) / 5)); y1=$((top + (bottom - top) / 4))
x2=$((left + (right - left) * 3 / 5)); y2=$((top + (bottom - top) * 3 / 4))
click_at $((ox + x1)) $((oy + y1))
click_at $((ox + x2)) $((oy + y2))
# The same rectangle in image pixels (the image is 300 x 150).
expect_x=$(( (x1 - left) * 300 / (right - left) )); expect_y=$(( (y1 - top) * 150 / (bottom - top) ))
expect_w=$(( (x2 - x1) * 300 / (right - left) )); expect_h=$(( (y2 - y1) * 150 / (bottom - top) ))

# 4. A new label: typed into "Manage labels" (expanded for it in place of
# "Post processing & output", and collapsed again, which brings that one
# back), added with "Add Label"; its button is the one that appears in
# "Label picker"; pressing it chooses it.
toggle_window "Manage labels"
read -r px py pw ph <<<"$(layout_rect "Label picker")"
quiet_shot "$work/picker_before.png"
click_at $(window_point "Manage labels" 60 41)
xdotool type --delay 40 "$label"
click_at $(window_point "Manage labels" 83 68)
quiet_shot "$work/picker_after.png"
# The new button: the box of the pixels that changed inside "Label picker".
read -r bx by bw bh <<<"$(compare -metric AE -fuzz 2% "$work/picker_before.png" "$work/picker_after.png" \
  -compose src -highlight-color white -lowlight-color black "$work/diff.png" 2>/dev/null; \
  convert "$work/diff.png" -crop "${pw}x${ph}+${px}+${py}" +repage -threshold 50% \
    -format '%@' info: | awk -F'[x+]' '{print $3, $4, $1, $2}')"
[ -n "$bw" ] && [ "$bw" -gt 10 ] && [ "$bw" -lt "$pw" ] || fail "no new label button in \"Label picker\" ($bx $by $bw $bh)"
click_at $((ox + px + bx + bw / 2)) $((oy + py + by + bh / 2))
toggle_window "Manage labels"

# 5. Save through the real dialog: "Save" in "Manage output data", a name, Enter.
save_as scenario
project="$work/run/scenario.orv"
[ -f "$project" ] || fail "no project file $project"

# 6. Export with the default settings: "Export" is the first button of
# "Post processing & output", the progress bar lies right below it.
read -r ex ey ew eh <<<"$(layout_rect "Post processing & output")"
click_export
# The bar: 9 pixels below the button (spacing and separator), one frame high.
# It has reached its end when no pixel of its row shows the empty frame's
# colour any more (the percentage is drawn over the fill).
bar_y=$((EXPORT_BOTTOM + 9 + 11))
empty_pixels() {
  convert "$shot" -crop "$((ew - 40))x1+$((ex + 12))+${bar_y}" -depth 8 txt:- |
    awk -F'[(),: ]+' '/^[0-9]/ { if ($5 > $3 + 30 && $3 < 60) n++ } END { print n + 0 }'
}
bar_full() { screen_shot "$shot"; [ "$(empty_pixels)" -eq 0 ]; }
quiet_shot "$shot"
wait_until "the progress bar did not reach its end" bar_full

# 7. Close the window: exit code 0 and "bye!" last.
velmora_close

# From outside: the project file.
probe=$("$VELMORA_BINARY_DIR/tests/x11_project_probe" "$project" "$folder") || fail "the project file does not load"
probe=$(printf '%s\n' "$probe" | sed -n 's/^rect\t//p')
echo "project: $probe"
[ "$(printf '%s\n' "$probe" | wc -l)" -eq 1 ] || fail "expected one rectangle in the project, got: $probe"
IFS=$'\t' read -r image rect labels <<<"$probe"
[ "$image" = "$folder/$second" ] || fail "the rectangle is on $image, not on $folder/$second"
[ "$labels" = "$label" ] || fail "the rectangle's labels are '$labels', not '$label'"
read -r rx ry rw rh <<<"$rect"
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d <= 3 && d >= -3) }'; }
near "$rx" "$expect_x" && near "$ry" "$expect_y" && near "$rw" "$expect_w" && near "$rh" "$expect_h" ||
  fail "the rectangle is $rect, expected about $expect_x $expect_y $expect_w $expect_h"

# From outside: the export folder (in the input folder: no output folder was set).
out=""
for d in "$folder"/*/; do [ -d "$d" ] && out="${d%/}"; done
[ -n "$out" ] || fail "no export folder in $folder"
echo "export folder: $out ($(ls "$out" | wc -l) entries)"
ls "$out"/*.png >/dev/null 2>&1 || fail "no fragments in $out"
cuts=$(ls "$out"/*-cuts.csv 2>/dev/null | head -n1)
[ -n "$cuts" ] || fail "no cuts CSV file in $out"
grep -q "$label" "$cuts" || fail "no row of the rectangle (label $label) in $cuts"
ls "$out"/*legend* >/dev/null 2>&1 || fail "no legend in $out"
[ -f "$out/$(basename "$project")" ] || ls "$out"/*.orv >/dev/null 2>&1 || fail "no project copy in $out"

echo "PASS"
