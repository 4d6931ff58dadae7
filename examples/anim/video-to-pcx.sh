#!/bin/sh
# Turns a video file, or a folder of PNG frames, into the numbered 320 x 200
# 256-colour PCX frames that animconv reads: BASE0001.pcx, BASE0002.pcx, ...
# as many as there are frames.
#
#   sh video-to-pcx.sh [OPTIONS] INPUT BASE
#
# INPUT is a video file (anything ffmpeg reads) or a folder of PNG files,
# taken in the order of their names (so number them with leading zeros:
# frame001.png, ...). BASE is where the frames go, its file-name part at most
# four characters (animconv reads no more): anims/clip gives
# anims/clip0001.pcx, ...
#
#   --palette clip|scene|frame   one palette for the whole clip (the default:
#                  what stays the same from frame to frame stays the same in
#                  the files, so the records stay small), a palette of its own
#                  for each scene (a new one where the picture changes as a
#                  cut does), or one for every frame
#   --scene S      how much a frame must differ from the one before to start
#                  a scene, 0 to 1 (default 0.3)
#   --dither D     none (the default: the smallest frame data), bayer
#                  (ordered: smoother gradients, steady from frame to frame),
#                  heckbert, floyd_steinberg, sierra2, sierra2_4a (error
#                  diffusion, kept to the part of a frame that changed when
#                  the palette is shared)
#   --fit F        scale (the default): the whole picture scaled to fit the
#                  256 x 200 that the console shows, centred on black;
#                  crop: scaled to fill 256 x 200, the rest cut off;
#                  stretch: scaled to 256 x 200 whatever its shape;
#                  extent: not scaled, centred on a black 320 x 200 and cut
#                  to it (for frames drawn at 256 x 200 or 320 x 200)
#   --rate R       frames a second taken from a video (default 7.5, the pace
#                  of the player: a frame every 8 video frames), or "source"
#                  for every frame it has; a folder gives every PNG
#   --start T, --duration T   the part of a video to take (seconds, or
#                  [HH:]MM:SS[.m])
#   --frames N     at most N frames
#   --overwrite    replace the frames of an earlier run; without it the
#                  script refuses when BASE0001.pcx exists. Frames of the
#                  earlier run behind the new ones are removed, so that
#                  animconv reads this clip only.
#
# Transparent parts of PNG frames become black. The frames are made in a
# temporary folder ($TMPDIR, about 100 KB a frame) and moved into place only
# once all of them are made, so that a failure leaves the earlier frames as
# they were. Memory does not grow with the number of frames. Needs ffmpeg.
set -eu

usage() {
  echo "usage: sh video-to-pcx.sh [--palette clip|scene|frame] [--scene S] [--dither D] [--fit F]" >&2
  echo "                          [--rate R] [--start T] [--duration T] [--frames N] [--overwrite] INPUT BASE" >&2
  exit 2
}
fail() { echo "video-to-pcx.sh: $*" >&2; exit 1; }

palette=clip scene=0.3 dither=none fit=scale rate=7.5 start="" duration="" frames="" overwrite=no
while [ $# -gt 0 ]; do
  case $1 in
    --overwrite) overwrite=yes; shift; continue ;;
    --) shift; break ;;
    --*) [ $# -ge 2 ] || usage ;;
    *) break ;;
  esac
  case $1 in
    --palette) palette=$2 ;;
    --scene) scene=$2 ;;
    --dither) dither=$2 ;;
    --fit) fit=$2 ;;
    --rate) rate=$2 ;;
    --start) start=$2 ;;
    --duration) duration=$2 ;;
    --frames) frames=$2 ;;
    *) echo "video-to-pcx.sh: no option $1" >&2; usage ;;
  esac
  shift 2
done
[ $# -eq 2 ] || usage
input=$1
base=$2

# The words are checked here, as they go into ffmpeg's filter descriptions.
number() { printf '%s' "$1" | grep -Eqx '[0-9]+(\.[0-9]+)?'; }
case $palette in clip|scene|frame) ;; *) fail "--palette is clip, scene or frame, not \"$palette\"" ;; esac
case $dither in none|bayer|heckbert|floyd_steinberg|sierra2|sierra2_4a) ;;
  *) fail "--dither is none, bayer, heckbert, floyd_steinberg, sierra2 or sierra2_4a, not \"$dither\"" ;; esac
case $fit in scale|crop|stretch|extent) ;; *) fail "--fit is scale, crop, stretch or extent, not \"$fit\"" ;; esac
number "$scene" && awk "BEGIN { exit !($scene <= 1) }" || fail "--scene is a number from 0 to 1, not \"$scene\""
[ "$rate" = source ] || { number "$rate" && awk "BEGIN { exit !($rate > 0) }"; } ||
  fail "--rate is a number of frames a second, or source, not \"$rate\""
[ -z "$frames" ] || { printf '%s' "$frames" | grep -Eqx '[1-9][0-9]*'; } ||
  fail "--frames is a whole number from 1, not \"$frames\""
for t in "$start" "$duration"; do
  [ -z "$t" ] || printf '%s' "$t" | grep -Eqx '([0-9]+:){0,2}[0-9]+(\.[0-9]+)?' ||
    fail "a time is seconds or [HH:]MM:SS[.m], not \"$t\""
done

name=${base##*/}
case $name in
  ''|*.*) fail "BASE \"$base\" has no name of at most four characters without a \".\"" ;;
  ?????*) fail "BASE has at most four characters (animconv reads no more)" ;;
