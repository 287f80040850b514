#!/usr/bin/env bash
# A project file holds marks of every kind at NaN and infinite coordinates (a
# damaged file, a typed NaN) beside one plain rectangle. Loaded with "Clear
# and Load", its image is shown: the plain rectangle is drawn, the others are
# not, and the program goes on and ends normally.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

folder="$(make_early_folder "$(home_directory)" velmora-x11)"
remove_later "$folder"
# A 400 x 200 image of one dark blue; the plain rectangle covers its middle.
convert -size 400x200 xc:'rgb(0,0,160)' "$folder/photo.png"
"$VELMORA_BINARY_DIR/tests/x11_damaged_project" "$folder/photo.png" "$work/damaged.orv" ||
  fail "the project file was not written"

velmora_start "$work/run"

# "Clear and Load", the fourth button of "Manage output data" (title bar 22,
# padding 8, buttons 22 high and 4 apart), then the path typed into the dialog.
read -r x y <<<"$(window_point "Manage output data" 25 119)"
click_at "$x" "$y"
dialog=$(wait_for_window "Open File" "$VELMORA_PID") || fail "no file dialog"
# The location field first (Ctrl+L): typed into the file list, the "/" opens
# it and a slow build loses the keys that follow meanwhile.
wait_settled "$dialog"
xdotool key ctrl+l
wait_settled "$dialog"
xdotool type --delay 40 "$work/damaged.orv"
# GTK ignores Enter while it still completes the typed name.
wait_settled "$dialog"
xdotool key Return
wait_for_log "Success!" || fail "the project was not loaded: $(tail -n 5 "$VELMORA_WORKDIR/stdout.txt")"

# The loaded project's folder is listed and its image shown, marks drawn.
read -r img_x img_y img_w img_h <<<"$(layout_rect "Image window")"
centre_x=$((img_x + img_w / 2))
centre_y=$((img_y + img_h / 2))
shot="$work/shot.png"
# Inside the plain rectangle the image shows through the selection's green
# and the margin's yellow fills: about 24 46 131.
marked() {
  read -r r g b <<<"$1"
  [ "$r" -ge 15 ] && [ "$r" -le 35 ] && [ "$g" -ge 35 ] && [ "$g" -le 55 ] && [ "$b" -ge 120 ] && [ "$b" -le 140 ]
}
_rectangle_shown() {
  kill -0 "$VELMORA_PID" 2>/dev/null || fail "the program ended while showing the image: $(tail -n 5 "$VELMORA_WORKDIR/stderr.txt")"
  quiet_shot "$shot"
  marked "$(pixel_at "$shot" $centre_x $centre_y)"
}
wait_until "the plain rectangle is not drawn" _rectangle_shown
echo "the image and its plain rectangle are shown"

velmora_close
echo "PASS"
