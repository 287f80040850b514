#!/usr/bin/env bash
# Runs the unit tests that need a real OpenGL context (suites whose name ends
# in "Gl"; they skip themselves without a display) under Xvfb with Mesa.
set -euo pipefail
binary_dir="$2"
. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1
"$binary_dir/tests/velmora_tests" --gtest_filter='*Gl.*' --gtest_also_run_disabled_tests=0
