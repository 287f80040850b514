#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $1; further
# arguments go to cmake's configure step).
#   VELMORA_JOBS    the most compile jobs at once (default: ninja's, about one
#                   per core); each can take close to 1 GB of memory
#   VELMORA_TARGET  build only this target (default: everything)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

build_args=()
if [ -n "${VELMORA_JOBS:-}" ]; then
  if ! [[ "$VELMORA_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "build: VELMORA_JOBS must be a whole number of at least 1, not '$VELMORA_JOBS'" >&2
    exit 2
  fi
  build_args+=(-j "$VELMORA_JOBS")
fi
if [ -n "${VELMORA_TARGET:-}" ]; then build_args+=(--target "$VELMORA_TARGET"); fi

echo "build: configuring $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
echo "build: building ${VELMORA_TARGET:-everything}${VELMORA_JOBS:+, at most $VELMORA_JOBS jobs at once} ([done/steps] below)"
cmake --build "$build" "${build_args[@]}"
