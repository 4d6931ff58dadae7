#!/bin/sh
# Turns a folder of PNG frames (as GIMP, Aseprite or ImageMagick export them)
# into the numbered 320 x 200 256-colour PCX frames that animconv reads, all
# with one shared palette: BASE0001.pcx, BASE0002.pcx, ... in the name order
# of the PNG files (so number them with leading zeros: frame01.png, ...).
#   sh png-to-pcx.sh FOLDER BASE
# Frames of 256 x 200 pixels (what the console shows) are centred between
# 32 black columns on each side; frames of 320 x 200 are taken as they are.
# Transparent parts become black. Needs ImageMagick (convert).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: sh png-to-pcx.sh FOLDER BASE" >&2
  exit 2
fi
folder=$1
base=$2
case ${base##*/} in
  ?????*) echo "png-to-pcx.sh: BASE has at most four characters (animconv reads no more)" >&2; exit 2 ;;
esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One palette of at most 256 colours for all the frames together.
convert "$folder"/*.png -background black -alpha remove -gravity center -extent 320x200 \
  +append +dither -colors 256 -unique-colors "$tmp/palette.png"

# Every frame drawn with that palette (no dithering, so that what stays
# the same from frame to frame stays the same in the file too).
n=1
for frame in "$folder"/*.png; do
  convert "$frame" -background black -alpha remove -gravity center -extent 320x200 \
    +dither -remap "$tmp/palette.png" -type Palette "$base$(printf %04d $n).pcx"
  n=$((n + 1))
done
