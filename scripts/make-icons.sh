#!/usr/bin/env bash
# Renders the program's icon from packaging/ethconf.svg into the pictures the build embeds: PNGs
# for the window's own icon (app/icons/) and a Windows .ico for the executable and its file
# association. Run it after changing the drawing; the results are kept in the repository, so a
# build needs neither the renderer nor this script. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" packaging/ethconf.svg -o "app/icons/ethconf-$size.png"
done

# An .ico holds the PNGs as they are, which every Windows since Vista reads.
python3 - "${sizes[@]}" <<'PY'
import struct, sys
sizes = [int(s) for s in sys.argv[1:]]
images = [open(f"app/icons/ethconf-{s}.png", "rb").read() for s in sizes]
offset = 6 + 16 * len(images)
header = struct.pack("<HHH", 0, 1, len(images))
entries = b""
for size, data in zip(sizes, images):
    side = 0 if size >= 256 else size
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("app/icons/ethconf.ico", "wb") as out:
    out.write(header + entries + b"".join(images))
PY
echo "icons written to app/icons/"
