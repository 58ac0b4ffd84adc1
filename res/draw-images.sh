#!/usr/bin/env bash
# Redraws the program's two pictures with ImageMagick 6: the application icon (a camera lens,
# 32 x 32, the size the window draws it at) and the banner (345 x 36, RGBA with 8 bits per channel,
# not interlaced, carrying the sRGB profile from the icc-profiles-free package). The committed
# files are what the build uses; this script only records how they were made.
set -euo pipefail
cd "$(dirname "$0")"
profile=/usr/share/color/icc/sRGB.icc
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
book=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn at 8x and scaled down, so the circles get smooth edges.
lens() {  # lens SIZE CENTRE_X CENTRE_Y SCALE OUTPUT
  local s=$4
  convert -size "$1x$1" xc:none \
    -fill '#20252c' -draw "circle $2,$3 $2,$(( $3 - 120 * s / 8 ))" \
    -fill '#8c96a5' -draw "circle $2,$3 $2,$(( $3 - 100 * s / 8 ))" \
    -fill '#161a20' -draw "circle $2,$3 $2,$(( $3 - 90 * s / 8 ))" \
    \( -size "$(( 160 * s / 8 ))x$(( 160 * s / 8 ))" radial-gradient:'#5fb4ee-#0a2747' \
       \( -size "$(( 160 * s / 8 ))x$(( 160 * s / 8 ))" xc:black -fill white \
          -draw "circle $(( 80 * s / 8 )),$(( 80 * s / 8 )) $(( 80 * s / 8 )),$(( 6 * s / 8 ))" \) \
       -alpha off -compose CopyOpacity -composite \) \
    -gravity center -compose Over -composite -gravity northwest \
    -fill '#ffffffb0' -draw "ellipse $(( $2 - 30 * s / 8 )),$(( $3 - 32 * s / 8 )) $(( 22 * s / 8 )),$(( 14 * s / 8 )) 0,360" \
    -fill '#ffffff70' -draw "circle $(( $2 + 28 * s / 8 )),$(( $3 + 30 * s / 8 )) $(( $2 + 28 * s / 8 )),$(( $3 + 22 * s / 8 ))" \
    "$5"
}

lens 256 128 128 8 "$work/icon-large.png"
convert "$work/icon-large.png" -filter Lanczos -resize 32x32 -strip PNG32:lentora.png

# Banner: a soft gradient with rounded corners, the lens at the left and the wordmark beside it.
convert -size 2760x288 gradient:'#f4f9fe-#d3e6f7' -rotate 90 -resize 2760x288\! "$work/ground.png"
convert -size 2760x288 xc:black -fill white -draw "roundrectangle 0,0 2759,287 64,64" "$work/mask.png"
convert "$work/ground.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/card.png"
lens 256 128 128 8 "$work/badge.png"
convert "$work/card.png" \
  \( "$work/badge.png" -resize 224x224 \) -gravity west -geometry +72+0 -compose Over -composite \
  -font "$bold" -pointsize 170 -fill '#16324f' -gravity west -annotate +340+0 'Lentora' \
  -font "$book" -pointsize 84 -fill '#4a6a8a' -gravity east -annotate +96+0 'referral photographs' \
  -filter Lanczos -resize 345x36\! "$work/banner-rgba.png"
convert "$work/banner-rgba.png" -strip -profile "$profile" -interlace none \
  -define png:exclude-chunk=date,time,bKGD,cHRM PNG32:banner.png
