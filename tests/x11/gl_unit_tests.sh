#!/usr/bin/env bash
# Runs the unit tests that need a real OpenGL context (suites whose name ends
# in "Gl", left out of the plain test list) under Xvfb with Mesa. Each must
# run and pass: one that skips itself (no context) fails this test.
set -euo pipefail
binary_dir="$2"
. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1
out="$(mktemp)"
trap 'rm -f "$out"; kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null' EXIT
"$binary_dir/tests/velmora_tests" --gtest_filter='*Gl.*' | tee "$out"
ran=$(grep -c '^\[       OK \]' "$out" || true)
[ "$ran" -gt 0 ] || { echo "FAIL: no GL test ran" >&2; exit 1; }
if grep -q '^\[  SKIPPED \]' "$out"; then
  echo "FAIL: GL tests were skipped" >&2
  exit 1
fi
echo "PASS: $ran GL tests"
