#!/usr/bin/env bash
# Closing the window while everything works: an export of large images
# running, an automatic selection job walking a folder of large images not
# seen before, and large images loading for the canvas. The program ends
# within a second of the close request (in a build without sanitizers, which
# slow every step), with exit code 0 and "bye!" last; in a sanitizer build
# the run fails on any report of theirs (they end the program with an error
# code, or write to standard error).
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

folder="$(make_early_folder "$(home_directory)" velmora-x11-shutdown)"
remove_later "$folder"

# A sanitizer build works many times slower, frames too: the images it
# shows are smaller there, and the time is not checked.
sanitized=0
if ldd "$VELMORA" | grep -qE 'libasan|libtsan'; then sanitized=1; fi
size=3000x2000
[ "$sanitized" = 1 ] && size=1200x900

# Forty images in the folder; its sub-folder is empty at first.
convert -size $size gradient:navy-orange "$folder/photo00.png"
for i in $(seq -w 1 39); do cp "$folder/photo00.png" "$folder/photo$i.png"; done
mkdir "$folder/more"

velmora_start "$work/run"
log="$work/run/stdout.txt"
rect_lines() { grep -c "^AutoSelectModeUniformRandomPercent::getRect()" "$log" || true; }

browse_to "$folder"

# A first job, recursive, gives every image a rectangle to export.
toggle_window "Auto select"  # collapsed where the window is small
auto_select_recursive
auto_select_percent_mode
auto_select_scroll 5
auto_select_start_job
for _ in $(seq 1 600); do
  [ "$(rect_lines)" -ge 40 ] && break
  sleep 0.1
done
[ "$(rect_lines)" -eq 40 ] || fail "the first job placed $(rect_lines) rectangles, expected 40: $(grep -E "AutoSelect|incomingDirectoryPath" "$log" | tail -n 20)"
sleep 0.5

# Six hundred large images arrive in the sub-folder (links to one file, each
# a path of its own); a second job walks them, each seen for the first time.
convert -size 3000x2000 gradient:teal-plum "$folder/more/deep000.png"
for i in $(seq -w 1 599); do ln "$folder/more/deep000.png" "$folder/more/deep$i.png"; done
auto_select_start_job

# Another image is shown: it and its neighbours load.
click_at $(tree_row 3 5)

# The export of the forty images starts ("Auto select" collapsed again: its
# column has room for the export window then).
toggle_window "Auto select"
click_export
wait_for_log "ExporterTask::saveData outputDir=" 10 || fail "the export did not start"

# Close at once, and time it.
start=$(date +%s%N)
"$VELMORA_BINARY_DIR/tests/x11_close_window" "$VELMORA_WID"
for _ in $(seq 1 3000); do
  kill -0 "$VELMORA_PID" 2>/dev/null || break
  sleep 0.01
done
end=$(date +%s%N)
if kill -0 "$VELMORA_PID" 2>/dev/null; then kill -9 "$VELMORA_PID"; fail "velmora did not end within 30 s of the close request"; fi
rc=0
wait "$VELMORA_PID" || rc=$?
ms=$(( (end - start) / 1000000 ))
echo "ended ${ms} ms after the close request"

[ "$rc" -eq 0 ] || fail "exit code $rc"
[ "$(tail -n1 "$log")" = "bye!" ] || fail "last line of standard output is '$(tail -n1 "$log")', expected 'bye!'"
if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:" "$work/run/stderr.txt"; then
  fail "sanitizer report: $(head -n 20 "$work/run/stderr.txt")"
fi

# The work was in flight when the window closed.
grep -qF "ExporterTask::saveData: export ended: stopped" "$log" || fail "the export had ended before the close"
second=$(( $(rect_lines) - 40 ))
echo "the second job had placed $second of 640 rectangles"
[ "$second" -lt 640 ] || fail "the second job had ended before the close ($second rectangles)"

if [ "$sanitized" = 1 ]; then
  echo "sanitizer build: the time is not checked"
else
  [ "$ms" -le 1000 ] || fail "velmora took ${ms} ms to end"
fi
echo "PASS"
