#!/usr/bin/env bash
# Installs what building and testing Kelo needs: Debian packages and the page's
# npm packages. Idempotent: a second run only checks and returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain and test framework
  g++ cmake make pkg-config googletest libgtest-dev libgmock-dev
  # back-end libraries
  libsqlite3-dev nlohmann-json3-dev libsecret-1-dev libssh-dev libsodium-dev
  libbrotli-dev brotli libcurl4-openssl-dev ca-certificates
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # test services: private session bus with a keyring, X server, WebDriver, sshd, browser
  dbus gnome-keyring libsecret-tools xvfb xauth webkit2gtk-driver xdotool xclip
  openssh-server openssh-client chromium
  # the updater's tests: a local HTTPS server with a throwaway certificate
  python3 openssl
  # the install test: checking the desktop entry and the AppStream metainfo
  desktop-file-utils appstream
  # page build
  nodejs npm
  # a Turkish locale, whose case rules text handling must not follow
  locales
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# node and npm may come from elsewhere than Debian; only ask apt when they are absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qx 'tr_TR.utf8'; then
  echo "setup: generating the tr_TR.UTF-8 locale"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi

ui="$root/apps/desktop/ui"
if [[ -f "$ui/package-lock.json" ]]; then
  if [[ ! -f "$ui/node_modules/.package-lock.json" || "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]]; then
    echo "setup: npm ci in apps/desktop/ui"
    (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
