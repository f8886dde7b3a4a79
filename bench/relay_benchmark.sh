#!/usr/bin/env bash
# Relays one mailbox from a private Dovecot to a fast SMTP sink with gannet
# and with fetchmail configured for the same job (all messages, delete after
# delivery, same SMTP port), and measures the limit: a bare client that only
# RETRs every message, plus a bare client that only sends them to the sink.
# Prints wall time, messages per second and peak resident memory of each, and
# the ratios. gannet runs as it is, once more without the sync of its relay
# journal, to show what that costs per message (the benchmark's files are on
# the disk of /tmp, or of TMPDIR), and over TLS on both sides, taking turns
# with plain-text runs.
#
#   bench/relay_benchmark.sh [COUNT]      (default 2000 messages plus one of 100 MB)
#
# GANNET=path measures that gannet binary instead of the one built here (an
# earlier build, to compare a change against).
#
# The sink is bench/fast_sink.py, which reads message data in large blocks;
# SINK=smtp-sink uses Postfix's smtp-sink instead, which takes data line by
# line and is then what every relay waits for.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
count=${1:-2000}
gannet=${GANNET:-build/collector/gannet}

scripts/setup.sh fetchmail postfix time bc
scripts/build.sh build
source scripts/servers.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/gannet-bench-XXXXXX")
cleanup() {
    kill "${POP3_PID:-}" "${SINK_PID:-}" "${TLS_SINK_PID:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== making the mailbox"
/usr/bin/python3 bench/make_mailbox.py "$work/template" "$count"
messages=$((count + 1))

make_certificates "$work/tls"
POP3_TLS="$work/tls/server.pem $work/tls/server.key" start_pop3 "$work/pop3" bench:secret
maildir="$work/pop3/mail/bench"
if [[ ${SINK:-fast} == smtp-sink ]]; then
    sink_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    smtp-sink -u postfix "127.0.0.1:$sink_port" 1000 &
    SINK_PID=$!
    sleep 0.5
else
    /usr/bin/python3 bench/fast_sink.py "$work/sink.port" &
    SINK_PID=$!
    wait_for_file "$work/sink.port"
    sink_port=$(cat "$work/sink.port")
fi

# the same sink over TLS from the start, for the TLS run
/usr/bin/python3 bench/fast_sink.py "$work/tls-sink.port" "$work/tls/server.pem" \
    "$work/tls/server.key" &
TLS_SINK_PID=$!
wait_for_file "$work/tls-sink.port"
tls_sink_port=$(cat "$work/tls-sink.port")

# measure NAME COMMAND...: one timed run; prints seconds and peak KB.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>&1 ||
        { echo "$name failed:"; cat "$work/$name.out"; exit 1; }
    read -r seconds peak <"$work/$name.time"
    printf '%-10s %8.2f s %9.1f msg/s %8.1f MB peak\n' "$name" "$seconds" \
        "$(echo "$messages / $seconds" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
    eval "${name}_seconds=$seconds"
}

# gannet in a throw-away installation
mkdir -p "$work/install" "$work/home"
cp "$gannet" "$work/install/gannet"
export GANNET_HOME="$work/home"
bench_settings "$GANNET_HOME/machine.reg" "$POP3_PORT" "$sink_port"

# fetchmail for the same job
bench_fetchmailrc "$work/fetchmailrc" "$POP3_PORT" "$sink_port"

echo "== $messages messages, $(du -sm "$work/template" | cut -f1) MB, on this machine:"
fill_maildir "$work/template" "$maildir"
measure bare_retr /usr/bin/python3 bench/bare_client.py retr "$POP3_PORT" bench secret
measure bare_send /usr/bin/python3 bench/bare_client.py send "$sink_port" "$work/template"
fill_maildir "$work/template" "$maildir"
rm -f "$work/install/msgids.dat"
measure gannet "$work/install/gannet"
[[ $(find "$maildir" -type f -name '*.eml*' | wc -l) -eq 0 ]] || echo "gannet left messages behind"
# The same run without the journal's sync per message: a directory stands
# where the journal would be, so it cannot be written (one error line).
fill_maildir "$work/template" "$maildir"
rm -f "$work/install/msgids.dat"
journal="$work/install/bench@127.0.0.1#$POP3_PORT.jnl"
mkdir "$journal"
measure no_journal "$work/install/gannet"
rmdir "$journal"
# The same mailbox over implicit TLS on both sides, certificates checked.
# One pair of runs on a shared 2-core machine varies by a fifth either way,
# so TLS and plain text take turns, five runs each, and the medians count.
mkdir -p "$work/tls-install" "$work/tls-home"
cp "$gannet" "$work/tls-install/gannet"
bench_settings "$work/tls-home/machine.reg" "$POP3_TLS_PORT" "$tls_sink_port" \
    "$work/tls/authority.pem"
plain_runs=("$gannet_seconds")
tls_runs=()
for round in 1 2 3 4 5; do
    fill_maildir "$work/template" "$maildir"
    rm -f "$work/tls-install/msgids.dat"
    measure gannet_tls env GANNET_HOME="$work/tls-home" "$work/tls-install/gannet"
    [[ $(find "$maildir" -type f -name '*.eml*' | wc -l) -eq 0 ]] || echo "gannet over TLS left messages behind"
    tls_runs+=("$gannet_tls_seconds")
    ((round < 5)) || break
    fill_maildir "$work/template" "$maildir"
    rm -f "$work/install/msgids.dat"
    measure gannet "$work/install/gannet"
    plain_runs+=("$gannet_seconds")
done
grep -q "Secured connection to pop server" "$work/tls-install/log/"* ||
    echo "gannet over TLS did not secure its connection"
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
gannet_seconds=$(median "${plain_runs[@]}")
gannet_tls_seconds=$(median "${tls_runs[@]}")
fill_maildir "$work/template" "$maildir"
measure fetchmail env HOME="$work" fetchmail -f "$work/fetchmailrc" --nodetach
limit=$(echo "$bare_retr_seconds + $bare_send_seconds" | bc -l)
printf 'limit      %8.2f s (bare RETR plus bare send)\n' "$limit"
printf 'gannet / fetchmail  %.3f   (fetchmail is %.1f times slower)\n' \
    "$(echo "$gannet_seconds / $fetchmail_seconds" | bc -l)" \
    "$(echo "$fetchmail_seconds / $gannet_seconds" | bc -l)"
printf 'gannet / limit      %.2f\n' "$(echo "$gannet_seconds / $limit" | bc -l)"
printf 'TLS / plain         %.2f   (medians: %.2f s over TLS, %.2f s plain)\n' \
    "$(echo "$gannet_tls_seconds / $gannet_seconds" | bc -l)" "$gannet_tls_seconds" "$gannet_seconds"
printf 'journal sync        %.2f ms per message (gannet / no_journal %.2f)\n' \
    "$(echo "($gannet_seconds - $no_journal_seconds) * 1000 / $messages" | bc -l)" \
    "$(echo "$gannet_seconds / $no_journal_seconds" | bc -l)"
