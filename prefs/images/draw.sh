#!/bin/sh
# Draws the tray application's pictures with ImageMagick. The PNG and BMP
# files beside this script are its output, committed; run it again after a
# change here.
set -eu
cd "$(dirname "$0")"

# A tray icon: a pen nib on a disc of the state's colour, with a mark.
icon() {  # name colour [mark drawing options...]
  name=$1 colour=$2
  shift 2
  convert -size 64x64 xc:none \
    -fill "$colour" -stroke '#1b2540' -strokewidth 3 -draw 'circle 32,32 32,4' \
    -fill white -stroke none -draw 'polygon 22,44 38,18 46,26 28,48' \
    -fill '#1b2540' -draw 'polygon 22,44 28,48 18,52' \
    "$@" -resize 32x32 "$name"
}
icon palette_tray_icon_active.png '#2e9d4f'
icon statusconnect.png '#2e9d4f'
icon palette_tray_icon_disabled.png '#8a8f99' -stroke '#c62828' -strokewidth 6 -draw 'line 12,12 52,52'
icon statusdisconnect.png '#8a8f99' -stroke '#c62828' -strokewidth 6 -draw 'line 12,12 52,52'
icon palette_tray_icon_recording.png '#2e9d4f' -fill '#d32f2f' -stroke white -strokewidth 3 -draw 'circle 48,48 48,36'
# The service stopped: a grey disc with a square "stop" mark.
icon statusstopped.png '#8a8f99' -fill '#1b2540' -stroke white -strokewidth 3 -draw 'rectangle 36,36 60,60'
icon palette_tray_icon_paused.png '#2e9d4f' -fill '#f9a825' -stroke none -draw 'rectangle 38,36 44,60' -draw 'rectangle 50,36 56,60'

# Not supported: an exclamation mark on a warning triangle.
convert -size 64x64 xc:none \
  -fill '#f9a825' -stroke '#1b2540' -strokewidth 3 -draw 'polygon 32,4 61,58 3,58' \
  -fill '#1b2540' -stroke none -draw 'rectangle 29,20 35,42' -draw 'circle 32,50 32,46' \
  -resize 32x32 Exclamation.png

# The pens of the preferences, without words (the dialog names the
# buttons): the stylus with its two buttons, and the Wenboard pen.
pen() {  # name body-colour
  convert -size 260x120 xc:white \
    -fill "$2" -stroke '#1b2540' -strokewidth 2 -draw 'roundrectangle 30,50 220,74 10,10' \
    -fill '#1b2540' -draw 'polygon 220,52 250,62 220,72' \
    -fill '#4f6bd8' -draw 'roundrectangle 120,42 146,52 3,3' -draw 'roundrectangle 156,44 170,52 3,3' \
    "$1"
}
pen projectionpanel.png '#e8ebf2'
pen projectionpanel_wenboard.png '#fde3c8'

# The scrapbook button: an open book.
convert -size 64x64 xc:'#f4f6fb' \
  -fill white -stroke '#1b2540' -strokewidth 2 -draw 'polygon 8,16 32,22 32,54 8,48' -draw 'polygon 56,16 32,22 32,54 56,48' \
  -stroke '#4f6bd8' -draw 'line 14,26 28,29' -draw 'line 14,33 28,36' -draw 'line 36,29 50,26' -draw 'line 36,36 50,33' \
  BMP3:Scrapbook_Up.bmp
