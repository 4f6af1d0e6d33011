#!/usr/bin/env bash
# Fuzzes the sndfile input's reading for a bounded time: builds the libFuzzer
# target with clang (libsndfile from Debian, itself not instrumented) and runs
# it from small seeds that sox writes in every format it shares with
# libsndfile. Findings are left in build-fuzz/sndfile/findings/. The target's
# own standard error is closed: libmpg123 inside libsndfile writes a warning
# there for nearly every broken MPEG frame.
# Usage: scripts/fuzz-sndfile.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
work=$root/build-fuzz/sndfile
source=$root/src/corvane/plugins/sndfile
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"

# shellcheck disable=SC2046  # pkg-config's flags are meant to split
clang++ -std=c++17 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$source" $(pkg-config --cflags sndfile libswscale libavutil) \
  "$root/fuzz/sndfile/sndfile_fuzz.cpp" \
  "$source/sndfile_declared_length.cpp" "$source/sndfile_memory.cpp" "$source/sndfile_reader.cpp" \
  "$root"/src/corvane/cv/*.cpp "$root"/src/brevane/*.cpp "$root"/src/tessane/*.cpp \
  $(pkg-config --libs sndfile libswscale libavutil) -lboost_filesystem -lboost_thread -lxxhash -ldl -pthread -o "$work/sndfile_fuzz"

# Short and low-rate, so that mutations stay fast; several encodings per container.
make_seed() {
  local name=$1
  shift
  sox -q -n "$@" "$work/seeds/$name" synth 0.05 sine 300-900 2>/dev/null || echo "fuzz-sndfile: sox cannot write $name" >&2
}
make_seed s16.wav -r 8000 -c 2 -b 16
make_seed u8.wav -r 8000 -c 1 -b 8 -e unsigned-integer
make_seed s24.wav -r 8000 -c 1 -b 24
make_seed f32.wav -r 8000 -c 2 -e floating-point -b 32
make_seed ulaw.wav -r 8000 -c 1 -e u-law
make_seed ima.wav -r 8000 -c 1 -e ima-adpcm
make_seed ms.wav -r 8000 -c 1 -e ms-adpcm
make_seed gsm.wav -r 8000 -c 1 -e gsm-full-rate
make_seed s16.flac -r 8000 -c 2 -b 16
make_seed s24.flac -r 8000 -c 1 -b 24
make_seed vorbis.ogg -r 8000 -c 2
make_seed s16.aiff -r 8000 -c 2 -b 16
make_seed alaw.aifc -r 8000 -c 1 -e a-law
make_seed s16.au -r 8000 -c 1 -b 16
make_seed s16.w64 -r 8000 -c 1 -b 16
make_seed s16.caf -r 8000 -c 2 -b 16
make_seed s16.voc -r 8000 -c 1 -b 16
make_seed s16.sf -r 8000 -c 1 -b 16
make_seed s16.paf -r 8000 -c 1 -b 16
make_seed s16.mat -r 8000 -c 1 -b 16
make_seed s16.sph -r 8000 -c 1 -b 16
make_seed s16.8svx -r 8000 -c 1 -b 8
make_seed s16.avr -r 8000 -c 1 -b 16
make_seed s16.htk -r 8000 -c 1 -b 16
make_seed s16.xi -r 8000 -c 1 -b 16
make_seed s16.wve -r 8000 -c 1 -e a-law

LSAN_OPTIONS="suppressions=$root/fuzz/sndfile/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$work/sndfile_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/sndfile/sndfile.dict" -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/findings/" \
  "$work/corpus" "$work/seeds"
