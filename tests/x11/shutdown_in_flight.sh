#!/usr/bin/env bash
# Closing the window while everything works: an export of large images
# running, an automatic selection job walking a folder of large images not
# seen before, and large images loading for the canvas. The program ends with
# exit code 0 and "bye!" last, having stopped the work in flight; in a
# sanitizer build the run fails on any report of theirs (they end the program
# with an error code, or write to standard error). How long the shut-down
# takes is measured by bench/shutdown_time.sh.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"
. "$(dirname "$0")/lib/in_flight.sh"

start_work_in_flight "$work/run"
log="$work/run/stdout.txt"

velmora_close
if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:" "$work/run/stderr.txt"; then
  fail "sanitizer report: $(head -n 20 "$work/run/stderr.txt")"
fi

# The work was in flight when the window closed.
grep -qF "ExporterTask::saveData: export ended: stopped" "$log" || fail "the export had ended before the close"
second=$(( $(auto_select_rectangles) - 40 ))
echo "the second job had placed $second of 640 rectangles"
[ "$second" -lt 640 ] || fail "the second job had ended before the close ($second rectangles)"
echo "PASS"
