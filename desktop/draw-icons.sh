#!/usr/bin/env bash
# Redraws the desktop's icons of the program: the lens of res/lentora.png (drawn by
# res/draw-images.sh) as a scalable SVG written here by hand, and the PNG sizes of the hicolor
# theme rendered from it with rsvg-convert (Debian package librsvg2-bin). The committed files
# are what the build installs; this script only records how they were made.
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 22 24 32 48 64 128 256 512)

# The geometry of res/draw-images.sh on its 256 x 256 canvas: the outer ring, the grey ring and
# the dark rim, the glass (a radial gradient reaching its dark end at 80 from the centre, cut off
# at 74), then a highlight and a small reflection over the glass.
mkdir -p icons
cat > icons/lentora.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <radialGradient id="glass" gradientUnits="userSpaceOnUse" cx="128" cy="128" r="80">
      <stop offset="0" stop-color="#5fb4ee"/>
      <stop offset="1" stop-color="#0a2747"/>
    </radialGradient>
  </defs>
  <circle cx="128" cy="128" r="120" fill="#20252c"/>
  <circle cx="128" cy="128" r="100" fill="#8c96a5"/>
  <circle cx="128" cy="128" r="90" fill="#161a20"/>
  <circle cx="128" cy="128" r="74" fill="url(#glass)"/>
  <ellipse cx="98" cy="96" rx="22" ry="14" fill="#ffffff" fill-opacity="0.69"/>
  <circle cx="156" cy="158" r="8" fill="#ffffff" fill-opacity="0.44"/>
</svg>
SVG

for n in "${sizes[@]}"; do
  mkdir -p "icons/hicolor/${n}x${n}/apps"
  rsvg-convert --width "$n" --height "$n" --format png --output "icons/hicolor/${n}x${n}/apps/lentora.png" icons/lentora.svg
done
