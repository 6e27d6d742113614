#!/bin/sh
# Draws the calibration client's logo with ImageMagick: the suite's pen nib
# on its green disc (as in the tray icon) beside the name. The PNG beside
# this script is its output, committed; run it again after a change here.
set -eu
cd "$(dirname "$0")"
convert -size 220x60 xc:none \
  -fill '#2e9d4f' -stroke '#1b2540' -strokewidth 2 -draw 'circle 30,30 30,6' \
  -fill white -stroke none -draw 'polygon 21,40 35,17 42,24 26,44' \
  -fill '#1b2540' -draw 'polygon 21,40 26,44 17,48' \
  -fill white -font DejaVu-Sans-Bold -pointsize 34 -annotate +64+42 'Skrib' \
  Skrib_tech_logo.png

# A target already tapped: a green dot the size of the grey one, with a tick.
convert -size 24x24 xc:none \
  -fill '#2e9d4f' -stroke white -strokewidth 2 -draw 'circle 12,12 12,2' \
  -fill none -stroke white -strokewidth 2 -draw 'polyline 7,12 11,16 17,8' \
  done_dot.png
