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

# start_pop3 DIR USER:PASSWORD... ; sets POP3_PORT and POP3_PID. With
# POP3_TLS="CERT KEY" set, STLS is offered too and POP3_TLS_PORT is the port
# of POP3 over implicit TLS.
start_pop3() {
    local dir=$1
    shift
    local options=()
    for user in "$@"; do options+=(--user "$user"); done
    if [[ -n ${POP3_TLS:-} ]]; then
        read -r -a tls <<<"$POP3_TLS"
        options+=(--tls "${tls[@]}")
    fi
    mkdir -p "$dir"
    /usr/bin/python3 "$top/tests/servers/pop3_server.py" --dir "$dir" --port-file "$dir/port" \
        "${options[@]}" >"$dir/server.out" 2>&1 &
    POP3_PID=$!
    wait_for_file "$dir/port"
    POP3_PORT=$(sed -n 1p "$dir/port")
    POP3_TLS_PORT=$(sed -n 2p "$dir/port")
}

# fill_maildir TEMPLATE MAILDIR: MAILDIR holds the messages of TEMPLATE as new
# mail, and nothing else, owned by Dovecot's user
fill_maildir() {
    rm -rf "$2"
    mkdir -p "$2/cur" "$2/tmp"
    cp -r "$1" "$2/new"
    chown -R dovecot:dovecot "$2"
}

# make_certificates DIR: an authority (DIR/authority.pem) and a certificate
# for 127.0.0.1 signed by it (DIR/server.pem, DIR/server.key)
make_certificates() {
    local dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$dir/authority.key" -out "$dir/authority.pem" -days 2 \
        -subj "/CN=Gannet Benchmark CA" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    echo "subjectAltName=IP:127.0.0.1" >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/authority.pem" -CAkey "$dir/authority.key" \
        -CAcreateserial -out "$dir/server.pem" -days 2 -extfile "$dir/server.ext" 2>/dev/null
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

# bench_settings FILE POP_PORT SINK_PORT [CA_FILE]: the hive of a throw-away
# installation with one account "bench" (password "secret") relaying to the
# sink; with CA_FILE both connections speak TLS from the start, certificates
# checked against that authority
bench_settings() {
    local smtp_tls="" pop_tls=""
    if [[ -n ${4:-} ]]; then
        smtp_tls=$'"SmtpSecurity"=dword:00000003\n"TlsCaFile"="'"$4"'"'
        pop_tls='"PopSecurity"=dword:00000002'
    fi
    cat >"$1" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]
"SmtpServer"="127.0.0.1"
"SmtpPort"=dword:$(printf '%08x' "$3")
"SmtpUseDunAddress"=dword:00000000
"PoolThreads"=dword:00000001
${smtp_tls}

[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Collection0]
"Server"="127.0.0.1:$2"
"Account"="$(scramble bench)"
"Password"="$(scramble secret)"
"Filter"=hex(7):2a,00,00
"Routing"=hex(7):54,6f,2f,43,63,3a,00,00
${pop_tls}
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
