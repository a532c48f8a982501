#!/bin/sh
# Draws the logo source (small_logo.png) and encodes the page's WebP copy.
# Needs ImageMagick's convert and cwebp (Debian packages imagemagick, webp).
set -e
cd "$(dirname "$0")"
convert -size 355x323 xc:none \
  \( -size 323x307 gradient:'#2F5BFF'-'#1C1F2A' \) -geometry +16+8 -compose over -composite \
  \( -size 355x323 xc:black -fill white -draw "roundrectangle 16,8 338,314 72,72" \) \
  -alpha off -compose copy_opacity -composite \
  -fill white -draw "polygon 92,86 150,86 177,186 205,86 263,86 205,246 150,246" \
  -fill 'rgba(245,241,234,0.85)' -draw "circle 274,238 274,258" \
  png32:small_logo.png
cwebp -quiet -q 80 -alpha_q 100 small_logo.png -o ../src/assets/small_logo.webp
