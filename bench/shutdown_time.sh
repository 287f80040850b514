#!/usr/bin/env bash
# How long the program takes to end after the close request, with work in
# flight (an export of large images, an automatic selection job over a large
# folder, large images loading: the scene of tests/x11/shutdown_in_flight.sh)
# against the baseline of the same program closed at rest, both in this run,
# under Xvfb. Prints both times and their ratio.
#
#   bench/shutdown_time.sh <velmora> <build dir>
#   cmake --build build --target bench_shutdown_time
set -euo pipefail
. "$(dirname "$0")/../tests/x11/lib/setup.sh" "$(realpath "$1")" "$(realpath "$2")"
. "$(dirname "$0")/../tests/x11/lib/in_flight.sh"

# close_ms: asks the program to close, sets CLOSE_MS to the milliseconds
# until its process ended, checks exit code 0 and "bye!".
close_ms() {
  local start end rc=0
  start=$(date +%s%N)
  "$VELMORA_BINARY_DIR/tests/x11_close_window" "$VELMORA_WID"
  while kill -0 "$VELMORA_PID" 2>/dev/null; do sleep 0.005; done
  end=$(date +%s%N)
  wait "$VELMORA_PID" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  [ "$(tail -n1 "$VELMORA_WORKDIR/stdout.txt")" = "bye!" ] || fail "'bye!' is not the last line"
  CLOSE_MS=$(( (end - start) / 1000000 ))
}

velmora_start "$work/idle"
close_ms
idle=$CLOSE_MS
start_work_in_flight "$work/busy"
close_ms
busy=$CLOSE_MS
grep -qF "ExporterTask::saveData: export ended: stopped" "$work/busy/stdout.txt" || echo "(the export had ended before the close)"
echo "shut-down at rest (baseline): $idle ms"
echo "shut-down with work in flight: $busy ms ($(awk -v a="$busy" -v b="$idle" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 1) }') times the baseline)"
