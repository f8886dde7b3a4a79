#!/usr/bin/env bash
# One collection run over many accounts: bench/scale_benchmark.sh [COUNT...]
# (default 10 100 1000). For each count, a private Dovecot with that many
# users and three messages each, 25 workers, and the collector run under
# ulimit -n 1024: the run time, the peak number of open files (sampled) and
# the peak resident memory. Each count runs twice: with an empty msgids.dat
# and with one seeded with SEED Message-Ids (default 300000, a busy site's
# three days), and the seeded run's time and memory are compared with the
# empty one's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
counts=("$@")
((${#counts[@]} > 0)) || counts=(10 100 1000)
seed=${SEED:-300000}

scripts/setup.sh time
scripts/build.sh build
source scripts/servers.sh

measure() {  # COUNT SEEDED-IDS
    local count=$1 seeded=$2 work users=() names=() scrambled
    work=$(mktemp -d /tmp/gannet-scale-XXXXXX)
    mkdir -p "$work/install" "$work/home"
    cp build/collector/gannet "$work/install/gannet"
    # Ids of three days' mail of a busy site, none of them among this run's.
    awk -v n="$seeded" -v now="$(date +%s)" 'BEGIN {
        for (i = 0; i < n; i++)
            printf "%d <seed-%d.%08x@mail%d.example.net>\r\n", now - i % 250000, i, i * 7919, i % 97
    }' >"$work/install/msgids.dat"
    export GANNET_HOME=$work/home
    for ((n = 0; n < count; n++)); do
        users+=("user$n:pw")
        names+=("user$n")
    done
    start_pop3 "$work/pop3" "${users[@]}"
    start_smtp "$work/smtp"
    for ((n = 0; n < count; n++)); do
        for m in 1 2 3; do
            printf 'From: sender@example.org\r\nTo: user%d@example.com\r\nMessage-Id: <s-%d-%d@example.org>\r\n\r\nHello.\r\n' \
                "$n" "$n" "$m" | drop_message "$work/pop3/mail/user$n" "m$m"
        done
    done
    mapfile -t scrambled < <(scramble pw "${names[@]}")
    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\n'
        printf '"SmtpServer"="127.0.0.1"\n"SmtpPort"=dword:%08x\n' "$SMTP_PORT"
        printf '"SmtpUseDunAddress"=dword:00000000\n"PoolThreads"=dword:00000019\n'
        for ((n = 0; n < count; n++)); do
            printf '\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Collection%d]\n' "$n"
            printf '"Server"="127.0.0.1:%d"\n"Account"="%s"\n"Password"="%s"\n' \
                "$POP3_PORT" "${scrambled[$((n + 1))]}" "${scrambled[0]}"
            printf '"Filter"=hex(7):2a,00,00\n"Routing"=hex(7):54,6f,2f,43,63,3a,00,00\n'
        done
    } >"$GANNET_HOME/machine.reg"
    bash -c 'ulimit -n 1024; exec /usr/bin/time -f "%e %M" -o "$0/time" "$0/install/gannet"' "$work" &
    local runner=$! peak=0 files pid
    while kill -0 "$runner" 2>/dev/null; do
        pid=$(pgrep -P "$runner" -x gannet || true)
        if [[ -n $pid ]]; then
            files=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l || true)  # it may just have ended
            ((files > peak)) && peak=$files
        fi
        sleep 0.01
    done
    wait "$runner"
    local delivered
    delivered=$(find "$work/smtp/delivered" -type f | wc -l)
    read -r seconds kilobytes <"$work/time"
    local kept
    kept=$(wc -l <"$work/install/msgids.dat")
    printf '%6d accounts, %6d ids before: %6.2f s, %4d open files at most, %6.1f MB peak, %d of %d messages delivered, %d ids after\n' \
        "$count" "$seeded" "$seconds" "$peak" "$(echo "$kilobytes / 1024" | bc -l)" "$delivered" \
        $((count * 3)) "$kept"
    last_seconds=$seconds last_kilobytes=$kilobytes
    kill "$POP3_PID" "$SMTP_PID" 2>/dev/null || true
    wait "$POP3_PID" "$SMTP_PID" 2>/dev/null || true
    rm -rf "$work"
}

for count in "${counts[@]}"; do
    measure "$count" 0
    empty_seconds=$last_seconds empty_kilobytes=$last_kilobytes
    measure "$count" "$seed"
    printf '%6d accounts: seeded run %.2f times the empty one, %.0f bytes a seeded id\n' "$count" \
        "$(echo "$last_seconds / $empty_seconds" | bc -l)" \
        "$(echo "($last_kilobytes - $empty_kilobytes) * 1024 / $seed" | bc -l)"
done
