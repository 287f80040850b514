#!/usr/bin/env bash
# Starts the real program in a window under Xvfb, checks that it draws, asks
# it to close the way a window manager does and checks its exit and last line.
# Runs without the font and with a broken one check their lines; runs with
# "imgui.ini" a FIFO or a link to a device check that it is kept what it is.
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

# 4. "imgui.ini" a FIFO: the program starts without waiting for a writer,
# answers a close, says why the layout is not kept, and the FIFO stays.
mkdir -p "$work/fifo"
mkfifo "$work/fifo/imgui.ini"
run_case "$work/fifo" 1
[ -p "$work/fifo/imgui.ini" ] || fail "imgui.ini is no longer a FIFO"
grep -qx "cannot save imgui.ini: it is a FIFO (a named pipe), not a regular file" "$work/fifo/stdout.txt" ||
  fail "no line says why the layout was not saved"

# 5. "imgui.ini" a link to a device made as the null device (only root makes
# one): the layout is thrown away and the device stays what it is.
mkdir -p "$work/null/devices"
if mknod "$work/null/devices/null" c 1 3 2>/dev/null; then
  ln -s devices/null "$work/null/imgui.ini"
  run_case "$work/null" 1
  [ -c "$work/null/devices/null" ] && [ "$(stat -c %t:%T "$work/null/devices/null")" = "1:3" ] ||
    fail "the device was replaced"
  [ "$(ls -A "$work/null/devices")" = "null" ] || fail "files beside the device: $(ls -A "$work/null/devices")"
  if grep -q "imgui.ini" "$work/null/stdout.txt"; then fail "a line about imgui.ini: $(grep imgui.ini "$work/null/stdout.txt")"; fi
fi

echo "PASS"
