#!/usr/bin/env bash
# Renders the monogram (assets/monogram.svg) into the application icons: PNGs at every size the Windows
# icon group needs (assets/icons/icon-N.png) and the 32x32 raw RGBA window icon the host embeds.
# The outputs are committed; run this only after changing the monogram. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."

magick=/usr/bin/convert
[[ -x $magick ]] || magick=$(command -v convert)
source=assets/monogram.svg
out=assets/icons
mkdir -p "$out"

for size in 16 24 32 48 64 256; do
  # Render large then scale down, so small sizes are antialiased from the full shape.
  "$magick" -background none -density 384 "$source" -resize "${size}x${size}" -strip "PNG32:$out/icon-$size.png"
done

# Straight (non-premultiplied) RGBA, rows top to bottom: what GdkPixbuf takes as it is.
"$magick" "$out/icon-32.png" -depth 8 "RGBA:$out/icon-32.rgba"
size=$(stat -c %s "$out/icon-32.rgba")
if [[ $size != 4096 ]]; then
  echo "make-icons: icon-32.rgba has $size bytes, expected 4096" >&2
  exit 1
fi
echo "make-icons: wrote $out"
