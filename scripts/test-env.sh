#!/usr/bin/env bash
# Runs a command inside a private test environment: a temporary home, a
# private session bus with an unlocked keyring holding nothing of the user's,
# and an X server when there is no display. Nothing of the real user's
# keyring, data directory or desktop is touched.
set -euo pipefail

if [[ -z "${KELO_TEST_ENV_INNER:-}" ]]; then
  tmp=$(mktemp -d /tmp/kelo-test.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/home" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  export KELO_TEST_TMP="$tmp" KELO_TEST_ENV_INNER=1
  export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
  export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime"
  export NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 LIBGL_ALWAYS_SOFTWARE=1
  # Tests stay on loopback: the program's update check goes to a closed local port,
  export KELO_UPDATER_ENDPOINT=https://127.0.0.1:9/releases/latest.json
  # and npm does not ask its registry for a newer npm.
  export NPM_CONFIG_UPDATE_NOTIFIER=false
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the private bus: unlock a fresh login keyring with a random password.
password=$(head -c 24 /dev/urandom | base64)
eval "$(printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL
# The daemon to stop at the end is the one serving this bus: other test runs
# side by side have keyrings of their own, started at the same moment.
keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
  | awk '/uint32/ { print $2 }' || true)

xvfb_pid=""
xvfb_log=""
if [[ -z "${DISPLAY:-}" ]]; then
  # The X server takes a free display itself and names it once it accepts
  # clients, so test runs side by side never share one (and its keyboard).
  display_file="$KELO_TEST_TMP/display"
  xvfb_log="$KELO_TEST_TMP/xvfb.log"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$display_file" >"$xvfb_log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do [[ -s "$display_file" ]] && break; sleep 0.1; done
  if [[ ! -s "$display_file" ]]; then
    echo "test-env: the X server did not start within 30 s" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$display_file")"
fi

status=0
"$@" || status=$?
# A failed run shows what the X server said, in case it refused a client.
if [[ $status -ne 0 && -n "$xvfb_pid" && -s "$xvfb_log" ]]; then
  echo "test-env: the X server's output:" >&2
  tail -n 40 "$xvfb_log" >&2
fi
[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
[[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null || true
exit $status
