#!/bin/sh
# Regenerates the app icons from the page's brand mark, so the window, the launcher and the page
# show the same drawing. Needs rsvg-convert (Debian package librsvg2-bin).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source="$here/../../editor/assets/brand-mark.svg"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render.sh: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
    exit 1
fi

cp "$source" "$here/vistaloom.svg"
for size in 32 128 256; do
    mkdir -p "$here/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$here/${size}x${size}/vistaloom.png" "$here/vistaloom.svg"
done
