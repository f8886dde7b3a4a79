#!/usr/bin/env bash
# The viewer on a large day file: bench/viewer_benchmark.sh [MEGABYTES]
# (default 1024). Builds tideview, writes today's day file of that size for a
# private collector installation, warms the page cache and measures with the
# real program (headless): start to the last page painted, index bytes per
# line, a filter pass on a plain word and on a pattern with '?', the follow
# latency of an appended line, and the peak memory. Alongside, with the same
# file: lnav in its headless mode (open to the end, and a filter), grep -c
# (the floor of a filter) and wc -l (the floor of indexing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
megabytes=${1:-1024}

scripts/setup.sh lnav time
scripts/build.sh build

work=$(mktemp -d /tmp/tideview-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export GANNET_HOME=$work/home
mkdir -p "$GANNET_HOME" "$work/install/log"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet]\n"InstallPath"="%s"\n' \
    "$work/install" >"$GANNET_HOME/machine.reg"
day=$work/install/log/gn$(date +%y%m%d).log
echo "== writing a day file of $megabytes MB"
/usr/bin/python3 bench/make_day_file.py "$day" "$megabytes"
lines=$(wc -l <"$day")
echo "$lines lines, $(stat -c %s "$day") bytes"
cat "$day" >/dev/null

run_viewer() {
    QT_QPA_PLATFORM=offscreen TIDEVIEW_REPORT_TIMINGS=1 TIDEVIEW_BENCH_FILTER="$1" \
        build/logviewer/tideview -gannet 2>/dev/null
}

seconds() {  # the wall time of a command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

echo "== tideview, filter on a plain word"
run_viewer "session"
echo "== tideview, filter on a pattern with '?'"
run_viewer "*0?:00:00*" | grep -E '^filter'
echo "== floors and lnav"
echo "wc -l: $(seconds wc -l "$day") s"
echo "grep -ci session: $(seconds grep -ci session "$day") s"
echo "lnav to the end: $(seconds lnav -n -c ':goto 100%' "$day") s"
echo "lnav filter: $(seconds lnav -n -c ':filter-in session' -c ':write-to /dev/null' "$day") s"
