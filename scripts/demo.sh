#!/usr/bin/env bash
# The main job: set up, build, then run the media pipeline end to end: the
# synthetic clip of the template plug-in through its PPM store into a file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
cd "$root"

clip=build/clip.ppm
echo "== corvane info template:"
build/bin/corvane info template:
echo
echo "== corvane copy template: template: > $clip"
build/bin/corvane copy template: template: > "$clip"
bytes=$(stat -c %s "$clip")
frames=$(ffprobe -v error -f ppm_pipe -i "$clip" -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of csv=p=0)
echo "wrote $clip: $frames PPM frames, $bytes bytes"
echo "first frame, as netpbm reads it: $(pnmfile "$clip")"
echo "play it:  ffplay -f image2pipe -c:v ppm $clip"
echo
echo "== corvane image 64.falloff"
build/bin/corvane image 64.falloff
