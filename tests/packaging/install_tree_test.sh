#!/usr/bin/env bash
# "cmake --install" of a build tree into a DESTDIR puts every file in its
# place with its mode, and nothing else: tests/packaging/install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The prefix the tree was configured for: the service names the collector
# by its full path there.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
unit_dir=$(sed -n 's/^GANNET_SYSTEMD_UNIT_DIR:PATH=//p' "$build/CMakeCache.txt")
DESTDIR=$stage cmake --install "$build" >/dev/null
p=${prefix#/}

expected=(
    "755 $p/sbin/gannet"
    "644 $p/lib/gannet/librasapi32.so"
    "755 $p/bin/gannet-config"
    "755 $p/bin/gannet-oauth2"
    "755 $p/bin/gannetc"
    "755 $p/bin/tideview"
    "644 $p/share/man/man8/gannet.8"
    "644 $p/share/man/man5/gannet.reg.5"
    "644 $p/share/man/man1/gannet-config.1"
    "644 $p/share/man/man1/gannet-oauth2.1"
    "644 $p/share/man/man1/gannetc.1"
    "644 $p/share/man/man1/tideview.1"
    "644 ${unit_dir#/}/gannet.service"
    "644 ${unit_dir#/}/gannet.timer"
    "644 $p/lib/tmpfiles.d/gannet.conf"
)
for program in gannetc tideview; do
    expected+=(
        "644 $p/share/applications/com.larchmontsoftware.$program.desktop"
        "644 $p/share/metainfo/com.larchmontsoftware.$program.metainfo.xml"
        "644 $p/share/icons/hicolor/scalable/apps/$program.svg"
    )
    for size in 16 32 48 64 128 256; do
        expected+=("644 $p/share/icons/hicolor/${size}x$size/apps/$program.png")
    done
done

failed=0
for entry in "${expected[@]}"; do
    mode=${entry%% *} path=${entry#* }
    if [[ ! -f $stage/$path ]]; then
        echo "missing: /$path"
        failed=1
    elif [[ $(stat -c %a "$stage/$path") != "$mode" ]]; then
        echo "/$path has mode $(stat -c %a "$stage/$path"), not $mode"
        failed=1
    fi
done
# Nothing installed that the list does not name.
installed=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
listed=$(for entry in "${expected[@]}"; do echo "${entry#* }"; done | sort)
if [[ $installed != "$listed" ]]; then
    echo "installed but not expected:"
    comm -23 <(echo "$installed") <(echo "$listed")
    failed=1
fi
# The service starts the collector where it was installed.
grep -qx "ExecStart=$prefix/sbin/gannet" "$stage/${unit_dir#/}/gannet.service" || {
    echo "gannet.service does not start $prefix/sbin/gannet"
    failed=1
}
exit $failed
