#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, clang, ASan and UBSan) and runs each one
# for SECONDS (default 30) from its seed corpus in tests/fuzz/corpus; fails on
# the first finding and names the input that caused it.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-30}

scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DGANNET_FUZZ=ON

mkdir -p build-fuzz/findings
for target in build-fuzz/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    if ! "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/findings/$name-" "$corpus" "tests/fuzz/corpus/$name" \
        >"build-fuzz/$name.log" 2>&1; then
        echo "$name: FINDING (build-fuzz/$name.log, input in build-fuzz/findings/)"
        tail -n 40 "build-fuzz/$name.log"
        exit 1
    fi
    runs=$(grep -o 'Done [0-9]* runs' "build-fuzz/$name.log" | tail -n 1 || true)
    echo "$name: ${runs:-done}, no finding"
done
