#!/usr/bin/env bash
# Draws the bundle icons (a white check mark on a rounded teal square) with ImageMagick.
# The results are committed; run again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")"
draw() {  # draw SIZE OUT
  local s=$1 r
  r=$(( s / 5 ))
  convert -size "${s}x${s}" xc:none \
    -fill '#1f8a70' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \
    -stroke white -strokewidth $(( s / 9 > 1 ? s / 9 : 2 )) -fill none \
    -draw "stroke-linecap round stroke-linejoin round polyline $((s*27/100)),$((s*52/100)) $((s*43/100)),$((s*68/100)) $((s*74/100)),$((s*34/100))" \
    -define png:color-type=6 "PNG32:$2"
}
draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 256; do draw "$s" "$tmp/$s.png"; done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/256.png icon.ico
draw 512 "$tmp/512.png"
# icns: "icns", total length, then (type, length, PNG) entries, lengths big-endian.
python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
entries = [(b'ic07', '128x128.png'), (b'ic08', '128x128@2x.png'), (b'ic09', tmp + '/512.png')]
body = b''
for kind, path in entries:
    data = open(path, 'rb').read()
    body += kind + struct.pack('>I', len(data) + 8) + data
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
