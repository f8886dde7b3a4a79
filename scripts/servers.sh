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
