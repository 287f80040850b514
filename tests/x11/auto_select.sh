#!/usr/bin/env bash
# Automatic selection the way a person does it: in the real window, browse to
# a folder of images in the home folder through "Directory tree" (double
# click on the home drive, then on the folder), pick the "random [%]" mode in
# "Auto select", scroll down, press "start job" and watch the progress bar
# fill to its end. The percent mode writes one line per rectangle, so the log
# shows that every image of the folder (and none of its sub-folder) got one.
#
# Needs the "Directory tree" window: while it is not drawn, the test reports
# itself skipped (exit 77).
set -euo pipefail
VELMORA="$1"
VELMORA_BINARY_DIR="$2"
. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb
. "$(dirname "$0")/lib/velmora.sh"

work="$(mktemp -d)"
home_dir="$(getent passwd "$(id -u)" | cut -d: -f6)"
folder=""
cleanup() {
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
  [ -n "$folder" ] && rm -rf "$folder"
}
trap cleanup EXIT

# The folder's row in "Folders" follows the order the file system lists the
# home folder in; a name that lists among the first rows keeps the row in
# view without scrolling the list.
folder_row() {
  python3 -c 'import os, sys
names = [e.name for e in os.scandir(sys.argv[1]) if e.is_dir()]
print(names.index(sys.argv[2]))' "$home_dir" "$(basename "$1")"
}
for attempt in $(seq 1 60); do
  candidate="$home_dir/velmora-x11-autoselect-$$-$attempt"
  mkdir "$candidate"
  if [ "$(folder_row "$candidate")" -le 3 ]; then folder="$candidate"; break; fi
  rmdir "$candidate"
done
[ -n "$folder" ] || fail "no folder name lists among the first rows of $home_dir"
row=$(folder_row "$folder")

# Five images in the folder, one more in a sub-folder (not walked: the job
# is not recursive), and a text file.
for i in 1 2 3 4 5; do convert -size $((200 + 40 * i))x$((150 + 10 * i)) gradient:navy-orange "$folder/photo$i.png"; done
mkdir "$folder/more"
convert -size 64x64 xc:red "$folder/more/deeper.png"
echo "not an image" >"$folder/notes.txt"

velmora_start "$work/run"
log="$work/run/stdout.txt"

# ImGui's dark style with the 16 px font: frames and rows 22 and 16 px high,
# 4 px between items, window padding 8 px, list padding 3 px.
read -r tx ty tw th < <(layout_rect "Directory tree")
read -r ax ay aw ah < <(layout_rect "Auto select")
read -r ox oy < <(window_origin)
# A slow start (sanitizer builds) shows a black window at first: wait until
# "Auto select" is drawn.
for _ in $(seq 1 300); do
  screen_shot "$work/start.png"
  read -r r g b <<<"$(pixel_at "$work/start.png" $((ax + aw / 2)) $((ay + 10)))"
  [ "$((r + g + b))" -gt 0 ] && break
  sleep 0.1
done
sleep 1
screen_shot "$work/start.png"
read -r r g b <<<"$(pixel_at "$work/start.png" $((tx + tw / 2)) $((ty + th / 2)))"
if [ "$r" -eq 114 ] || [ "$r" -eq 115 ]; then
  if [ "$g" -eq 140 ] && [ "$b" -eq 153 ]; then
    echo "SKIPPED: the \"Directory tree\" window is not drawn in this build"
    velmora_close
    exit 77
  fi
fi

# wait_line <fixed text>: waits up to 10 s for a line of standard output.
wait_line() {
  for _ in $(seq 1 200); do
    grep -qF -- "$1" "$log" && return 0
    sleep 0.05
  done
  return 1
}

# double_click_row <x> <y> <expected line>: double clicks until the directory
# task takes the request (a slow build may see the first pair as one click).
double_click_row() {
  for _ in 1 2 3; do
    xdotool mousemove --sync "$1" "$2"
    sleep 0.2
    xdotool click --repeat 2 --delay 120 1
    wait_line "$3" && return 0
  done
  return 1
}

# "Drives": "/" then the home folder. Rows below the three buttons, a
# separator, the two directory lines, a separator and the "Drives" caption.
drives_top=$((ty + 22 + 8 + 22 + 4 + 5 + 20 + 20 + 5 + 20))
double_click_row $((ox + tx + 40)) $((oy + drives_top + 3 + 20 + 8)) "incomingDirectoryPath=$home_dir/)" ||
  fail "double click on the home drive asked for nothing"

# "Folders": below the drive list (50 px), a separator and its caption.
folders_top=$((drives_top + 50 + 4 + 5 + 20))
sleep 0.5
double_click_row $((ox + tx + 40)) $((oy + folders_top + 3 + 20 * row + 8)) "incomingDirectoryPath=$folder/)" ||
  fail "double click on the folder row $row asked for nothing"
sleep 0.5

# "Auto select": the mode list, then its second item ("random [%]").
click_at $((ox + ax + 60)) $((oy + ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 11))
sleep 0.3
click_at $((ox + ax + 60)) $((oy + ay + 22 + 8 + 22 + 4 + 20 + 26 + 20 + 22 + 8 + 36 + 16))
sleep 0.3

# Scroll to the end of the window: "start job" and the progress bar.
xdotool mousemove --sync $((ox + ax + aw / 2)) $((oy + ay + ah / 2))
for _ in $(seq 1 10); do
  xdotool click 5
  sleep 0.03
done
sleep 0.3
bar_y=$((ay + ah - 8 - 11))
bar_end_x=$((ax + aw - 8 - 14 - 4))
screen_shot "$work/before.png"
read -r r g b <<<"$(pixel_at "$work/before.png" "$bar_end_x" "$bar_y")"
[ "$r" -lt 150 ] || fail "progress bar end is already filled ($r $g $b) before the job"
click_at $((ox + ax + 30)) $((oy + bar_y - 11 - 4 - 11))

# The bar fills to its end (ImGui's histogram colour) once the job is done.
filled=0
for _ in $(seq 1 300); do
  screen_shot "$work/after.png"
  read -r r g b <<<"$(pixel_at "$work/after.png" "$bar_end_x" "$bar_y")"
  if [ "$r" -gt 200 ] && [ "$g" -gt 150 ] && [ "$g" -lt 210 ] && [ "$b" -lt 60 ]; then filled=1; break; fi
  sleep 0.1
done
[ "$filled" = 1 ] || fail "progress bar end is $r $g $b, not filled"

lines=$(grep -c "^AutoSelectModeUniformRandomPercent::getRect() minWH.x=0.3 minWH.y=0.3 maxWH.x=0.8 maxWH.y=0.8x=" "$log" || true)
[ "$lines" -eq 5 ] || fail "expected 5 rectangles of the percent mode, the log shows $lines"

velmora_close
echo "PASS"
