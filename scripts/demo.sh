#!/usr/bin/env bash
# The main job: set up, build, then run the media pipeline end to end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
cd "$root"
build/bin/corvane image 64.falloff