esac
case $base in */*) folder=${base%/*}; [ -n "$folder" ] || folder=/ ;; *) folder=. ;; esac
[ -d "$folder" ] || fail "no folder $folder for the frames"
frame_name() { printf '%s%04d.pcx' "$base" "$1"; }
if [ -e "$(frame_name 1)" ] && [ $overwrite = no ]; then
  fail "$(frame_name 1) exists (frames of an earlier run?): remove them, or give --overwrite"
fi
command -v ffmpeg >/dev/null 2>&1 || fail "needs ffmpeg (Debian package ffmpeg)"
[ -e "$input" ] || fail "no such file or folder: $input"

here=$(pwd)
case $input in /*) ;; *) input=$here/$input ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM
# ffmpeg works in the temporary folder, on names of its own: a % or a comma
# in the folder's name cannot change what its patterns and filters mean.
cd "$tmp"
mkdir rgb pcx
ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@" || fail "ffmpeg failed"; }

# The input as a sequence of 320 x 200 RGB pictures, what the console shows
# of it in the middle 256 columns.
case $fit in
  scale) shape="scale=256:200:force_original_aspect_ratio=decrease,pad=320:200:(ow-iw)/2:(oh-ih)/2:black" ;;
  crop) shape="scale=256:200:force_original_aspect_ratio=increase,crop=256:200,pad=320:200:32:0:black" ;;
  stretch) shape="scale=256:200,setsar=1,pad=320:200:32:0:black" ;;
  extent) shape="crop=min(iw\,320):min(ih\,200),pad=320:200:(ow-iw)/2:(oh-ih)/2:black" ;;
esac
shape="format=rgba,premultiply=inplace=1,$shape,setsar=1,format=rgb24"
limit=""
[ -z "$frames" ] || limit="-frames:v $frames"
if [ -d "$input" ]; then
  # The PNG files in name order, as links numbered for ffmpeg's picture
  # sequence (their own names may hold anything).
  mkdir in
  from=$(cd "$input" && pwd)
  n=0
  for png in "$from"/*.png; do
    [ -f "$png" ] || continue
    n=$((n + 1))
    ln -s "$png" "in/$(printf %08d $n).png"
  done
  [ $n -gt 0 ] || fail "no PNG files in $input"
  # shellcheck disable=SC2086
  ff -framerate 25 -start_number 1 -i in/%08d.png -vf "$shape" $limit -start_number 1 rgb/%08d.png
else
  seek=""
  [ -z "$start" ] || seek="-ss $start"
  [ -z "$duration" ] || seek="$seek -t $duration"
  pace=""
  [ "$rate" = source ] || pace="fps=$rate,"
  # "file:" so that the name is taken as a file's whatever it looks like.
  # shellcheck disable=SC2086
  ff $seek -i "file:$input" -an -sn -vf "$pace$shape" $limit -start_number 1 rgb/%08d.png
fi
count=$(find rgb -name '*.png' | wc -l)
[ "$count" -gt 0 ] || fail "no frames in $input"

# The palettes, and every frame drawn with its palette.
use="paletteuse=dither=$dither"
gen="palettegen=max_colors=256:reserve_transparent=0"
# quantize FIRST COUNT: frames FIRST to FIRST + COUNT - 1 with one palette.
quantize() {
  ff -y -start_number "$1" -i rgb/%08d.png -frames:v "$2" -vf "$gen:stats_mode=full" -update 1 palette.png
  ff -start_number "$1" -i rgb/%08d.png -i palette.png -frames:v "$2" \
    -lavfi "[0:v][1:v]$use:diff_mode=rectangle" -pix_fmt pal8 -start_number "$1" pcx/%08d.pcx
}
case $palette in
  clip) quantize 1 "$count" ;;
  frame)
    ff -start_number 1 -i rgb/%08d.png -vf "split[a][b];[a]$gen:stats_mode=single[p];[b][p]$use:new=1" \
      -pix_fmt pal8 -start_number 1 pcx/%08d.pcx ;;
  scene)
    # Each frame's difference from the one before (0 to 1); a scene starts
    # at frame 1 and wherever that is above the threshold.
    ff -start_number 1 -i rgb/%08d.png \
      -vf "select='gte(scene\,0)',metadata=print:key=lavfi.scene_score:file=scores.txt" -f null -
    awk -v limit="$scene" -v count="$count" '
      /^frame:/ { n++ }
      /lavfi.scene_score=/ { split($0, kv, "="); if (n > 1 && kv[2] + 0 > limit) print n }
      END { print count + 1 }' scores.txt >scenes.txt
    first=1
    while read -r next; do
      quantize "$first" $((next - first))
      first=$next
    done <scenes.txt
    ;;
esac
made=$(find pcx -name '*.pcx' | wc -l)
[ "$made" -eq "$count" ] || fail "ffmpeg made $made PCX frames of $count pictures"

# Into place, then away with what is left of an earlier run behind them.
cd "$here"
n=1
while [ $n -le "$count" ]; do
  mv "$tmp/pcx/$(printf %08d $n).pcx" "$(frame_name $n)" || fail "cannot write $(frame_name $n)"
  n=$((n + 1))
done
while [ -e "$(frame_name $n)" ]; do
  rm -f "$(frame_name $n)"
  n=$((n + 1))
done
echo "$count frames: $(frame_name 1) to $(frame_name "$count")"
