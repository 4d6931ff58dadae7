#!/bin/sh
# Builds the player ROM for an animation of your own:
#   sh examples/player/build.sh anims/walk
# reads anims/walk0001.pcx, anims/walk0002.pcx, ... with animconv (which
# leaves anims/walk.SAF and anims/walk.SAD beside the frames, as it always
# does), assembles this folder's player with them as anim.SAF and anim.SAD
# (quelm player.asm sfc, in a temporary folder) and writes anims/walk.sfc:
# the ROM without copier header, with the internal checksum filled in, for
# an emulator or a flash cart. An animation that does not fit the 4 MB
# cartridge is refused with status 1, and no ROM of that name is left. The
# name is taken as animconv takes it: the
# file-name part up to its first ".", at most four characters, the folder
# kept, so anims/walk0001.pcx names the same animation.
#
# quelm and animconv are the built ones: $QUELM and $ANIMCONV when set, else
# those of the build folder $BUILD_DIR (default: build at the top of the
# checkout), else the ones on the PATH.
set -eu
[ $# -eq 1 ] || { echo "usage: sh $0 FOLDER/BASE   (frames FOLDER/BASE0001.pcx, ...)" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build}

# find_program VARIABLE-VALUE BUILD-PATH NAME: prints the program to run.
find_program() {
  if [ -n "$1" ]; then echo "$1"
  elif [ -x "$2" ]; then echo "$2"
  elif command -v "$3" >/dev/null 2>&1; then command -v "$3"
  else
    echo "build.sh: no $3 (build it with cmake --build build, or set the path in \$QUELM / \$ANIMCONV)" >&2
    return 1
  fi
}
quelm=$(find_program "${QUELM:-}" "$build/assembler/quelm" quelm)
animconv=$(find_program "${ANIMCONV:-}" "$build/converter/animconv" animconv)

folder=$(dirname "$1")
name=$(basename "$1")
name=${name%%.*}
name=$(printf '%s' "$name" | cut -c1-4)
[ -n "$name" ] || { echo "build.sh: no animation name in $1" >&2; exit 1; }
base=$folder/$name

"$animconv" "$base" >/dev/null || {
  echo "build.sh: animconv could not convert $base (frames $base""0001.pcx, ...)" >&2
  exit 1
}

# The room in the cartridge (data.asm): the frame table from $818000 to
# $81F7FF, the frame data from $81F800 to the end of bank $FF.
tableRoom=30720
dataRoom=4130816
tableSize=$(wc -c <"$base.SAF")
dataSize=$(wc -c <"$base.SAD")
if [ "$dataSize" -gt "$dataRoom" ] || [ "$tableSize" -gt "$tableRoom" ]; then
  rm -f "$base.sfc"
  if [ "$dataSize" -gt "$dataRoom" ]; then
    echo "build.sh: the frame data of $base is $dataSize bytes; the cartridge has room for $dataRoom" >&2
  else
    echo "build.sh: the frame table of $base is $tableSize bytes; the cartridge has room for $tableRoom (5119 records)" >&2
  fi
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/*.asm "$here"/*.inc "$work"/
cp "$base.SAF" "$work/anim.SAF"
cp "$base.SAD" "$work/anim.SAD"
(cd "$work" && "$quelm" player.asm sfc >quelm.out 2>&1) || {
  cat "$work/quelm.out" >&2
  echo "build.sh: quelm could not assemble the player for $base" >&2
  exit 1
}
# Into place in one step, so that no half-written ROM is ever left there.
cp "$work/player.sfc" "$base.sfc.part" && mv "$base.sfc.part" "$base.sfc" || {
  rm -f "$base.sfc.part"
  echo "build.sh: cannot write $base.sfc" >&2
  exit 1
}
echo "$base.sfc"
