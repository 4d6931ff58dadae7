#!/bin/sh
# Turns a folder of PNG frames (as GIMP, Aseprite or ImageMagick export them)
# into the numbered 320 x 200 256-colour PCX frames that animconv reads, all
# with one shared palette: BASE0001.pcx, BASE0002.pcx, ... in the name order
# of the PNG files (so number them with leading zeros: frame01.png, ...), as
# many as there are.
#   sh png-to-pcx.sh FOLDER BASE
# Frames of 256 x 200 pixels (what the console shows) are centred between
# 32 black columns on each side; frames of 320 x 200 are taken as they are.
# Transparent parts become black. No dithering, so that what stays the same
# from frame to frame stays the same in the files too. Frames of an earlier
# run of the same BASE are replaced. It is video-to-pcx.sh with these
# choices (see there for others); needs ffmpeg.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: sh png-to-pcx.sh FOLDER BASE" >&2
  exit 2
fi
[ -d "$1" ] || { echo "png-to-pcx.sh: no folder $1" >&2; exit 2; }
exec sh "$(dirname "$0")/video-to-pcx.sh" --palette clip --dither none --fit extent --overwrite -- "$1" "$2"
