#!/usr/bin/env bash
# The export window as a user meets it in its default place: scroll, open
# "other settings" and see "create YOLO annotations" checked; open "output
# files config" and uncheck "copy original input images"; scroll down again
# and see that "create YOLO annotations" is unchecked too.
#
# Positions inside the window were measured on screenshots (default dark
# style, 16-pixel font). Scrolled to the top, the rows stand at fixed places
# from the window's top; scrolled to the bottom, the rows near the end stand
# at fixed places from its bottom, whatever is open above them.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

T='Post processing & output'

velmora_start "$work/run"
# The window's place in the program's window and on the screen, read once.
read -r WX WY _ WH <<<"$(layout_rect "$T")"
read -r OX OY <<<"$(window_origin)"

# scroll <button 4 up | 5 down> <notches>, with the mouse on the title bar,
# where it hovers no checkbox.
scroll() {
  # Without --sync: it would wait for a move when the mouse is there already.
  xdotool mousemove $((OX + WX + 100)) $((OY + WY + 10))
  if [ "$2" -gt 0 ]; then xdotool click --repeat "$2" --delay 30 "$1"; fi
}

click_in_window() { click_at $((OX + WX + $1)) $((OY + WY + $2)); }

# checkbox_state <shot> <dx> <dy>: "checked", "unchecked" or "no box" for the
# 22-pixel box whose top-left corner is at (dx, dy) in the window. Inside the
# box every pixel is the frame (green 50, FrameBg over the window) or the
# check mark drawn over it (green 150, CheckMark); the window is near black.
checkbox_state() {
  local lo hi
  read -r lo hi <<<"$(convert "$1" -crop "14x14+$((WX + $2 + 4))+$((WY + $3 + 4))" +repage \
    -format '%[fx:int(255*minima.g)] %[fx:int(255*maxima.g)]' info:)"
  if [ "$lo" -lt 40 ] || [ "$hi" -gt 170 ]; then echo "no box"
  elif [ "$hi" -ge 120 ]; then echo checked
  else echo unchecked; fi
}

# Closed nodes: scrolled down, the three headers are the last rows.
scroll 5 10
click_in_window 60 $((WH - 16))  # "other settings"
scroll 5 10
quiet_shot "$work/yolo_before.png"
[ "$(checkbox_state "$work/yolo_before.png" 29 $((WH - 144)))" = checked ] || fail "YOLO not checked at start"

# Back up to "output files config", one notch below the top.
scroll 4 20
scroll 5 1
click_in_window 60 226  # "output files config"
scroll 5 2
quiet_shot "$work/copy_before.png"
[ "$(checkbox_state "$work/copy_before.png" 29 144)" = checked ] || fail "copy not checked at start"
click_in_window 40 155  # "copy original input images"
quiet_shot "$work/copy_after.png"
[ "$(checkbox_state "$work/copy_after.png" 29 144)" = unchecked ] || fail "copy still checked after the click"

scroll 5 30
quiet_shot "$work/yolo_after.png"
[ "$(checkbox_state "$work/yolo_after.png" 29 $((WH - 144)))" = unchecked ] || fail "YOLO still checked after unchecking copy"

velmora_close
echo "PASS"
