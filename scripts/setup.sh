#!/usr/bin/env bash
# Installs the Debian packages the project needs (those missing only) and
# configures and builds it. Usage: scripts/setup.sh [build-dir] [cmake options...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost-filesystem-dev libboost-thread-dev
  libgtest-dev libbenchmark-dev
  libopenal-dev libopenal1
  qt6-base-dev qt6-image-formats-plugins
  libsndfile1-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libopenexr-dev
  libxxhash-dev xxhash
  libstb-dev
  clang libclang-rt-14-dev
  imagemagick ffmpeg netpbm sox openimageio-tools
  strace time
  libsdl2-dev xvfb x11-apps xdotool
  groff man-db
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed mypy
  python3-av python3-opencv
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "These Debian packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"${CORVANE_JOBS:-$(nproc)}"
