#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, then runs every
# native test and every page test inside the private test environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELO_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

status=0
"$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?

ui="$root/apps/desktop/ui"
if [[ -f "$ui/package.json" ]] && grep -q '"test"' "$ui/package.json"; then
  "$root/scripts/test-env.sh" bash -c "cd '$ui' && npm run --silent test" || status=$?
fi
exit $status
