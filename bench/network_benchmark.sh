#!/usr/bin/env bash
# The collector over a link with a real round trip: a private Dovecot behind
# bench/delay_line.py (a proxy that passes every chunk on half a round trip
# later, each way, in order), a fast SMTP sink on this machine, and the same
# mailbox collected by gannet (relaying every message over SMTP), fetchmail
# (the same job) and mpop (delivering to a maildir, which needs no SMTP), one
# after the other; then gannet with no account at all.
#
#   bench/network_benchmark.sh [COUNT] [ROUND_TRIP_MS]   (default 300 messages, 20 ms)
#
# Prints wall time and messages per second of each, and the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
count=${1:-300}
round_trip=${2:-20}

scripts/setup.sh fetchmail mpop time bc
scripts/build.sh build
source scripts/servers.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/gannet-network-XXXXXX")
cleanup() {
    kill "${POP3_PID:-}" "${SINK_PID:-}" "${DELAY_PID:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_pop3 "$work/pop3" bench:secret
maildir="$work/pop3/mail/bench"
/usr/bin/python3 bench/delay_line.py "$work/delay.port" "$POP3_PORT" "$round_trip" &
DELAY_PID=$!
wait_for_file "$work/delay.port"
pop_port=$(cat "$work/delay.port")
/usr/bin/python3 bench/fast_sink.py "$work/sink.port" &
SINK_PID=$!
wait_for_file "$work/sink.port"
sink_port=$(cat "$work/sink.port")

# COUNT messages of about 32 KB, the same on every run.
mkdir -p "$work/template"
/usr/bin/python3 - "$work/template" "$count" <<'PY'
import sys
directory, count = sys.argv[1], int(sys.argv[2])
line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n"
for n in range(count):
    body = line * (420 + n % 40)
    with open(f"{directory}/{n:05d}.eml", "w", newline="") as out:
        out.write(f"From: sender@example.org\r\nTo: bench@example.com\r\n"
                  f"Subject: message {n}\r\nMessage-Id: <net-{n}@example.org>\r\n\r\n{body}")
PY

# measure NAME COMMAND...: one timed run; prints seconds and messages per second.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e" -o "$work/$name.time" "$@" >"$work/$name.out" 2>&1 ||
        { echo "$name failed:"; cat "$work/$name.out"; exit 1; }
    read -r seconds <"$work/$name.time"
    if [[ $name == no_accounts ]]; then
        printf '%-12s %8.2f s\n' "$name" "$seconds"
    else
        printf '%-12s %8.2f s %9.1f msg/s\n' "$name" "$seconds" "$(echo "$count / $seconds" | bc -l)"
    fi
    eval "${name}_seconds=$seconds"
}

mkdir -p "$work/install" "$work/home" "$work/empty-home"
cp build/collector/gannet "$work/install/"
bench_settings "$work/home/machine.reg" "$pop_port" "$sink_port"

bench_fetchmailrc "$work/fetchmailrc" "$pop_port" "$sink_port"

mkdir -p "$work/maildir/new" "$work/maildir/cur" "$work/maildir/tmp"
cat >"$work/mpoprc" <<RC
account bench
host 127.0.0.1
port $pop_port
tls off
auth user
user bench
password secret
delivery maildir $work/maildir
keep off
only_new off
uidls_file $work/mpop.uidls
RC
chmod 600 "$work/mpoprc"

echo "== $count messages, $(du -sm "$work/template" | cut -f1) MB, round trip $round_trip ms:"
fill_maildir "$work/template" "$maildir"
GANNET_HOME="$work/home" measure gannet "$work/install/gannet"
[[ $(find "$maildir/new" "$maildir/cur" -type f | wc -l) -eq 0 ]] || echo "gannet left messages behind"
fill_maildir "$work/template" "$maildir"
measure fetchmail env HOME="$work" fetchmail -f "$work/fetchmailrc" --nodetach
fill_maildir "$work/template" "$maildir"
measure mpop mpop -C "$work/mpoprc" bench
[[ $(find "$work/maildir/new" -type f | wc -l) -eq $count ]] || echo "mpop did not deliver every message"
GANNET_HOME="$work/empty-home" measure no_accounts "$work/install/gannet"
printf 'gannet / mpop       %.2f\n' "$(echo "$gannet_seconds / $mpop_seconds" | bc -l)"
printf 'fetchmail / gannet  %.1f\n' "$(echo "$fetchmail_seconds / $gannet_seconds" | bc -l)"
