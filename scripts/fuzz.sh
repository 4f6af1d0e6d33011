#!/usr/bin/env bash
# Builds every libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer), checks it against the committed reproducers,
# then fuzzes it for a bounded time from seeds made here. Fails on any crash.
#
# Usage: scripts/fuzz.sh [target...]      (default: every target)
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_BUILD     build and corpus directory (default build-fuzz)
#
# A target is one function target_<name> that sets:
#   sources  the fuzzer's source files, relative to the root
#   libs     libraries to link
#   defines  extra compiler flags
# and one function seeds_<name> <dir> that writes seed inputs into dir.
# Reproducers live in fuzz/reproducers/<name>/, one file per fault found.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-$root/build-fuzz}
cxx=${FUZZ_CXX:-clang++}

all_targets=(hdr exr)

# --- hdr: the Radiance reader's load ----------------------------------------
target_hdr() {
  # The image library's core and the framework whole, so that a file new to
  # either is built here too.
  sources=(fuzz/hdr_load_fuzzer.cpp
           src/tessane/plugins/hdr/*.cpp
           src/tessane/*.cpp
           src/brevane/*.cpp)
  libs=($(pkg-config --cflags --libs libswscale libavutil) -lboost_filesystem -lxxhash -ldl -pthread)
  # Tiny read chunks, so that small inputs cross many refills, and every
  # run-length picture also decoded on the threaded route, its search for
  # scanlines cut into tiny pieces.
  defines=(-DHDR_SOURCE_CHUNK_BYTES=512 -DHDR_THREADED_MIN_PIXELS=1 -DHDR_SCAN_PIECE_BYTES=16)
}

seeds_hdr() {
  local dir=$1 size
  for size in 1x1 5x3 7x2 8x2 16x4 33x3 130x2; do
    convert -seed 1 -size "$size" plasma:fractal "$dir/plasma-$size.hdr"
  done
  # A run-length file that turns flat at its second scanline, and a header
  # with a line longer than the line buffer.
  { printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n'
    printf '\002\002\000\010\210\100\210\040\204\020\204\040\210\201'
    head -c 32 /dev/zero | tr '\0' '\177'; } > "$dir/turns-flat.hdr"
  { printf '#?RADIANCE\n%0200d\nEXPOSURE=2.0\n\n-Y 1 +X 2\n' 0
    printf '\200\100\040\200\100\040\020\201'; } > "$dir/long-header-line.hdr"
}
# --- exr: the OpenEXR reader, on the system's OpenEXR -------------------------
target_exr() {
  sources=(fuzz/exr_load_fuzzer.cpp
           src/tessane/plugins/exr/exr_reader.cpp
           src/tessane/*.cpp
           src/brevane/*.cpp)
  libs=($(pkg-config --cflags --libs OpenEXR libswscale libavutil) -lboost_filesystem -lxxhash -ldl -pthread)
  defines=()
}

seeds_exr() {
  local dir=$1
  convert -seed 1 -size 37x19 plasma:fractal "$dir/plasma.png"
  oiiotool "$dir/plasma.png" -d float --compression zip -o "$dir/scan-zip.exr" \
    --tile 16 16 --compression piz -o "$dir/tiled-piz.exr" \
    -d half --scanline --compression rle -o "$dir/half-rle.exr" \
    --ch R,G,B,A=1 --compression none -o "$dir/rgba-none.exr" \
    --ch Y=R --origin +3+2 -o "$dir/luminance.exr"
  rm "$dir/plasma.png"
}
# -----------------------------------------------------------------------------

run_target() {
  local name=$1 sources libs defines
  "target_$name"
  local binary=$build/${name}_fuzzer seeds=$build/$name-seeds corpus=$build/$name-corpus
  local reproducers=$root/fuzz/reproducers/$name
  mkdir -p "$build" "$seeds" "$corpus" "$build/$name-artifacts"
  echo "== $name: building $binary"
  "$cxx" -std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${defines[@]}" "${sources[@]}" "${libs[@]}" -o "$binary"
  "seeds_$name" "$seeds"
  local inputs=("$corpus" "$seeds")
  if [[ -d $reproducers ]] && compgen -G "$reproducers/*" >/dev/null; then
    echo "== $name: reproducers"
    "$binary" -runs=0 "$reproducers"/*
    inputs+=("$reproducers")
  fi
  echo "== $name: fuzzing for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/$name-artifacts/" "${inputs[@]}"
}

targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  run_target "$target"
done
