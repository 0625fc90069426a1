#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELO_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

program="$build/apps/desktop/kelo"
if [[ ! -x "$program" ]]; then
  echo "run: the back end is built; the window comes with the window shell."
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting Kelo under Xvfb (a virtual X server)."
  exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" "$program"
fi
exec "$program"
