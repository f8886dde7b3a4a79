#!/usr/bin/env bash
# The test command: installs what is missing, builds the suite three times
# (Release, as a package builds it; AddressSanitizer with UndefinedBehaviorSanitizer;
# ThreadSanitizer),
# runs every test in the first two trees and the concurrent ones in the third,
# runs every fuzz target for a bounded time (GANNET_FUZZ_SECONDS, default 30),
# as root only builds, installs and purges the Debian packages
# (tests/packaging/package_test.sh), and ends with ctest's summary of the
# normal build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh clang-format

echo "== formatting (clang-format, the repository's .clang-format)"
scripts/check_format.sh
echo "== every settings value named once, in settings/"
scripts/setting_names.sh

echo "== building (sanitizers)"
scripts/build.sh build-asan -DGANNET_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== building (thread sanitizer)"
scripts/build.sh build-tsan -DGANNET_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== building (Release)"
scripts/build.sh build

jobs=$(nproc)
echo "== tests with sanitizers (full output in build-asan/ctest.log)"
if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300 \
    >build-asan/ctest.log 2>&1; then
    cat build-asan/ctest.log
    exit 1
fi
grep -E 'tests passed' build-asan/ctest.log

echo "== the concurrent tests with ThreadSanitizer (full output in build-tsan/ctest.log)"
if ! ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 300 \
    -L concurrent >build-tsan/ctest.log 2>&1; then
    cat build-tsan/ctest.log
    exit 1
fi
grep -E 'tests passed' build-tsan/ctest.log

echo "== fuzzing every reader of outside input, ${GANNET_FUZZ_SECONDS:-30} s each"
scripts/fuzz.sh "${GANNET_FUZZ_SECONDS:-30}"
echo "== the Debian packages (as root only; installed and purged again)"
tests/packaging/package_test.sh
echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
