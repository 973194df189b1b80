#!/bin/sh
# Renders the packaging icon files from icon.svg. The PNGs, icon.icns and
# icon.ico are committed; the build reads only 32x32.png (the default window
# icon) and never runs this script.
#
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick) and png2icns
# (icnsutils).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
svg="$here/icon.svg"
# Inside this folder, so that the final moves are renames on one file system.
work=$(mktemp -d "$here/.render.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

render() { # size output
    rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png "$svg" --output "$work/tmp.png"
    # Always 8-bit RGBA, whatever the renderer chose, so every reader sees the same pixels.
    convert "$work/tmp.png" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

for size in 16 24 32 48 64 128 256 512 1024; do
    render "$size" "$work/$size.png"
done

# Everything is made in the work folder first and then renamed into place, so
# an interrupted run leaves the committed files whole.
cp "$work/32.png" "$work/out-32x32.png"
cp "$work/128.png" "$work/out-128x128.png"
cp "$work/256.png" "$work/out-128x128@2x.png"
png2icns "$work/out-icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" "$work/256.png" "$work/512.png" "$work/1024.png" >/dev/null
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/128.png" "$work/256.png" -strip "$work/out-icon.ico"

for name in 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico; do
    mv "$work/out-$name" "$here/$name"
done
