#!/bin/sh
# Draws the menu icons of the tray application and the calibration client
# with ImageMagick, in the hicolor sizes. The PNG files beside this script
# are its output, committed; run it again after a change here.
#   skrib-stylus-preference  the tray icon of a connected receiver
#                            (prefs/images/draw.sh), drawn large
#   skrib-calibration        the calibration client's yellow target
#                            (calibrationClient/images/target_yellow.png)
set -eu
cd "$(dirname "$0")"
sizes="16 22 24 32 48 64 128 256"

# Both are drawn on a 256-pixel canvas, then scaled down to each size.
convert -size 256x256 xc:none \
  -fill '#2e9d4f' -stroke '#1b2540' -strokewidth 12 -draw 'circle 128,128 128,16' \
  -fill white -stroke none -draw 'polygon 88,176 152,72 184,104 112,192' \
  -fill '#1b2540' -draw 'polygon 88,176 112,192 72,208' \
  skrib-stylus-preference-256.png
convert -size 256x256 xc:none \
  -fill none -stroke '#f5d000' -strokewidth 22 -draw 'circle 128,128 128,40' \
  -strokewidth 16 -draw 'line 128,8 128,88' -draw 'line 128,168 128,248' \
  -draw 'line 8,128 88,128' -draw 'line 168,128 248,128' \
  -fill '#f5d000' -stroke none -draw 'circle 128,128 128,108' \
  skrib-calibration-256.png

for name in skrib-stylus-preference skrib-calibration; do
  for size in $sizes; do
    [ "$size" = 256 ] || convert "$name-256.png" -resize "${size}x${size}" "$name-$size.png"
  done
done
