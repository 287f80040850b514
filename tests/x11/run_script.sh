#!/usr/bin/env bash
# The first start as a newcomer makes it: ./scripts/run.sh in a fresh copy of
# the sources builds the program (with its fonts and icons) and starts it; the
# build made nothing else, no test or benchmark program in particular.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
copy="$work/sources"
mkdir -p "$copy"
for item in CMakeLists.txt scripts src tests bench tools icons fuzz; do
  [ -e "$source_dir/$item" ] && cp -r "$source_dir/$item" "$copy/"
done

VELMORA_WORKDIR="$copy/build"
mkdir -p "$VELMORA_WORKDIR"
"$copy/scripts/run.sh" -j "$(nproc)" >"$work/run-stdout.txt" 2>"$work/run-stderr.txt" &
VELMORA_PID=$!

# The build takes as long as the machine needs; what ends a hang here is the
# test's own time limit. The program's lines follow the build's in the output.
until VELMORA_WID=$(xdotool search --name '^Velmora by Dravel$' 2>/dev/null | head -n1) && [ -n "$VELMORA_WID" ]; do
  kill -0 "$VELMORA_PID" 2>/dev/null ||
    fail "run.sh ended before the window appeared: $(tail -n 20 "$work/run-stderr.txt")"
  sleep 0.2
done
ln -sf "$work/run-stdout.txt" "$VELMORA_WORKDIR/stdout.txt"
ln -sf "$work/run-stderr.txt" "$VELMORA_WORKDIR/stderr.txt"
wait_until "the window is not resized to 1280 x 720" _velmora_window_sized
wait_for_frame
velmora_close

grep -q "^run: starting build/velmora$" "$work/run-stdout.txt" || fail "run.sh did not say it starts the program"
grep -q "^\[[0-9]*/[0-9]*\]" "$work/run-stdout.txt" || fail "the build showed no progress"
if grep -q "missing file" "$work/run-stdout.txt"; then fail "the program missed a file: $(grep 'missing file' "$work/run-stdout.txt")"; fi

# What the build made: the program, its font and icons, and no other program.
b="$VELMORA_WORKDIR"
[ -x "$b/velmora" ] || fail "no build/velmora"
[ -s "$b/fonts/DroidSans.ttf" ] || fail "no build/fonts/DroidSans.ttf"
for icon in "$source_dir"/icons/*.png; do
  cmp -s "$icon" "$b/icons/$(basename "$icon")" || fail "build/icons/$(basename "$icon") is not the project's"
done
made=$(find "$b" -path "$b/CMakeFiles" -prune -o -type f \( -perm -u+x -o -name '*.a' \) -print | sed "s|^$b/||" | sort | tr '\n' ' ')
[ "$made" = "libvelmora_core.a velmora " ] || fail "the build made more than the program: $made"

echo "PASS"
