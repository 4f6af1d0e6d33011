#!/usr/bin/env bash
# Fuzzes the ffmpeg input for a bounded time: builds the libFuzzer target
# with clang (FFmpeg's libraries from Debian, themselves not instrumented)
# and runs it from small seeds that the ffmpeg command writes in common
# containers and codecs, after the reproducers in fuzz/reproducers/ffmpeg/.
# Findings are left in build-fuzz/ffmpeg/findings/.
# Usage: scripts/fuzz-ffmpeg.sh [seconds, default FUZZ_SECONDS or 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
work=$root/build-fuzz/ffmpeg
source=$root/src/corvane/plugins/ffmpeg
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"

libraries="libavformat libavcodec libswscale libswresample libavutil"
# The input's parts and every library source they may reach (the core, the
# transform stage, the framework, the image library's core), taken whole so
# that a new file of any of them is built here too; the module's entry, its
# store and the program that lists its extensions stay out.
sources=()
for file in "$source"/ffmpeg_*.cpp; do
  case ${file##*/} in
    ffmpeg_module.cpp | ffmpeg_extensions.cpp) ;;
    *) sources+=("$file") ;;
  esac
done
sources+=("$root"/src/corvane/cv/*.cpp "$root"/src/corvane/transform/*.cpp "$root"/src/brevane/*.cpp
          "$root"/src/tessane/*.cpp)
# shellcheck disable=SC2046,SC2086  # pkg-config's flags are meant to split
clang++ -std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$source" $(pkg-config --cflags $libraries) -DCORVANE_FFMPEG_SCHEMES="\"\"" \
  "$root/fuzz/ffmpeg/ffmpeg_fuzz.cpp" "${sources[@]}" \
  $(pkg-config --libs $libraries) -lboost_filesystem -lboost_thread -lxxhash -ldl -pthread -o "$work/ffmpeg_fuzz"

# Tiny pictures, a fraction of a second, a few codecs per container.
make_seed() {
  local name=$1
  shift
  ffmpeg -nostdin -v error -y "$@" "$work/seeds/$name" </dev/null || echo "fuzz-ffmpeg: ffmpeg cannot write $name" >&2
}
video=(-f lavfi -i testsrc2=size=32x24:rate=10:duration=0.6)
sound=(-f lavfi -i sine=sample_rate=8000:duration=0.6)
make_seed h264.mp4 "${video[@]}" "${sound[@]}" -c:v libx264 -bf 2 -g 4 -c:a aac
make_seed h264.mkv "${video[@]}" -c:v libx264 -bf 2 -g 4 -x264-params open-gop=1
make_seed h264.ts "${video[@]}" "${sound[@]}" -c:v libx264 -bf 2 -g 4 -c:a mp2 -f mpegts
make_seed mpeg4.avi "${video[@]}" "${sound[@]}" -c:v mpeg4 -bf 1 -g 4 -c:a pcm_s16le
make_seed vp9.webm "${video[@]}" "${sound[@]}" -c:v libvpx-vp9 -g 4 -deadline realtime -c:a libopus
make_seed ffv1.mkv "${video[@]}" -vf format=yuva420p -c:v ffv1
make_seed mjpeg.mov "${video[@]}" -c:v mjpeg
make_seed raw.h264 "${video[@]}" -c:v libx264 -bf 2 -g 4 -f h264
make_seed aac.m4a "${sound[@]}" -c:a aac
make_seed sound.mp3 "${sound[@]}" -c:a libmp3lame
make_seed vorbis.ogg "${sound[@]}" -c:a libvorbis
make_seed sound.flac "${sound[@]}" -c:a flac

# Every finding so far, fixed, must stay fixed.
"$work/ffmpeg_fuzz" -runs=0 -close_fd_mask=2 "$root"/fuzz/reproducers/ffmpeg/*

# FFmpeg's log goes to the module's reasons; standard error is closed all
# the same, for what libraries under FFmpeg print on their own.
"$work/ffmpeg_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/findings/" \
  "$work/corpus" "$work/seeds" "$root/fuzz/reproducers/ffmpeg"
