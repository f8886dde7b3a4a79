#!/usr/bin/env bash
# The man pages render without a warning, the desktop entries and AppStream
# files validate, and the units pass systemd's checks with the service's
# exposure at most 2.0: tests/packaging/documents_lint_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
failed=0

for page in "$source_dir"/docs/man/*.[0-9]; do
    warnings=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
    if [[ -n $warnings ]]; then
        echo "man --warnings -l $page:"
        echo "$warnings"
        failed=1
    fi
    if ! mandoc -T lint -W warning "$page"; then
        failed=1
    fi
done

for entry in "$source_dir"/dist/desktop/*.desktop; do
    desktop-file-validate "$entry" || failed=1
done
appstreamcli validate --no-net --pedantic "$source_dir"/dist/desktop/*.metainfo.xml >/dev/null || {
    appstreamcli validate --no-net --pedantic "$source_dir"/dist/desktop/*.metainfo.xml
    failed=1
}

units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
cp "$build/dist/gannet.service" "$source_dir/dist/systemd/gannet.timer" "$units/"
# Offline, only what the unit files themselves say can be judged: the
# executable and the man pages named are not installed here.
if ! verify=$(systemd-analyze verify --man=no "$units/gannet.service" "$units/gannet.timer" 2>&1 |
    grep -v 'is not executable'); then
    : # grep found nothing left to say
fi
if [[ -n $verify ]]; then
    echo "systemd-analyze verify:"
    echo "$verify"
    failed=1
fi
exposure=$(systemd-analyze security --offline=true "$units/gannet.service" 2>&1 |
    sed -n 's/.*Overall exposure level for gannet.service: \([0-9.]*\).*/\1/p')
echo "exposure of gannet.service: ${exposure:-unknown}"
if [[ -z $exposure ]] || awk -v e="$exposure" 'BEGIN { exit !(e > 2.0) }'; then
    systemd-analyze security --offline=true "$units/gannet.service"
    failed=1
fi
exit $failed
