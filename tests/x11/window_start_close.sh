#!/usr/bin/env bash
# Starts the real program in a window under Xvfb, checks that it draws, asks
# it to close the way a window manager does and checks its exit and last line.
# Runs without the font and with a broken one check their lines.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

# run_case <dir> <with_font>: starts velmora in <dir>, checks it, closes it.
run_case() {
  velmora_start "$1" "$2"
  [ "$(window_size)" = "1280 720" ] || fail "window size is $(window_size), expected 1280 720"
  local mean
  quiet_shot "$1/shot.png"
  mean=$(convert "$1/shot.png" -colorspace Gray -format '%[fx:int(mean*255)]' info:)
  [ "$mean" -gt 10 ] || fail "screenshot is blank (mean $mean)"
  velmora_close
}

# 1. With fonts/ and icons/ in the working directory.
run_case "$work/full" 1
if grep -q "missing file: fonts/DroidSans.ttf" "$work/full/stdout.txt"; then fail "font reported missing"; fi

# 2. Without the font: the line appears and the program still runs.
run_case "$work/nofont" 0
grep -qx "missing file: fonts/DroidSans.ttf" "$work/nofont/stdout.txt" || fail "no missing-font line"

# 3. A font file of random bytes: a line, the built-in font, no abort.
mkdir -p "$work/badfont/fonts"
head -c 65536 /dev/urandom >"$work/badfont/fonts/DroidSans.ttf"
run_case "$work/badfont" 0
grep -q "^unusable font file: fonts/DroidSans.ttf (" "$work/badfont/stdout.txt" || fail "no unusable-font line"

echo "PASS"
