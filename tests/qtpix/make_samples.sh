#!/usr/bin/env bash
# Makes the sample pictures of the qtpix tests with ImageMagick, into the
# directory given, together with ImageMagick's own B, G, R, A samples of each
# lossless one (<file>.bgra, or <file>.bgra16 for 16-bit pictures). Test
# processes running side by side all call this: the first makes the samples
# while the others wait on the lock, and an interrupted run leaves nothing.
set -euo pipefail

target=$1
exec 9>"$target.lock"
flock 9
[[ -e $target/complete ]] && exit 0
rm -rf "$target"
work=$(mktemp -d "$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Natural-looking content with a fixed seed, so every run makes the same files.
plasma() { convert -seed "$1" -size "$2" plasma:fractal "${@:3}"; }
# Options that give a w x h picture an alpha ramp from clear to opaque across it.
alpha_ramp() { echo "( -size $2x$1 gradient: -rotate 90 ) -alpha off -compose copy_opacity -composite"; }

plasma 3 33x7 -depth 8 PNG24:rgb8.png
# shellcheck disable=SC2046
plasma 4 31x9 $(alpha_ramp 31 9) -depth 8 PNG32:rgba8.png
plasma 5 17x5 -colors 16 PNG8:palette.png
convert -size 6x5 xc:'rgba(0,0,255,0)' -size 7x5 xc:'rgb(200,100,0)' +append PNG8:palette_alpha.png
convert -size 3x2 xc:blue -fill red -draw 'point 0,0' PNG8:red3x2.png
plasma 6 33x7 -colorspace gray -define png:color-type=0 -define png:bit-depth=8 grey8.png
plasma 6 33x7 -colorspace gray -depth 16 -define png:color-type=0 grey16.png
plasma 7 35x6 -monochrome -define png:color-type=0 -define png:bit-depth=1 mono.png
plasma 8 33x7 -depth 16 rgb16.png
# shellcheck disable=SC2046
plasma 8 33x7 $(alpha_ramp 33 7) -depth 16 rgba16.png
plasma 13 1x5 -depth 8 PNG24:width1.png
plasma 9 33x7 -quality 90 photo.jpg
convert photo.jpg -colorspace gray grey.jpg
plasma 10 21x7 -colors 20 palette.gif
convert -size 6x5 xc:'rgba(0,0,255,0)' -size 7x5 xc:'rgb(200,100,0)' +append transparent.gif
plasma 11 19x3 BMP3:rgb24.bmp
plasma 11 19x3 -colors 12 -type palette BMP3:palette8.bmp
convert rgba8.png BMP:rgba32.bmp
plasma 12 23x5 -depth 8 rgb.ppm
convert grey8.png grey.pgm
convert mono.png mono.pbm
convert rgb16.png -depth 16 rgb16.ppm
convert rgb8.png rgb.tif
convert rgba8.png -define tiff:alpha=associated premultiplied.tif
convert rgba8.png -define webp:lossless=true lossless.webp
convert rgb8.png -quality 80 lossy.webp

# Lossy files have no exact reference, and Qt keeps the premultiplied colours
# of a TIFF with associated alpha where ImageMagick gives straight ones.
# ImageMagick drops the low byte of 16-bit samples where Qt rounds, so 16-bit
# pictures are compared at full depth.
for file in *.*; do
  case $file in
    *.jpg | lossy.* | premultiplied.*) ;;
    *16.*) convert "$file" -depth 16 -endian LSB "bgra:$file.bgra16" ;;
    *) convert "$file" -depth 8 "bgra:$file.bgra" ;;
  esac
done
# Damaged and foreign files.
head -c 300 rgb8.png > truncated.png
echo "not a picture" > text.png

touch complete
mv -T "$work" "$target"
