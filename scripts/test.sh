#!/usr/bin/env bash
# Sets up, builds everything and runs every test.  Usage: test.sh [-j N]
# (N also bounds how many tests run at once).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/jobs_option.sh"
"$here/scripts/setup.sh"
VELMORA_TARGET= "$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure -j "${VELMORA_JOBS:-$(nproc)}"
