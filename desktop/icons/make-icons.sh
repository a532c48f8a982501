#!/bin/sh
# Draws Vorna's mark (a white "V" chevron with a spark on a violet rounded square)
# and writes every icon file the program and its installation use:
#   32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico icon-256.rgba
# Needs ImageMagick (convert) and icnsutils (png2icns). Run from anywhere.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Master image at 1024 x 1024.
convert -size 1024x1024 gradient:'#6d4aff-#2b1a7a' \
  \( -size 1024x1024 xc:black -fill white -draw 'roundrectangle 48,48 975,975 200,200' \) \
  -alpha off -compose CopyOpacity -composite -compose over \
  -fill none -stroke white -strokewidth 120 -draw 'stroke-linecap round stroke-linejoin round polyline 280,300 512,760 744,300' \
  -stroke none -fill '#ffd166' -draw 'circle 836,196 836,262' \
  "$tmp/master.png"

for size in 16 32 48 64 128 256 512; do
  convert "$tmp/master.png" -filter Lanczos -resize ${size}x${size} \
    -depth 8 -define png:color-type=6 -strip "$tmp/icon-$size.png"
done

cp "$tmp/icon-32.png" 32x32.png
cp "$tmp/icon-128.png" 128x128.png
cp "$tmp/icon-256.png" 128x128@2x.png
convert "$tmp/icon-256.png" "$tmp/icon-128.png" "$tmp/icon-64.png" "$tmp/icon-48.png" \
  "$tmp/icon-32.png" "$tmp/icon-16.png" icon.ico
png2icns icon.icns "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" \
  "$tmp/icon-128.png" "$tmp/icon-256.png" "$tmp/icon-512.png" >/dev/null
# The default window icon compiled into the program: raw RGBA, rows top to bottom.
convert "$tmp/icon-256.png" -depth 8 rgba:icon-256.rgba
