#!/usr/bin/env bash
# Automatic selection the way a person does it: in the real window, browse to
# a folder of images in the home folder through "Directory tree" (double
# click on the home drive, then on the folder), pick the "random [%]" mode in
# "Auto select", scroll down, press "start job" and watch the progress bar
# fill to its end. The percent mode writes one line per rectangle, so the log
# shows that every image of the folder (and none of its sub-folder) got one.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

folder="$(make_early_folder "$(home_directory)" velmora-x11-autoselect)"
remove_later "$folder"

# Five images in the folder, one more in a sub-folder (not walked: the job
# is not recursive), and a text file.
for i in 1 2 3 4 5; do convert -size $((200 + 40 * i))x$((150 + 10 * i)) gradient:navy-orange "$folder/photo$i.png"; done
mkdir "$folder/more"
convert -size 64x64 xc:red "$folder/more/deeper.png"
echo "not an image" >"$folder/notes.txt"

velmora_start "$work/run"
log="$work/run/stdout.txt"

browse_to "$folder"
toggle_window "Auto select"  # it opens in place of the others of its group

auto_select_percent_mode
auto_select_scroll 5
read -r bar_y bar_end_x <<<"$(auto_select_bar)"
quiet_shot "$work/before.png"
read -r r g b <<<"$(pixel_at "$work/before.png" "$bar_end_x" "$bar_y")"
[ "$r" -lt 150 ] || fail "progress bar end is already filled ($r $g $b) before the job"
auto_select_start_job

# The bar fills to its end (ImGui's histogram colour) once the job is done.
auto_select_wait_full

lines=$(grep -c "^AutoSelectModeUniformRandomPercent::getRect() minWH.x=0.3 minWH.y=0.3 maxWH.x=0.8 maxWH.y=0.8x=" "$log" || true)
[ "$lines" -eq 5 ] || fail "expected 5 rectangles of the percent mode, the log shows $lines"

velmora_close
echo "PASS"
