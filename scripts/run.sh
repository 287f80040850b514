#!/usr/bin/env bash
# Sets up, builds and starts the program from the build directory, which holds
# the fonts/ and icons/ the program reads from its working directory.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "$here/build"
exec ./velmora
