#!/usr/bin/env bash
# Draws every icon file from apps/desktop/icons/icon.svg; its output is committed.
# Run it after changing the drawing. Needs librsvg2-bin, icoutils and icnsutils.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons="$root/apps/desktop/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sizes of the desktop's icon theme; 32 and 128 also stand in the bundle.
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$icons/icon.svg" -o "$icons/${size}x${size}.png"
done
cp "$icons/256x256.png" "$icons/128x128@2x.png"

icotool -c -o "$icons/icon.ico" "$icons"/{16x16,24x24,32x32,48x48,64x64,128x128}.png -r "$icons/256x256.png"
# png2icns chooses each entry by the picture's size.
cp "$icons"/{16x16,32x32,128x128,256x256,512x512}.png "$work/"
png2icns "$icons/icon.icns" "$work"/{16x16,32x32,128x128,256x256,512x512}.png >/dev/null

# The window's default icon: 32 x 32 straight (not premultiplied) RGBA, row by row, 4096 bytes.
python3 "$root/scripts/png_rgba.py" "$icons/32x32.png" "$icons/32x32.rgba"
