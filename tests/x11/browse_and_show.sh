#!/usr/bin/env bash
# A new user's first steps: a folder of images in the home directory, then in
# the "Directory tree" window a double click on the home row of "Drives", a
# double click on the folder in "Folders" and a click on the second image in
# "Images"; the canvas of the "Image window" then shows that image.
set -euo pipefail
VELMORA="$1"
VELMORA_BINARY_DIR="$2"
. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb
. "$(dirname "$0")/lib/velmora.sh"

# The drive list takes the home directory from the password database.
home="$(getent passwd "$(id -u)" | cut -d: -f6)"
[ -d "$home" ] || fail "no home directory for uid $(id -u)"
home="${home%/}"

work="$(mktemp -d)"
folder=""
trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$work"; [ -n "$folder" ] && rm -rf "$folder"' EXIT

# The sub-directories of a directory in the order the program lists them
# (directory order, links followed), one per line.
listed_dirs() {
  local name
  ls -f "$1" | while IFS= read -r name; do
    if [ "$name" != . ] && [ "$name" != .. ] && [ -d "$1/$name" ]; then printf '%s\n' "$name"; fi
  done
}
# The image files of a directory in listing order.
listed_images() {
  local name
  ls -f "$1" | while IFS= read -r name; do
    if [ -f "$1/$name" ]; then case "${name,,}" in *.png) printf '%s\n' "$name" ;; esac; fi
  done
}
# Row (from 0) of a name in a listing.
row_of() { printf '%s\n' "$2" | awk -v n="$1" '$0 == n {print NR - 1; exit}'; }

# The folder: a name whose row comes early in the listing of the home
# directory, so it shows in "Folders" without scrolling.
for _ in $(seq 1 200); do
  folder="$(mktemp -d "$home/velmora-x11-XXXXXX")"
  row=$(row_of "$(basename "$folder")" "$(listed_dirs "$home")")
  [ -n "$row" ] && [ "$row" -le 3 ] && break
  rmdir "$folder"
  folder=""
done
[ -n "$folder" ] || fail "could not make a folder that lists early in $home"
# Solid colours (r g b), one image each.
declare -A colour=([red.png]="220 40 40" [green.png]="40 200 60" [blue.png]="50 80 230")
for name in "${!colour[@]}"; do
  read -r r g b <<<"${colour[$name]}"
  convert -size 64x48 "xc:rgb($r,$g,$b)" "PNG24:$folder/$name"
done

velmora_start "$work/run"
read -r tx ty tw th <<<"$(layout_rect "Directory tree")"
read -r ox oy <<<"$(window_origin)"
tx=$((tx + ox)); ty=$((ty + oy))

# "Directory tree" from the top, as Dear ImGui's default style lays it out
# with the 16-pixel font: the buttons, a separator, the two directory lines,
# a separator, then "Drives" and its list, a separator, "Folders" and its
# list, a separator, "Images" and its list. The directory lines wrap with
# long paths, so the separators are looked up on the screen each time: a
# list box starts 24 pixels below the separator above its title (1 of the
# separator, 4 of spacing, the text line, 4 of spacing), and its row k has
# its middle 3 + 8 + 20 k pixels below that (frame padding, half a line,
# rows of 16 pixels plus 4 of spacing).
list_tops() {
  local shot="$work/tree.png"
  xdotool mousemove --sync "$((tx + tw / 2))" "$((ty - 40))"
  sleep 0.3
  screen_shot "$shot"
  # Column 4 pixels inside the window's left edge: only separators (and the
  # bottom border) there have the separator colour.
  convert "$shot" -crop "1x${th}+$((tx + 4 - ox))+$((ty - oy))" +repage txt:- |
    awk -F'[,: ]+' 'NR > 1 && /srgb\(65,66,75\)/ {print $2}' | head -n4 | tr '\n' ' '
}
row_point() {  # <list 0 drives, 1 folders, 2 images> <row> -> absolute "x y"
  local seps
  read -r -a seps <<<"$(list_tops)"
  [ "${#seps[@]}" -ge 4 ] || fail "found ${#seps[@]} separators in 'Directory tree', expected 4"
  echo "$((tx + tw / 2)) $((ty + seps[$1 + 1] + 24 + 11 + 20 * $2))"
}
wait_for_line() {  # <fixed text> <what>
  for _ in $(seq 1 100); do
    grep -qF -- "$1" "$work/run/stdout.txt" && return 0
    sleep 0.05
  done
  fail "$2: no line containing '$1'"
}

# 1. The home row, the second of "Drives" ("/" comes first).
double_click_at $(row_point 0 1)
wait_for_line "incomingDirectoryPath=$home/)" "double click on the home drive"
sleep 0.3

# 2. The folder in "Folders", at its row in the listing the program just made
# (another program may have changed the home directory since we looked).
dirs="$(listed_dirs "$home")"
count=$(printf '%s\n' "$dirs" | grep -c . || true)
grep -qF "done (dirs=$count " "$work/run/stdout.txt" ||
  fail "the program listed another number of folders in $home than $count"
row=$(row_of "$(basename "$folder")" "$dirs")
[ -n "$row" ] || fail "$folder is not listed"
double_click_at $(row_point 1 "$row")
wait_for_line "incomingDirectoryPath=$folder/)" "double click on the folder"
sleep 0.3

# 3. The second image of the listing.
second="$(listed_images "$folder" | sed -n 2p)"
[ -n "$second" ] || fail "the folder lists fewer than two images"
click_at $(row_point 2 1)

# The canvas: the middle of the "Image window" below its title bar, less the
# 30 pixels kept free under the canvas. The image is fitted keeping its ratio
# and centred, so the middle is inside it.
read -r ix iy iw ih <<<"$(layout_rect "Image window")"
cx=$((ix + iw / 2))
cy=$((iy + 22 + (ih - 22 - 30) / 2))
read -r er eg eb <<<"${colour[$second]}"
ok=0
for _ in $(seq 1 50); do
  screen_shot "$work/canvas.png"
  read -r r g b <<<"$(pixel_at "$work/canvas.png" "$cx" "$cy")"
  if [ $(( (r - er) * (r - er) + (g - eg) * (g - eg) + (b - eb) * (b - eb) )) -le 300 ]; then ok=1; break; fi
  sleep 0.1
done
[ "$ok" = 1 ] || fail "canvas middle ($cx, $cy) is ($r, $g, $b), expected $second ($er, $eg, $eb)"

velmora_close
echo "PASS"
