#!/usr/bin/env bash
# A new user's first steps: a folder of images in the home directory, then in
# the "Directory tree" window a double click on the home row of "Drives", a
# double click on the folder in "Folders" and a click on the second image in
# "Images"; the canvas of the "Image window" then shows that image.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

# The folder, in the home directory the drive list names.
folder="$(make_early_folder "$(home_directory)" velmora-x11)"
remove_later "$folder"
# Solid colours (r g b), one image each.
declare -A colour=([red.png]="220 40 40" [green.png]="40 200 60" [blue.png]="50 80 230")
for name in "${!colour[@]}"; do
  read -r r g b <<<"${colour[$name]}"
  convert -size 64x48 "xc:rgb($r,$g,$b)" "PNG24:$folder/$name"
done

velmora_start "$work/run"

# 1. and 2. The home row of "Drives", then the folder in "Folders".
browse_to "$folder"

# 3. The second image of the listing.
second="$(listed_images "$folder" | sed -n 2p)"
[ -n "$second" ] || fail "the folder lists fewer than two images"
click_at $(tree_row 3 1)

# The canvas: the middle of the "Image window" below its title bar, less the
# 30 pixels kept free under the canvas. The image is fitted keeping its ratio
# and centred, so the middle is inside it.
read -r ix iy iw ih <<<"$(layout_rect "Image window")"
cx=$((ix + iw / 2))
cy=$((iy + 22 + (ih - 22 - 30) / 2))
read -r er eg eb <<<"${colour[$second]}"
shows_second() {
  read -r r g b <<<"$(window_pixel "$cx" "$cy")"
  [ $(( (r - er) * (r - er) + (g - eg) * (g - eg) + (b - eb) * (b - eb) )) -le 300 ]
}
wait_until "canvas middle ($cx, $cy) does not show $second ($er, $eg, $eb)" shows_second

velmora_close
echo "PASS"
