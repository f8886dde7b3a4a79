# Helpers of the demo and the benchmark, sourced, not run: the private POP3
# and SMTP servers (each writes its port to a file once it accepts
# connections), and the scrambling of stored credentials.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

wait_for_file() {
    for _ in $(seq 1 300); do
        [[ -s $1 ]] && return 0
        sleep 0.1
    done
    echo "timed out waiting for $1" >&2
    return 1
}

# start_pop3 DIR USER:PASSWORD... ; sets POP3_PORT and POP3_PID
start_pop3() {
    local dir=$1
    shift
    local users=()
    for user in "$@"; do users+=(--user "$user"); done
    mkdir -p "$dir"
    /usr/bin/python3 "$top/tests/servers/pop3_server.py" --dir "$dir" --port-file "$dir/port" \
        "${users[@]}" >"$dir/server.out" 2>&1 &
    POP3_PID=$!
    wait_for_file "$dir/port"
    POP3_PORT=$(cat "$dir/port")
}

# start_smtp DIR ; stores what it receives under DIR/delivered; sets SMTP_PORT and SMTP_PID
start_smtp() {
    local dir=$1
    mkdir -p "$dir"
    /usr/bin/python3 "$top/tests/servers/smtp_server.py" --port-file "$dir/port" \
        --store "$dir/delivered" >"$dir/server.out" 2>&1 &
    SMTP_PID=$!
    wait_for_file "$dir/port"
    SMTP_PORT=$(cat "$dir/port")
}

# drop_message MAILDIR NAME < message ; a message file owned by the server's user
drop_message() {
    cat >"$1/new/$2"
    chown dovecot:dovecot "$1/new/$2"
}

# scramble TEXT...: the form in which the settings store user names and
# passwords, one line for each text
scramble() {
    /usr/bin/python3 - "$@" <<'PY'
import sys
key = b"QuietMeadowLanternKeys"
for text in sys.argv[1:]:
    out, i = "", 0
    for byte in text.encode():
        out += "%02X" % (((byte + key[i]) % 256) ^ key[(i + 1) % len(key)])
        i = (i + 2) % len(key)
    print(out)
PY
}

# bench_settings FILE POP_PORT SINK_PORT: the hive of a throw-away
# installation with one account "bench" (password "secret") relaying to the sink
bench_settings() {
    cat >"$1" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]
"SmtpServer"="127.0.0.1"
"SmtpPort"=dword:$(printf '%08x' "$3")
"SmtpUseDunAddress"=dword:00000000
"PoolThreads"=dword:00000001

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Collection0]
"Server"="127.0.0.1:$2"
"Account"="$(scramble bench)"
"Password"="$(scramble secret)"
"Filter"=hex(7):2a,00,00
"Routing"=hex(7):54,6f,2f,43,63,3a,00,00
REG
}

# bench_fetchmailrc FILE POP_PORT SINK_PORT: fetchmail set up for the same job
bench_fetchmailrc() {
    cat >"$1" <<RC
set no syslog
poll 127.0.0.1 service $2 protocol pop3 user "bench" password "secret" is "root" here
    options fetchall nokeep no rewrite sslproto '' smtphost 127.0.0.1/$3
RC
    chmod 600 "$1"
}
