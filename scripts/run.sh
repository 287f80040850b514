#!/usr/bin/env bash
# Sets up, builds the program alone (not the tests or benchmarks) and starts
# it from the build directory, which holds the fonts/ and icons/ the program
# reads from its working directory.  Usage: run.sh [-j N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/jobs_option.sh"
"$here/scripts/setup.sh"
VELMORA_TARGET=velmora "$here/scripts/build.sh"
cd "$here/build"
echo "run: starting build/velmora"
exec ./velmora
