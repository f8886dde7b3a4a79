#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh DIR [extra cmake arguments].
# The type is Release, what a package builds, unless the arguments say otherwise;
# warnings are errors here (a package build leaves them warnings).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGANNET_WERROR=ON "$@" >/dev/null
ninja -C "$dir" --quiet
