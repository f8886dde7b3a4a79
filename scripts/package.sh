#!/usr/bin/env bash
# Builds the Debian packages gannet and gannet-desktop from the checked-in
# files (what "git ls-files" lists, with the changes not yet committed) in
# build/package/, where they are left: build/package/gannet_*.deb and
# build/package/gannet-desktop_*.deb. The compiler goes through ccache when
# there is one, so a second build costs little.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$top/build/package
source=$work/gannet-$version
rm -rf "$work"
mkdir -p "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$source"
else
    tar -c --exclude='./build*' --exclude=./.git . | tar -x -C "$source"
fi

if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
fi
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) || {
    tail -50 "$work/build.log"
    exit 1
}
ls "$work"/*.deb
