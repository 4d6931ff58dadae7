#!/bin/sh
# How the PCX seeds of fuzz_pcx were made (run once; the files are committed).
# im-*: ImageMagick, pbm-*: netpbm, py-*: written byte by byte (a run past
# the 64000th pixel; a zero-length run and a window that claims 100 rows).
set -eu
out=$(cd "$(dirname "$0")" && pwd)/pcx
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
convert -size 320x200 gradient:navy-orange +dither -colors 256 -type Palette PCX:"$out/im-gradient.pcx"
convert -size 320x200 pattern:checkerboard -fill red -draw "circle 160,100 160,40" -colors 256 \
  -type Palette PCX:"$out/im-circle.pcx"
convert -size 320x200 xc:gray50 -type Palette -colors 16 PCX:"$out/im-grey.pcx"
ppmpat -gingham3 320 200 > g.ppm
ppmtopcx -8bit g.ppm > "$out/pbm-gingham.pcx"
ppmtopcx -24bit g.ppm > "$out/pbm-24bit.pcx"
ppmpat -gingham2 320 200 | ppmtopcx > "$out/pbm-16.pcx"
ppmpat -gingham2 160 100 | ppmtopcx -8bit > "$out/pbm-small.pcx"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def header(h=200):
    b = bytearray(128)
    b[0], b[1], b[2], b[3] = 10, 5, 1, 8
    struct.pack_into('<HHHH', b, 4, 0, 0, 319, h - 1)
    b[65] = 1
    struct.pack_into('<H', b, 66, 320)
    return bytes(b)
pal = bytes((i * 7) & 255 for i in range(768))
body = bytearray()
for i in range(1016):
    body += bytes([0xC0 | 63, i & 0xBF])
open(out + '/py-overrun.pcx', 'wb').write(header() + bytes(body) + b'\x0c' + pal)
body = bytearray(b'\xc0\x55')
n = i = 0
while n < 64000:
    r = 1 + (i * 37) % 63
    body += bytes([0xC0 | r, (i * 11) & 255])
    n += r
    i += 1
open(out + '/py-window.pcx', 'wb').write(header(100) + bytes(body) + b'\x0c' + pal)
PY
