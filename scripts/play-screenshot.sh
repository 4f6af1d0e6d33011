#!/usr/bin/env bash
# Makes doc/play.png, the README's picture of `corvane play`: a generated
# movie played on an X server of the script's own (Xvfb), its sound going to
# OpenAL Soft's wave writer, the window read back with xwd once frame 40 is up.
# Usage: scripts/play-screenshot.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
server=""
player=""
cleanup() {
  [[ -n $player ]] && kill "$player" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:duration=4 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/movie.mp4"
printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$work/out.wav" > "$work/alsoft.conf"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 2>/dev/null &
server=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") ALSOFT_CONF=$work/alsoft.conf
unset WAYLAND_DISPLAY

"$build/bin/corvane" play "$work/movie.mp4" --log "$work/shown.log" &
player=$!
for _ in $(seq 300); do grep -q '^shown 40 ' "$work/shown.log" 2>/dev/null && break; sleep 0.02; done
window=$(xdotool search --name 'movie\.mp4$' | head -1)
xdotool key --window "$window" space
for _ in $(seq 100); do grep -q '^pause ' "$work/shown.log" && break; sleep 0.02; done
mkdir -p "$root/doc"
xwd -silent -id "$window" | convert xwd:- -strip -resize 480x -colors 64 "PNG8:$root/doc/play.png"
xdotool key --window "$window" q 2>/dev/null || true
wait "$player"
player=""
echo "wrote $root/doc/play.png ($(stat -c %s "$root/doc/play.png") bytes)"
