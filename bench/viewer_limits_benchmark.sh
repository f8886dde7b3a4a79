#!/usr/bin/env bash
# The viewer against hostile day files and a hostile remote system, measured
# with the real program (headless): peak resident memory and times for
#   - a day starting with a 2 GiB line: open, a filter on "error", Find;
#   - a day ending with an unfinished 256 MiB line while a filter is on: the
#     follow tick;
#   - a remote system that lists 100 MB of empty lines, sends 1 GiB without a
#     line end, or short lines without end.
# Needs about 2.5 GB of free space in the temporary directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/build.sh build

work=$(mktemp -d /tmp/tideview-limits-XXXXXX)
viewer=
trap '[ -n "$viewer" ] && kill "$viewer" 2>/dev/null; rm -rf "$work"' EXIT
export GANNET_HOME=$work/home QT_QPA_PLATFORM=offscreen
mkdir -p "$GANNET_HOME" "$work/install/log"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet]\n"InstallPath"="%s"\n' \
    "$work/install" >"$GANNET_HOME/machine.reg"
day=$work/install/log/gn$(date +%y%m%d).log

lines() {  # COUNT well-formed lines, one in ten with "error"
    /usr/bin/python3 - "$1" <<'PY'
import sys
for i in range(int(sys.argv[1])):
    word = "error" if i % 10 == 0 else "delivered"
    sys.stdout.write("gannet   I 10:00:%02d 0x00000001 message %d %s\r\n" % (i % 60, i, word))
PY
}

run_viewer() {  # filter, find
    TIDEVIEW_REPORT_TIMINGS=1 TIDEVIEW_BENCH_FILTER="$1" TIDEVIEW_BENCH_FIND="$2" \
        build/logviewer/tideview -gannet 2>/dev/null
}

echo "== a day starting with a 2 GiB line (an \"error\" in its middle), then 100,000 lines"
{
    printf 'gannet   E 09:00:00 0x00000001 '
    head -c 1073741824 /dev/zero | tr '\0' 'a'
    printf 'error'
    head -c 1073741824 /dev/zero | tr '\0' 'b'
    printf '\r\n'
    lines 100000
    printf 'gannet   I 11:00:00 0x00000001 the needle\r\n'
} >"$day"
cat "$day" >/dev/null
run_viewer error needle

echo "== a day ending with an unfinished 256 MiB line, filter \"error\" on"
{
    lines 100000
    printf 'gannet   I 11:00:00 0x00000001 '
    head -c 268435456 /dev/zero | tr '\0' 'c'
} >"$day"
cat "$day" >/dev/null
run_viewer error ""
rm -f "$day"
lines 10 >"$day"

peak_of_remote() {  # MODE: the viewer's peak memory until the remote system is turned away
    local started=$SECONDS
    /usr/bin/python3 bench/hostile_remote.py --port-file "$work/port" "$1" >"$work/remote.out" &
    local remote=$!
    while [ ! -s "$work/port" ]; do sleep 0.1; done
    build/logviewer/tideview "-remote:127.0.0.1:$(cat "$work/port")" -flags:a -pwd:x 2>/dev/null &
    viewer=$!
    wait "$remote"
    sleep 1  # the viewer reads what is still on its way
    echo "$1: $(cat "$work/remote.out"), turned away after $((SECONDS - started)) s;" \
        "viewer peak $(awk '/VmHWM/ {print $2, $3}' "/proc/$viewer/status")"
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
    viewer=
    rm -f "$work/port"
}

echo "== a hostile remote system"
peak_of_remote listing-of-empty-lines
peak_of_remote line-without-end
peak_of_remote endless-lines
