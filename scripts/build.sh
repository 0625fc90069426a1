#!/usr/bin/env bash
# Builds the page (when present) and every native target into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELO_BUILD_DIR:-$root/build}

ui="$root/apps/desktop/ui"
if [[ -f "$ui/package.json" ]]; then
  (cd "$ui" && npm run --silent build)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${KELO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "$(nproc)"
