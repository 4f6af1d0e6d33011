#!/usr/bin/env bash
# Makes the 4096 x 2048 pictures and the icons of the qtpix benchmark with ImageMagick,
# into the directory given (once; later runs reuse them).
set -euo pipefail

target=$1
[[ -e $target/complete ]] && exit 0
mkdir -p "$target"
cd "$target"
# A plasma fractal, softened a little, looks like a photograph to a codec.
convert -seed 1 -size 4096x2048 plasma:fractal -blur 0x1 -depth 8 PNG24:rgb.png
convert -seed 2 -size 4096x2048 plasma:fractal -blur 0x1 \( -size 2048x4096 gradient: -rotate 90 \) \
  -alpha off -compose copy_opacity -composite -depth 8 PNG32:rgba.png
convert rgb.png -quality 90 photo.jpg
convert rgb.png -colors 256 PNG8:palette.png
convert rgb.png -colorspace gray -define png:color-type=0 -define png:bit-depth=8 grey.png
convert rgb.png -depth 16 rgb16.png
# 1000 icons of 48 x 48 RGBA, cut from one picture of 10 x 100 of them.
mkdir -p icons
convert -seed 3 -size 480x4800 plasma:fractal \( -size 4800x480 gradient: -rotate 90 \) \
  -alpha off -compose copy_opacity -composite -depth 8 -crop 48x48 +repage PNG32:icons/icon-%03d.png
touch complete
