#!/usr/bin/env bash
# Renders the PNG icons from the SVG drawings in dist/icons, one for each size
# a desktop asks for. Run after changing a drawing; the PNGs are kept in the
# tree, so that a build needs no renderer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/dist/icons"
for drawing in *.svg; do
    for size in 16 32 48 64 128 256; do
        mkdir -p "${size}x$size"
        rsvg-convert -w "$size" -h "$size" "$drawing" -o "${size}x$size/${drawing%.svg}.png"
    done
done
