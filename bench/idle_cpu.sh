#!/usr/bin/env bash
# The program at rest: started under Xvfb (Mesa's software renderer, which
# ignores the swap interval), no image, no input; prints the processor time
# it takes (all its threads) per second of wall-clock time, against the
# target of at most 0.5. Given a second program (an earlier build), measures
# that one in the same run as the baseline.
#
#   bench/idle_cpu.sh <velmora> <build dir> [<baseline velmora>]
#   cmake --build build --target bench_idle_cpu
set -euo pipefail
. "$(dirname "$0")/../tests/x11/lib/setup.sh" "$(realpath "$1")" "$(realpath "$2")"
baseline="${3:+$(realpath "$3")}"
seconds=5
target=0.5

# cpu_seconds <pid>: user and system time of the process so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# idle_load <velmora>: processor seconds per wall-clock second at rest.
idle_load() {
  VELMORA="$1"
  velmora_start "$work/run-$RANDOM"
  local c0 c1 t0 t1
  c0=$(cpu_seconds "$VELMORA_PID"); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu_seconds "$VELMORA_PID"); t1=$(date +%s.%N)
  velmora_close
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f", (c1 - c0) / (t1 - t0) }'
}

load=$(idle_load "$VELMORA")
echo "idle: $load processor seconds per second over ${seconds} s (target <= $target; $(awk -v a="$load" -v b="$target" 'BEGIN { printf "%.2f", a / b }') of the target)"
if [ -n "$baseline" ]; then
  base=$(idle_load "$baseline")
  echo "baseline $baseline: $base processor seconds per second ($(awk -v a="$base" -v b="$load" 'BEGIN { printf "%.1f", a / b }') times this build)"
fi
awk -v a="$load" -v b="$target" 'BEGIN { exit !(a <= b) }' || { echo "above the target"; exit 1; }
