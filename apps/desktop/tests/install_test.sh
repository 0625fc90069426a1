#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what a desktop
# needs from it, then makes the Debian package and checks its fields.
#   install_test.sh <build folder> <application id> <package name>
set -euo pipefail
build=$1 id=$2 package=$3
work=$(mktemp -d /tmp/kelo-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "PASS $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
has_line() { grep -qxF "$2" "$1"; }
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

check "the program is installed under bin/" test -x "$prefix/bin/kelo"
check "the web-process extension is installed" test -f "$prefix/lib/$package/webext/libkelo_shell_webext.so"
check "the desktop entry is valid" desktop-file-validate "$entry"
for line in "Name=Kelo" "Comment=Kelo: cliente SSH de escritorio" "Exec=kelo" "Icon=$id" "Terminal=false" \
            "StartupWMClass=$id"; do
  check "the desktop entry holds $line" has_line "$entry" "$line"
done
check "the metainfo is valid" appstreamcli validate --no-net "$metainfo"
check "the metainfo launches the desktop entry" grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  check "the ${size}x${size} icon is a ${size}x${size} PNG" test "$(png_size "$icon" 2>&1)" = "${size}x${size}"
done
check "the 128x128@2 icon is a 256x256 PNG" test "$(png_size "$prefix/share/icons/hicolor/128x128@2/apps/$id.png")" = 256x256
check "the scalable icon is installed" test -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg"

# The installed program loads the installed web-process extension (not the
# build folder's): its web process maps the file. Needs the display of
# scripts/test-env.sh.
extension=$prefix/lib/$package/webext/libkelo_shell_webext.so
web_process_maps() {  # the extension's path as the program's web process maps it, once it does
  local pid=$1 child found
  for _ in $(seq 600); do
    for child in $(pgrep -P "$pid" || true); do
      found=$(grep -o '/[^ ]*libkelo_shell_webext\.so' "/proc/$child/maps" 2>/dev/null | head -1 || true)
      [[ -n $found ]] && { echo "$found"; return; }
    done
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}
XDG_DATA_HOME=$work/data "$prefix/bin/kelo" >"$work/kelo.log" 2>&1 &
kelo_pid=$!
mapped=$(web_process_maps "$kelo_pid")
kill "$kelo_pid" 2>/dev/null || true
wait "$kelo_pid" 2>/dev/null || true
check "the installed program loads the installed extension" test "$mapped" = "$extension"
[[ $mapped == "$extension" ]] || { echo "mapped: ${mapped:-nothing}"; cat "$work/kelo.log"; }

# The package, made as CI makes it.
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
deb=$(ls "$work"/deb/"${package}"_*.deb)
info=$(dpkg-deb --info "$deb")
grep -E '^ [A-Z][A-Za-z-]+:' <<<"$info"
check "the package is named $package" grep -qx " Package: $package" <<<"$info"
check "the package depends on the runtime libraries" grep -qx \
  " Depends: libgtk-3-0, libwebkit2gtk-4.1-0 (>= 2.40), libssh-4, libsecret-1-0, libsodium23, libbrotli1, libcurl4, libsqlite3-0" \
  <<<"$info"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in ./usr/bin/kelo "./usr/lib/$package/webext/libkelo_shell_webext.so" "./usr/share/applications/$id.desktop" \
            "./usr/share/metainfo/$id.metainfo.xml" "./usr/share/icons/hicolor/512x512/apps/$id.png"; do
  check "the package holds $file" grep -qxF "$file" <<<"$contents"
done

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
