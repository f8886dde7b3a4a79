#!/usr/bin/env bash
# The main job: builds the collector, starts a private POP3 server (Dovecot)
# with a shared mailbox and a private SMTP server that stores what it gets per
# recipient, configures one account in a throw-away installation, checks it
# with gannet --check, runs one collection pass and shows the day log and where each message went; on a
# desktop it then opens that day log in the viewer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh
scripts/build.sh build
source scripts/servers.sh

demo=$(mktemp -d /tmp/gannet-demo-XXXXXX)
mkdir -p "$demo/install" "$demo/home"
cp build/collector/gannet "$demo/install/gannet"
export GANNET_HOME="$demo/home"
cleanup() { kill "${POP3_PID:-}" "${SMTP_PID:-}" 2>/dev/null || true; }
trap cleanup EXIT

start_pop3 "$demo/pop3" shared:secret
start_smtp "$demo/smtp"
echo "== POP3 server on port $POP3_PORT, SMTP server on port $SMTP_PORT"

mailbox="$demo/pop3/mail/shared"
for message in scripts/demo/*.eml; do
    # Mail on the wire ends its lines in CR LF.
    sed 's/$/\r/' "$message" | drop_message "$mailbox" "$(basename "$message" .eml)"
done
echo "== $(ls "$mailbox/new" | wc -l) messages waiting in the shared mailbox"


cat >"$GANNET_HOME/machine.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]
"SmtpServer"="127.0.0.1"
"SmtpPort"=dword:$(printf '%08x' "$SMTP_PORT")
"SmtpUseDunAddress"=dword:00000000
"DefaultMailbox"="postmaster@example.com"
"PoolThreads"=dword:00000002
"Logging"=dword:00000007

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Collection0]
"Server"="127.0.0.1:$POP3_PORT"
"Account"="$(scramble shared)"
"Password"="$(scramble secret)"
"LoginMethod"=dword:00000001
"Filter"=hex(7):21,2a,40,73,70,61,6d,2e,65,78,61,6d,70,6c,65,00,2a,40,65,78,61,6d,70,6c,65,2e,\\
  63,6f,6d,00,00
"Routing"=hex(7):58,2d,45,6e,76,65,6c,6f,70,65,2d,54,6f,3a,00,54,6f,2f,43,63,3a,00,00
REG

echo "== checking the settings and the servers: gannet --check"
status=0
"$demo/install/gannet" --check || status=$?
echo "== gannet --check ended with status $status; the mailbox still holds" \
    "$(ls "$mailbox/new" "$mailbox/cur" | grep -c .) messages"
echo "== running $demo/install/gannet"
status=0
"$demo/install/gannet" || status=$?
echo "== gannet ended with status $status"
echo "== day log"
cat "$demo"/install/log/GN*.log
echo "== delivered, per recipient"
(cd "$demo/smtp/delivered" && for box in *; do
    echo "$box:"
    for file in "$box"/*; do echo "    $(grep -m1 '^Subject:' "$file" | tr -d '\r')"; done
done)
echo "== left in the shared mailbox: $(find "$mailbox/new" "$mailbox/cur" -type f | wc -l) messages"
echo "== Message-Ids remembered: $(wc -l <"$demo/install/msgids.dat")"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "== the day log in the viewer (close its window to end the demo)"
    build/logviewer/tideview -gannet
else
    echo "== on a desktop, the viewer shows this day log:"
    echo "   GANNET_HOME=$GANNET_HOME build/logviewer/tideview -gannet"
fi
echo "== and the setup applet shows the demo's settings:"
echo "   GANNET_HOME=$GANNET_HOME build/setup/gannetc"
