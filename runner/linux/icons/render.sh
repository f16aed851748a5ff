#!/usr/bin/env bash
# Renders the program's icon at the sizes of the hicolor theme from its drawings: the two smallest
# sizes from versions drawn on their own pixel grid, the rest from the full drawing. Run it after
# changing a drawing (needs librsvg2-bin) and commit the PNG files.
set -euo pipefail
cd "$(dirname "$0")"

for size in 16 22 24 32 48 64 128 256 512; do
    case $size in
        16) drawing=norvu_zedezar-16.svg ;;
        22|24) drawing=norvu_zedezar-24.svg ;;
        *) drawing=norvu_zedezar.svg ;;
    esac
    rsvg-convert --width "$size" --height "$size" "$drawing" --output "${size}x${size}.png"
done
