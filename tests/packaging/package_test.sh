#!/usr/bin/env bash
# The Debian packages on a machine of their own: built, checked by lintian,
# installed, run as the service user against a private Dovecot and aiosmtpd,
# refused to another user, removed (keeping settings, stores and logs) and
# purged (taking them and the service user away). Installs packages and makes
# users, so it runs only as root, on a machine that may be changed (CI), and
# leaves it as it found it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"

if [[ $(id -u) -ne 0 ]]; then
    echo "== package tests SKIPPED: they install packages and need root"
    exit 0
fi
if dpkg-query -W -f='${Status}' gannet 2>/dev/null | grep -q 'install ok installed'; then
    echo "== package tests SKIPPED: gannet is installed here already; they would remove it"
    exit 0
fi

probe=gannet-probe
work=$(mktemp -d /tmp/gannet-package-XXXXXX)
chmod 755 "$work"
source scripts/servers.sh
cleanup() {
    kill "${POP3_PID:-}" "${SMTP_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    dpkg --purge gannet-desktop gannet >/dev/null 2>&1 || true
    userdel -r "$probe" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...: one line each, the run goes on
    local what=$1
    shift
    if "$@" >/dev/null; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}
owner_and_mode() { stat -c '%U:%G %a' "$1"; }

echo "== building the packages"
scripts/package.sh >/dev/null
debs=(build/package/gannet_*.deb build/package/gannet-desktop_*.deb)

echo "== lintian"
lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian" || true
check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian'"

echo "== installing"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]/#/./}" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}
check "the service user exists" getent passwd gannet
check "the settings directory is root's, group gannet, 2750" \
    test "$(owner_and_mode /etc/gannet)" = "root:gannet 2750"
check "machine.reg is root's, group gannet, 0640" \
    test "$(owner_and_mode /etc/gannet/machine.reg)" = "root:gannet 640"
check "the state directory is the service user's, 0750" \
    test "$(owner_and_mode /var/lib/gannet)" = "gannet:gannet 750"
check "the log directory is the service user's, 0750" \
    test "$(owner_and_mode /var/log/gannet)" = "gannet:gannet 750"
useradd --create-home --shell /bin/sh "$probe"
check "the service user may read machine.reg" runuser -u gannet -- test -r /etc/gannet/machine.reg
check "another user may not read machine.reg" runuser -u "$probe" -- test ! -r /etc/gannet/machine.reg
check "the service user may not write machine.reg" runuser -u gannet -- test ! -w /etc/gannet/machine.reg
check "the man pages are installed" man -w gannet.reg gannetc tideview gannet-oauth2 8 gannet
check "gannet-oauth2 runs with the libraries its package depends on" \
    /usr/bin/gannet-oauth2 --help

if [[ -d /run/systemd/system ]]; then
    echo "== systemd runs here: the installed units and the timer"
    check "the timer is enabled" systemctl is-enabled --quiet gannet.timer
    check "the timer is active" systemctl is-active --quiet gannet.timer
else
    echo "== systemd is not PID 1 here: the units are checked as files, the timer's enabling as its link"
    check "the timer is enabled (its link in timers.target.wants)" \
        test -L /etc/systemd/system/timers.target.wants/gannet.timer
fi
check "systemd-analyze verify passes on the installed units" \
    systemd-analyze verify /lib/systemd/system/gannet.service /lib/systemd/system/gannet.timer
exposure=$(systemd-analyze security --offline=true /lib/systemd/system/gannet.service 2>&1 |
    sed -n 's/.*Overall exposure level for gannet.service: \([0-9.]*\).*/\1/p')
echo "     exposure of the installed gannet.service: $exposure"
check "the service's exposure is at most 2.0" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'

echo "== a collection pass of the installed collector as the service user"
start_pop3 "$work/pop3" bench:secret
start_smtp "$work/smtp"
for message in scripts/demo/*.eml; do
    sed 's/$/\r/' "$message" | drop_message "$work/pop3/mail/bench" "$(basename "$message" .eml)"
done
# The scripted way of the README: root writes the file in place, which keeps
# its owner, group and mode.
bench_settings /etc/gannet/machine.reg "$POP3_PORT" "$SMTP_PORT"
check "machine.reg keeps its rights when root writes it" \
    test "$(owner_and_mode /etc/gannet/machine.reg)" = "root:gannet 640"
waiting=$(ls "$work/pop3/mail/bench/new" | wc -l)
check "the pass as the service user ends with status 0" runuser -u gannet -- /usr/sbin/gannet
day_log=/var/log/gannet/GN$(date +%y%m%d).log
delivered=$(find "$work/smtp/delivered" -type f 2>/dev/null | wc -l)
left=$(find "$work/pop3/mail/bench/new" "$work/pop3/mail/bench/cur" -type f | wc -l)
check "the pass relayed the waiting mail ($waiting waiting, $delivered delivered, $left left)" \
    test "$delivered" -gt 0 -a "$left" -eq 0
check "the day log is in /var/log/gannet, the service user's, 0640" \
    test "$(owner_and_mode "$day_log")" = "gannet:gannet 640"
check "the day log says the pass ended" grep -q "Gannet terminating" "$day_log"
check "the Message-Id store is in /var/lib/gannet, the service user's" \
    test "$(stat -c %U /var/lib/gannet/msgids.dat)" = gannet
check "nothing was written beside the executable" test ! -e /usr/sbin/log -a ! -e /usr/sbin/msgids.dat

echo "== root starting the collector: it runs as the service user"
check "the pass started by root ends with status 0" /usr/sbin/gannet
check "no file in the state or log directory is root's" \
    test -z "$(find /var/lib/gannet /var/log/gannet -user root)"

echo "== another user running the collector: access denied, said, nothing written"
lines_before=$(wc -l <"$day_log")
set +e
runuser -u "$probe" -- /usr/sbin/gannet >"$work/probe.out" 2>&1
status=$?
set -e
cat "$work/probe.out" | sed 's/^/     /'
check "it ends with status 78, the settings cannot be read (status $status)" test "$status" -eq 78
check "it says the settings cannot be read" grep -q \
    "Cannot read the settings: /etc/gannet/machine.reg: the file cannot be read; no mailbox is collected" \
    "$work/probe.out"
check "it wrote no settings file of its own" test ! -e "/home/$probe/.config/gannet/machine.reg"
check "it wrote nothing to the day log" test "$(wc -l <"$day_log")" -eq "$lines_before"

echo "== remove keeps the settings, the stores and the logs"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq gannet-desktop gannet >/dev/null
check "machine.reg is kept" test -s /etc/gannet/machine.reg
check "the Message-Id store is kept" test -s /var/lib/gannet/msgids.dat
check "the day log is kept" test -s "$day_log"
check "the service user is kept" getent passwd gannet

echo "== purge takes them away with the service user"
# gannet-desktop left nothing behind to purge; gannet did.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq gannet >/dev/null
check "the settings are gone" test ! -e /etc/gannet
check "the stores are gone" test ! -e /var/lib/gannet
check "the logs are gone" test ! -e /var/log/gannet
check "the service user is gone" bash -c '! getent passwd gannet >/dev/null'
check "its group is gone" bash -c '! getent group gannet >/dev/null'

if ((failures > 0)); then
    echo "== package tests: $failures FAILED"
    exit 1
fi
echo "== package tests passed"
