#!/usr/bin/env bash
# The viewer on a large day file: bench/viewer_benchmark.sh [MEGABYTES]
# (default 1024). Builds tideview, writes today's day file of that size for a
# private collector installation, warms the page cache and measures with the
# real program (headless): start to the last page painted, index bytes per
# line, a filter pass on a plain word, on a pattern with '?' and on a
# regular expression (beside grep -c -i -E with the same one), the follow
# latency of an appended line, and the peak memory. Alongside, with the same
# file: lnav in its headless mode (open to the end, and a filter), grep -c
# (the floor of a filter) and wc -l (the floor of indexing). Then seven days
# of a seventh of that size each, opened as one view: the time to their last
# page and the index bytes a line over all of them. Last, a day file read
# over ssh from a private sshd on loopback (see ssh_case below).
# bench/viewer_benchmark.sh ssh runs the ssh case alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
only=""
if [[ ${1:-} == ssh ]]; then
    only=ssh
    shift
fi
megabytes=${1:-1024}

scripts/setup.sh lnav time bc
scripts/build.sh build

work=$(mktemp -d /tmp/tideview-bench-XXXXXX)
sshd=""
trap '[[ -z $sshd ]] || kill "$sshd"; rm -rf "$work"' EXIT

seconds() {  # the wall time of a command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# Over ssh to this machine: a private sshd on a free loopback port (keys and
# configuration made for the run), a day file of SSH_MEGABYTES (100) shown by
# tideview ssh://... against the floor, ssh ... cat FILE >/dev/null.
ssh_case() {
    local megabytes=${SSH_MEGABYTES:-100} dir=$work/ssh port
    mkdir -p "$dir/days"
    [[ -x /usr/sbin/sshd ]] || { echo "== no /usr/sbin/sshd: the ssh case is skipped"; return; }
    [[ $(id -u) -ne 0 || -d /run/sshd ]] || mkdir -p -m 755 /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key"
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
UsePAM no
StrictModes no
AuthorizedKeysFile $dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
CONFIG
    echo "[127.0.0.1]:$port $(cat "$dir/host_key.pub")" >"$dir/known_hosts"
    cat >"$dir/ssh_config" <<CONFIG
Host *
  User $(id -un)
  Port $port
  IdentityFile $dir/client_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
CONFIG
    /usr/sbin/sshd -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
    sshd=$!
    sleep 0.5
    local day_file=$dir/days/GN$(date +%y%m%d).log
    echo "== over ssh: a day file of $megabytes MB"
    /usr/bin/python3 bench/make_day_file.py "$day_file" "$megabytes"
    cat "$day_file" >/dev/null
    local floor viewer
    for run in 1 2 3; do
        floor=$(seconds ssh -F "$dir/ssh_config" 127.0.0.1 cat "$day_file")
        viewer=$( { /usr/bin/time -f '%e' env QT_QPA_PLATFORM=offscreen TIDEVIEW_REPORT_TIMINGS=1 \
            GANNET_SSH_CONFIG="$dir/ssh_config" \
            build/logviewer/tideview "ssh://127.0.0.1/$dir/days" >"$dir/report"; } 2>&1 | tail -1)
        echo "run $run: ssh cat ${floor} s; tideview to the last page $(grep open_to_last_page_ms "$dir/report" | cut -d' ' -f2) ms (process ${viewer} s), $(grep peak_rss_kb "$dir/report")"
    done
    kill "$sshd"
    wait "$sshd" 2>/dev/null || true
    sshd=""
}

if [[ $only == ssh ]]; then
    ssh_case
    exit 0
fi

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

echo "== tideview, filter on a plain word"
run_viewer "session"
echo "== tideview, filter on a pattern with '?'"
run_viewer "*0?:00:00*" | grep -E '^filter'
expression='^harbor +[EW] .*(refused|timeout)'
echo "== tideview, filter on the regular expression $expression"
TIDEVIEW_BENCH_EXPRESSION=1 run_viewer "$expression" | grep -E '^filter'
echo "grep -c -i -E, the same expression: $(seconds grep -c -i -E "$expression" "$day") s," \
    "$(grep -c -i -E "$expression" "$day") lines"
echo "== floors and lnav"
echo "wc -l: $(seconds wc -l "$day") s"
echo "grep -ci session: $(seconds grep -ci session "$day") s"
echo "lnav to the end: $(seconds lnav -n -c ':goto 100%' "$day") s"
echo "lnav filter: $(seconds lnav -n -c ':filter-in session' -c ':write-to /dev/null' "$day") s"

echo "== tideview, seven days of $((megabytes / 7)) MB each as one view"
export GANNET_HOME=$work/days/home
mkdir -p "$GANNET_HOME" "$work/days/install/log"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet]\n"InstallPath"="%s"\n' \
    "$work/days/install" >"$GANNET_HOME/machine.reg"
for back in 0 1 2 3 4 5 6; do
    /usr/bin/python3 bench/make_day_file.py \
        "$work/days/install/log/gn$(date -d "-$back day" +%y%m%d).log" $((megabytes / 7))
done
cat "$work"/days/install/log/*.log >/dev/null
rm -f "$day"  # the page cache for the seven days, not for the one large file
TIDEVIEW_BENCH_DAYS=7 run_viewer "" | grep -E '^(open_to_last_page_ms|several_days)'

ssh_case
