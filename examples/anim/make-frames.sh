#!/bin/sh
# Draws the example animation walk0001.pcx ... walk0016.pcx: a ball that
# bounces from left to right across the middle 256 columns of a 320 x 200
# picture, over a floor, casting a shadow. Every frame has the same 256-colour
# palette order; only the ball's own entry (colour 2) changes between red,
# orange and yellow, so some frames differ from the one before in the palette
# as well as in the tiles.
#
# Needs ImageMagick (convert) to draw and netpbm (ppmtopcx) to write the
# 8-bit PCX files. Run it in this folder: sh make-frames.sh
set -eu
cd "$(dirname "$0")"

frames=16
sky="16 24 64"
floor="32 128 48"
shadow="16 64 24"

palette() {  # $1: the ball's colour as "r g b"
  {
    echo "P3 256 1 255"
    echo "$sky"; echo "$floor"; echo "$1"; echo "$shadow"
    # The unused entries: a grey ramp, distinct from the four above.
    i=4
    while [ $i -lt 256 ]; do echo "$i $i $i"; i=$((i + 1)); done
  } > palette.ppm
}

rgb() { echo "rgb($(echo "$1" | tr ' ' ','))"; }

n=1
while [ $n -le $frames ]; do
  # From column 48 to 272 in equal steps; up and down four times.
  x=$((48 + (n - 1) * 224 / (frames - 1)))
  phase=$(((n - 1) % 4))
  case $phase in 0) y=140 ;; 1) y=100 ;; 2) y=80 ;; 3) y=100 ;; esac
  case $(((n - 1) / 4 % 3)) in
    0) ball="224 40 32" ;;
    1) ball="240 144 24" ;;
    2) ball="248 224 56" ;;
  esac
  palette "$ball"
  name=$(printf 'walk%04d.pcx' $n)
  convert -size 320x200 "xc:$(rgb "$sky")" +antialias \
    -fill "$(rgb "$floor")" -draw "rectangle 0,160 319,199" \
    -fill "$(rgb "$shadow")" -draw "ellipse $x,164 $((20 - (140 - y) / 8)),4 0,360" \
    -fill "$(rgb "$ball")" -draw "circle $x,$y $((x + 16)),$y" \
    ppm:- | ppmtopcx -8bit -palette=palette.ppm > "$name"
  n=$((n + 1))
done
rm -f palette.ppm
