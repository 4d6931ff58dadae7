#!/bin/sh
# Fetches what the emulator tests need into FOLDER, without installing it:
# the SNES emulator cores (Debian's libretro-bsnes-mercury-performance and
# libretro-bsnes-mercury-accuracy, libretro shared libraries that need only
# libc and libstdc++) and, when the system has no libretro.h, the header
# (Debian's retroarch-dev). Each package
# is fetched with apt-get download and unpacked with dpkg-deb -x, so that
# nothing of RetroArch itself is pulled in.
#   sh tests/emulator/fetch-core.sh FOLDER
# Does nothing when FOLDER already holds them. Downloads only when run as
# root with apt-get at hand; otherwise it says what is missing and leaves the
# tests to report it.
set -eu
[ $# -eq 1 ] || { echo "usage: sh $0 FOLDER" >&2; exit 1; }
dir=$1
have_core() { ls "$dir"/usr/lib/*/libretro/bsnes_mercury_$1_libretro.so >/dev/null 2>&1; }
have_header() {
  [ -f /usr/include/libretro-common/libretro.h ] || [ -f "$dir/usr/include/libretro-common/libretro.h" ]
}

need=""
for speed in performance accuracy; do
  have_core $speed || need="$need libretro-bsnes-mercury-$speed"
done
have_header || need="$need retroarch-dev"
[ -n "$need" ] || exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "fetch-core.sh: not fetching$need (needs root and apt-get); the emulator tests will fail" >&2
  exit 0
fi

mkdir -p "$dir/debs"
cd "$dir/debs"
# apt-get download runs as the sandbox user when it can write here.
chmod 777 .
for package in $need; do
  rm -f "$package"_*.deb
  apt-get download "$package" || { apt-get update && apt-get download "$package"; }
  dpkg-deb -x "$package"_*.deb ..
done
